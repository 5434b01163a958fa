// Small text helpers shared by the whole command-line parser, and the text stream that writes
// terminal display attributes.
#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "klim/core.h"

namespace klim {
namespace core {
namespace string {

// Splits at every occurrence of a non-empty separator. Parts before an occurrence are kept even
// when empty; the rest after the last occurrence only when it is not empty: "a,,b" gives a, "",
// b; "a," gives a; "" gives nothing.
inline std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (auto at = text.find(separator, start); at != std::string::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  if (start < text.size()) parts.push_back(text.substr(start));
  return parts;
}

// The elements of [first, last) written one after the other with the separator between them.
template <class Iterator>
std::string join(const std::string& separator, Iterator first, Iterator last) {
  std::ostringstream out;
  for (Iterator it = first; it != last; ++it) {
    if (it != first) out << separator;
    out << *it;
  }
  return out.str();
}

// left + text + right. Without a right part, an opening bracket gets its closing one and any
// other text is used on both sides.
inline std::string surround(const std::string& text, const std::string& left,
                            const optional<std::string>& right = {}) {
  std::string closing;
  if (right) {
    closing = *right;
  } else if (left == "(") {
    closing = ")";
  } else if (left == "[") {
    closing = "]";
  } else if (left == "{") {
    closing = "}";
  } else if (left == "<") {
    closing = ">";
  } else {
    closing = left;
  }
  return left + text + closing;
}

// Replaces every occurrence of a non-empty `from`, left to right; inserted text is never scanned
// again, so replacing "a" by "aa" ends.
inline void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

inline bool starts_with(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A string output stream. Texts are appended unchanged; a Color::Code is appended as the
// terminal's select-graphic-rendition sequence (ESC "[" attributes joined by ";" "m").
class Text : public std::ostringstream {
 public:
  struct Color {
    struct Code {
      std::vector<std::uint32_t> attributes;
    };
    static inline const Code bold{{1}};
    static inline const Code underline{{4}};
    static inline const Code normal{{0}};
  };
};

inline std::ostream& operator<<(std::ostream& out, const Text::Color::Code& code) {
  return out << '\x1b' << '['
             << join(";", code.attributes.begin(), code.attributes.end()) << 'm';
}

}  // namespace string
}  // namespace core
}  // namespace klim
