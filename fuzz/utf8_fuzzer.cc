// UTF-8 stepping over arbitrary bytes: is_utf8 agrees with a byte-by-byte reference, forward
// steps throw only the UTF-8 library's errors and leave the position on failure, and on valid
// text backward steps land on exactly the starts the forward walk found.
#include <utf8.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "util/utf8.h"

namespace {

namespace unicode = jov::string::unicode;
using norvik_fuzz::printable;

// Forward walk: the starts of the code points it decoded (and the end when it got there).
std::vector<const char*> walk_forward(const std::string& text, bool& complete) {
  std::vector<const char*> starts;
  const char* it = text.data();
  const char* end = it + text.size();
  complete = false;
  while (true) {
    starts.push_back(it);
    if (it == end) {
      complete = true;
      break;
    }
    const char* before = it;
    try {
      const unsigned int c = unicode::next(it, end);
      FUZZ_CHECK(c <= 0x10FFFF && it > before && it - before <= 4 && it <= end, printable(text));
      FUZZ_CHECK(unicode::next_char(before, end) == c && unicode::get_char(before, end) == c,
                 printable(text));
      // The string-iterator form steps the same.
      std::string::const_iterator s = text.begin() + (before - text.data());
      FUZZ_CHECK(unicode::next(s, text.end()) == c && text.data() + (s - text.begin()) == it,
                 printable(text));
    } catch (const utf8::exception&) {
      FUZZ_CHECK(it == before, "next moved on failure: " + printable(text));
      try {
        unicode::next_char(before, end);
        norvik_fuzz::fail("next_char decoded what next refused", printable(text));
      } catch (const utf8::exception&) {
      }
      break;
    }
  }
  return starts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool valid = norvik_fuzz::valid_utf8(text);
  FUZZ_CHECK(unicode::is_utf8(text) == valid, printable(text));

  bool complete = false;
  const std::vector<const char*> starts = walk_forward(text, complete);
  FUZZ_CHECK(complete == valid, printable(text));

  const char* begin = text.data();
  const char* end = begin + text.size();
  if (valid) {
    const auto points = norvik_fuzz::code_points(text);
    FUZZ_CHECK(points.size() + 1 == starts.size(), printable(text));
    // Backward from the end reaches every start in turn.
    const char* p = end;
    for (std::size_t i = points.size(); i > 0; --i) {
      const unsigned int c = unicode::prev_char(p);
      const char* q = unicode::decrement(p);
      FUZZ_CHECK(q == starts[i - 1] && c == points[i - 1], printable(text));
      FUZZ_CHECK(unicode::decrement(text.begin() + (p - begin)) == text.begin() + (q - begin),
                 printable(text));
      p = q;
    }
    return 0;
  }

  // Any text: the bounded steps never leave [begin, p], from any position.
  for (const char* p = begin; p <= end; ++p) {
    try {
      const char* q = unicode::decrement(p, begin);
      FUZZ_CHECK(q >= begin && q <= p && p - q <= 5, printable(text));
      (void)unicode::prev_char(p, begin);
    } catch (const utf8::exception&) {
    }
  }

  // Any text: backward steps from a position with five bytes before it throw only the UTF-8
  // library's errors, stay within five bytes, and what they return decodes without running
  // past the position.
  for (const char* p = begin + 5; p <= end; ++p) {
    try {
      const char* q = unicode::decrement(p);
      FUZZ_CHECK(q <= p && p - q <= 5, printable(text));
      const unsigned int c = unicode::prev_char(p);
      if (q == p) {
        FUZZ_CHECK(c == 0, printable(text));
      } else {
        const char* r = q;
        FUZZ_CHECK(unicode::next(r, p) == c && r <= p, printable(text));
      }
    } catch (const utf8::exception&) {
    }
  }
  return 0;
}
