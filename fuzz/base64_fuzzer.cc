// Base64 both ways: any bytes encode to padded alphabet text that decodes back to them, and
// decoding arbitrary text fails only with the documented dataflow error.
#include <boost/archive/iterators/dataflow_exception.hpp>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "util/base64.h"

namespace {

using norvik_fuzz::printable;
namespace base64 = jov::string::base64;

bool alphabet(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
}

void check_encoding(const std::string& bytes) {
  const std::string text = base64::encode(bytes);
  FUZZ_CHECK(text.size() == (bytes.size() + 2) / 3 * 4, printable(bytes));
  const std::size_t padding = (3 - bytes.size() % 3) % 3;
  for (std::size_t i = 0; i < text.size(); ++i) {
    FUZZ_CHECK(i + padding >= text.size() ? text[i] == '=' : alphabet(text[i]), printable(text));
  }
  const std::vector<unsigned char> as_vector(bytes.begin(), bytes.end());
  FUZZ_CHECK(base64::encode(as_vector) == text, printable(bytes));
  FUZZ_CHECK(base64::decode(text) == bytes, printable(bytes) + " via " + printable(text));
  // Without its padding the text decodes the same.
  FUZZ_CHECK(base64::decode(text.substr(0, text.size() - padding)) == bytes, printable(text));
}

void check_decoding(const std::string& text) {
  std::string bytes;
  try {
    bytes = base64::decode(text);
  } catch (const boost::archive::iterators::dataflow_exception&) {
    // Only a byte outside the alphabet, "=" and white space is refused, or "=" before data.
    bool foreign = false;
    bool padding = false;
    for (char c : text) {
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      foreign |= (!alphabet(c) && c != '=') || (padding && c != '=');
      padding |= c == '=';
    }
    FUZZ_CHECK(foreign, "refused " + printable(text));
    return;
  } catch (const std::exception& e) {
    norvik_fuzz::fail(e.what(), printable(text));
  }
  // Every four characters (after padding to a multiple of four) give at most three bytes.
  FUZZ_CHECK(bytes.size() <= (text.size() + 3) / 4 * 3, printable(text));
  // Clean text without "=" inside decodes to bytes that encode back to it (up to the bits
  // of an incomplete last group).
  bool clean = text.size() % 4 != 1;
  for (char c : text) clean &= alphabet(c);
  if (clean) {
    const std::string again = base64::encode(bytes);
    FUZZ_CHECK(again.compare(0, text.size() - 1, text, 0, text.size() - 1) == 0 ||
                   text.empty(),
               printable(text) + " re-encoded as " + printable(again));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  check_encoding(input);
  check_decoding(input);
  return 0;
}
