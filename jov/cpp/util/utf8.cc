// UTF-8 stepping over utfcpp's validating decoder.
#include "util/utf8.h"

#include <cstddef>

#include <utf8.h>

namespace jov {
namespace string {
namespace unicode {

namespace {

template <typename Iterator>
unsigned int next_impl(Iterator& it, Iterator end) {
  return utf8::next(it, end);
}

// Finds the start of the code point ending at `p` among the `limit` (at most five) bytes before
// it. A candidate whose sequence runs past `p` or that cannot lead a sequence is skipped; any
// other defect is an error of the text itself.
template <typename Iterator>
Iterator decrement_impl(Iterator p, std::ptrdiff_t limit = 5) {
  if (limit > 5) limit = 5;
  for (std::ptrdiff_t back = 1; back <= limit; ++back) {
    Iterator candidate = p - back;
    Iterator probe = candidate;
    uint32_t code_point = 0;
    switch (utf8::internal::validate_next(probe, p, code_point)) {
      case utf8::internal::UTF8_OK:
        return candidate;
      case utf8::internal::NOT_ENOUGH_ROOM:
      case utf8::internal::INVALID_LEAD:
        continue;
      case utf8::internal::INCOMPLETE_SEQUENCE:
      case utf8::internal::OVERLONG_SEQUENCE:
        throw utf8::invalid_utf8(static_cast<uint8_t>(*candidate));
      case utf8::internal::INVALID_CODE_POINT:
        throw utf8::invalid_code_point(code_point);
    }
  }
  return p;
}

}  // namespace

unsigned int next(const char*& it, const char* end) { return next_impl(it, end); }

unsigned int next(std::string::iterator& it, std::string::iterator end) {
  return next_impl(it, end);
}

unsigned int next(std::string::const_iterator& it, std::string::const_iterator end) {
  return next_impl(it, end);
}

unsigned int next_char(const char* p, const char* end) { return next_impl(p, end); }

unsigned int get_char(const char* p, const char* end) { return next_impl(p, end); }

const char* decrement(const char* p) { return decrement_impl(p); }

std::string::const_iterator decrement(std::string::const_iterator p) {
  return decrement_impl(p);
}

const char* decrement(const char* p, const char* begin) {
  return p <= begin ? p : decrement_impl(p, p - begin);
}

std::string::const_iterator decrement(std::string::const_iterator p,
                                      std::string::const_iterator begin) {
  return p <= begin ? p : decrement_impl(p, p - begin);
}

unsigned int prev_char(const char* p) {
  const char* q = decrement(p);
  if (q == p) return 0;
  return next_impl(q, p);
}

unsigned int prev_char(const char* p, const char* begin) {
  const char* q = decrement(p, begin);
  if (q == p) return 0;
  return next_impl(q, p);
}

bool is_utf8(const std::string& text) { return utf8::is_valid(text.begin(), text.end()); }

}  // namespace unicode
}  // namespace string
}  // namespace jov
