// Value filters: a regex or a literal test on a text, as attribute removal and the
// part-of-speech filter apply them, and the annotation filter interface they share.
#pragma once

#include <functional>
#include <string>

#include "util/regex.h"

namespace jov {
namespace norvik {

class Annotation;

// The interface of annotation and value filters.
class BaseFilter {
 public:
  virtual bool check(const Annotation* a) const = 0;
  virtual bool operator()(const Annotation* a) const = 0;
  virtual bool operator()(const std::string& text) const = 0;
  virtual ~BaseFilter() = default;
};

// Whole-text regex test. The pattern loses its enclosing slashes (when it has at least two
// bytes and begins and ends with '/') and has its bracket sets rewritten before it is
// compiled case-sensitively. Immutable after construction: thread-safe.
class RegexFilter : public BaseFilter {
 public:
  // Throws std::runtime_error (bracket sets) or boost::regex_error (the pattern).
  explicit RegexFilter(const std::string& text);

  // False for anything but a concept; else whether the regex matches its whole uri.
  bool check(const Annotation* a) const override;
  // As check, and false for a deleted concept.
  bool operator()(const Annotation* a) const override;
  bool operator()(const std::string& text) const override { return regex.regex_match(text); }

  std::string pattern;
  Regex regex;
};

// Byte-for-byte equality with one text.
struct LiteralFilter {
  bool operator()(const std::string& text) const { return text == value; }
  std::string value;
};

// A RegexFilter of the text when it has at least two bytes and begins and ends with '/',
// else a LiteralFilter of it. Throws as RegexFilter for a bad pattern between slashes.
std::function<bool(const std::string&)> get_attribute_filter(const std::string& text);

}  // namespace norvik
}  // namespace jov
