// Plain string helpers over Boost's string algorithms, utfcpp and ICU character properties.
#include "util/string_utils.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sstream>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/range/iterator_range.hpp>
#include <unicode/uchar.h>
#include <utf8.h>

namespace jov {
namespace string {

std::string from_uint(const unsigned int* first, const unsigned int* last) {
  std::string out;
  out.reserve(static_cast<size_t>(last - first) * 4);
  for (; first != last; ++first) utf8::append(*first, std::back_inserter(out));
  return out;
}

std::string from_uint(unsigned int code_point) { return from_uint(&code_point, &code_point + 1); }

std::string from_uint(const unsigned short* first, const unsigned short* last) {
  std::string out;
  out.reserve(static_cast<size_t>(last - first) * 4);
  utf8::utf16to8(first, last, std::back_inserter(out));
  return out;
}

std::string from_uint(unsigned short unit) { return from_uint(&unit, &unit + 1); }

bool is_whitespace(unsigned int c) {
  return u_isWhitespace(static_cast<UChar32>(c)) || c == 0x00A0;
}
bool withespace(unsigned int c) { return u_isspace(static_cast<UChar32>(c)); }
bool no_withespace(unsigned int c) { return !u_isspace(static_cast<UChar32>(c)); }
bool visual_withespace(unsigned int c) { return c == 0x0009 || c == 0x0020; }
bool is_nummber(unsigned int c) { return u_isdigit(static_cast<UChar32>(c)); }

bool is_quote(unsigned int c) {
  return c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D || c == 0x00BB;
}

bool closing_quoteations(unsigned int c) { return c == 0x00BB || c == 0x201D; }

bool sentence_begin(unsigned int c) {
  return u_isupper(static_cast<UChar32>(c)) || c == 0x0023 || c == 0x002D || c == 0x00A1 ||
         c == 0x00BF || c == 0x2013;
}

bool inverted_sentence_begin(unsigned int c) { return c == 0x00A1 || c == 0x00BF; }

bool starts_with(const std::string& text, const std::string_view& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, const std::string_view& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool iequals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

size_t findn(const std::string& text, char c, int n) {
  if (n <= 0) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == c && --n == 0) return i;
  }
  return text.size();
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

std::string strip_quotes(const std::string& text) {
  if (text.size() >= 2 && text[0] == '"') return text.substr(1, text.size() - 2);
  return text;
}

void clean_multi_spaces(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  text.swap(out);
}

void clean_dashes(std::string& text) {
  for (size_t pos = text.find(" - "); pos != std::string::npos; pos = text.find(" - ", pos)) {
    text.replace(pos, 3, " ");
  }
}

void cleanup_crlf(std::string& text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
             text.end());
}

namespace {

template <typename Range, typename Predicate>
void _split_vector(std::vector<std::string>& out, const Range& text, Predicate is_break,
                   bool compress, bool drop_empty) {
  std::vector<std::string> parts;
  boost::split(parts, text, is_break,
               compress ? boost::token_compress_on : boost::token_compress_off);
  for (auto& part : parts) {
    if (drop_empty && part.empty()) continue;
    out.push_back(std::move(part));
  }
}

using ConstRange = boost::iterator_range<std::string::const_iterator>;

}  // namespace

void split_vector(std::vector<std::string>& out, std::string_view text, char separator,
                  bool drop_empty) {
  _split_vector(out, text, boost::is_from_range(separator, separator), true, drop_empty);
}

std::vector<std::string> split_vector(const std::string& text, char separator, bool drop_empty) {
  std::vector<std::string> out;
  if (!text.empty()) {
    _split_vector(out, text, boost::is_from_range(separator, separator), true, drop_empty);
  }
  return out;
}

void split_vector(std::vector<std::string>& out, std::string::const_iterator begin,
                  std::string::const_iterator end, char separator, bool drop_empty) {
  _split_vector(out, ConstRange(begin, end), boost::is_from_range(separator, separator), true,
                drop_empty);
}

std::vector<std::string> split_vector(std::string::const_iterator begin,
                                      std::string::const_iterator end, char separator,
                                      bool drop_empty) {
  std::vector<std::string> out;
  split_vector(out, begin, end, separator, drop_empty);
  return out;
}

void split_vector(std::vector<std::string>& out, std::string::const_iterator begin,
                  std::string::const_iterator end, const char* delimiters, bool drop_empty) {
  _split_vector(out, ConstRange(begin, end), boost::is_any_of(delimiters), drop_empty,
                drop_empty);
}

void split_vector(std::vector<std::string>& out, const std::string& text, const char* delimiters,
                  bool drop_empty) {
  _split_vector(out, text, boost::is_any_of(delimiters), drop_empty, drop_empty);
}

std::vector<std::string> split_vector(const std::string& text, const char* delimiters,
                                      bool drop_empty) {
  std::vector<std::string> out;
  if (!text.empty()) split_vector(out, text, delimiters, drop_empty);
  return out;
}

void split_set(std::set<std::string>& out, const std::string& text, char separator) {
  if (text.empty()) return;
  std::set<std::string> parts;
  boost::split(parts, text, boost::is_from_range(separator, separator), boost::token_compress_on);
  out.swap(parts);
}

namespace {

template <typename Container>
std::string join_range(const Container& parts, const std::string& separator, int from, int to) {
  const int size = static_cast<int>(parts.size());
  if (to < 0) to += size + 1;
  if (from < 0) from += size + 1;
  if (from < 0) from = 0;
  to = std::min(to, size);
  std::ostringstream out;
  auto it = parts.begin();
  std::advance(it, std::min(from, size));
  for (int i = from; i < to; ++i, ++it) {
    if (i > from) out << separator;
    out << *it;
  }
  return out.str();
}

}  // namespace

std::string join(const std::vector<std::string>& parts, std::string separator, int from, int to) {
  return join_range(parts, separator, from, to);
}

std::string join(const std::set<std::string>& parts, std::string separator, int from, int to) {
  return join_range(parts, separator, from, to);
}

}  // namespace string
}  // namespace jov
