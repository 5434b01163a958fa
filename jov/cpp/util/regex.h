// The regex wrapper (Perl syntax), its match records, match walking and replacement, the
// process-wide cache of compiled expressions, and the rewriting of rule-language bracket sets.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/export.h"

namespace jov {

class Regex;

// The text with every non-overlapping match replaced by `format` (Perl format: $&, $n, ${n},
// $$). Throws std::runtime_error when the matcher gives up.
NORVIK_EXPORT std::string RegexReplace(const std::string& text, const Regex& regex,
                                       const std::string& format);

// One group of a match. `first` and `second` point into the subject text and are valid only
// while it lives; for a group that took no part both point at the end of the subject.
struct SubMatch {
  std::string str;
  bool matched = false;
  const char* first = nullptr;
  const char* second = nullptr;
};

// A match: element 0 is the whole match, then the groups in the order of their opening
// parentheses. Operations append; clear() before reusing one. One thread at a time.
struct SMatch {
  std::vector<SubMatch> sub_matches;
  // The subject a search ran over; set by regex_search only.
  const char* subject_begin = nullptr;
  const char* subject_end = nullptr;

  size_t size() const { return sub_matches.size(); }
  bool empty() const { return sub_matches.empty(); }
  const SubMatch& operator[](size_t index) const { return sub_matches[index]; }
  std::vector<SubMatch>::const_iterator begin() const { return sub_matches.begin(); }
  std::vector<SubMatch>::const_iterator end() const { return sub_matches.end(); }
  void clear() { sub_matches.clear(); }
};

// A shared handle to an immutable compiled expression; copies share it and are cheap. Matching
// with one expression from several threads at once is safe. Matching with a default-made
// (empty) handle throws jov::Exception.
//
// When the matcher gives up on a text (too complex, out of stack) the bool operations report
// no match and log a warning for the analysis runtime instead of throwing.
class NORVIK_EXPORT Regex {
 public:
  Regex() = default;
  // Compiles `pattern` in Perl syntax, ignoring case when `case_insensitive` is set. Throws
  // boost::regex_error for an invalid pattern.
  Regex(const std::string& pattern, bool case_insensitive);

  // The leftmost match anywhere in the text or range. On success appends the groups and sets
  // the subject of `match`; on failure leaves `match` unchanged.
  bool regex_search(const std::string& text, SMatch& match) const;
  bool regex_search(std::string::const_iterator first, std::string::const_iterator last,
                    SMatch& match) const;
  // A match of the whole text. On success appends the groups; the subject is not set.
  bool regex_match(const std::string& text, SMatch& match) const;
  bool regex_match(const std::string& text) const;
  bool regex_match(const char* first, const char* last) const;

  // True when both handles share one compiled expression.
  bool operator==(const Regex& other) const { return compiled_ == other.compiled_; }
  bool operator!=(const Regex& other) const { return compiled_ != other.compiled_; }

 private:
  friend class RegexIterator;
  friend std::string RegexReplace(const std::string&, const Regex&, const std::string&);
  struct Compiled;
  const Compiled& compiled() const;

  std::shared_ptr<const Compiled> compiled_;
};

// Walks the successive matches of one expression in [begin, end), which must outlive the walk.
// After an empty match the next search starts one character further, so every walk ends.
// One thread at a time.
class RegexIterator {
 public:
  RegexIterator(const Regex& regex, const char* begin, const char* end);
  // Finds the next match; false when there is none (the walk is then over).
  bool next();
  // The latest match; valid after next() returned true.
  const SMatch& match() const { return match_; }

 private:
  Regex regex_;
  const char* begin_;
  const char* position_;
  const char* end_;
  SMatch match_;
};

// A cache of compiled expressions by pattern text and case rule, holding at most `capacity`
// entries: past that the least recently used entry is dropped (handles already given out stay
// valid). Not thread-safe by itself; the process-wide cache is reached through get_regex.
class RegexFactory {
 public:
  static constexpr size_t kDefaultCapacity = 4096;

  explicit RegexFactory(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // The cached expression of `pattern` on the process-wide cache, under regex_factory_mutex;
  // the cache is made on first use. Thread-safe. Throws boost::regex_error for an invalid
  // pattern, which is not cached.
  static Regex get_regex(const std::string& pattern, bool case_insensitive);
  // The cached expression of `pattern` with its case rule, compiled and stored on a miss.
  // Throws boost::regex_error for an invalid pattern, which is not stored.
  Regex make_regex(const std::string& pattern, bool case_insensitive);

  size_t size() const { return entries_.size(); }
  size_t capacity() const { return capacity_; }

 private:
  using Entry = std::pair<std::string, Regex>;  // key: case flag byte, then the pattern

  size_t capacity_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

// The process-wide cache and its mutex. Both are constant-initialised (their constructors are
// constexpr), so patterns compiled by other files' load-time initialisers find them ready.
extern std::shared_ptr<RegexFactory> gfactory;
extern std::mutex regex_factory_mutex;

// The cached case-sensitive / case-insensitive expression of `pattern`. Thread-safe. Keep the
// returned handle rather than asking again for every match.
NORVIK_EXPORT Regex nvk_regex(const std::string& pattern);
Regex nvk_regex_case_insenitive(const std::string& pattern);

namespace nvk {

// Rewrites every bracket set of a rule-language pattern into a non-capturing alternation, one
// member per byte ("[a-c.]" gives "(?:a|b|c|\.)"). Throws std::runtime_error for an unescaped
// "]" outside a set and for a range whose end lies below its start.
std::string convert_range(const std::string& pattern);

// Patterns compiled with jov::nvk_regex by the compiler and the rule runtime.
// A braced variable inside a formatted string of a rule.
inline constexpr char FSTRING_VARIABLE[] =
    R"re(\{(?:[^{]|capture|rule|this|sentence|normalize|camelize|initial_caps)(?:[.(](?:[a-zA-Z_][a-zA-Z0-9_()[\]]+)+)+\})re";
// A define variable: braces (group 1) or parentheses (group 2).
inline constexpr char NVK_VARIABLE[] =
    R"re(\$(?:\{([A-Za-z0-9][A-Za-z0-9_]+?)\}|\(([A-Za-z0-9][A-Za-z0-9_]+?)\)))re";
// Words not allowed inside a formatted string.
inline constexpr char FSTRING_INVALID_KEYWORDS[] =
    R"re(import |open|close|with|execfile|stdin|environ|from |exit|load|exec|eval|input|print|compile|os\.|sys\.|'os\.'|'sys\.'|globals|locals|__|memoryview|\.iter\(|vars|breakpoint)re";
// A name, an occurrence 1 to 9 in square brackets, and an optional attribute after a dot.
inline constexpr char INHERIT_REGEX_PATTERN[] =
    R"re(([A-Za-z_0-9]+)\[([1-9])\](?:\.([A-Za-z_0-9]+))?)re";
// A plugin function reference: plugin, module, function.
inline constexpr char PULGIN_CALL_PATTERN[] = R"re(::(.+)::(.+)::(.+))re";

}  // namespace nvk
}  // namespace jov
