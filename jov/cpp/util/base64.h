// Base64 (standard alphabet, "=" padding) encoding and decoding of byte strings.
#pragma once

#include <string>
#include <vector>

namespace jov {
namespace string {
namespace base64 {

// Padding by input length modulo 3: "", "==", "=".
extern const std::string base64_padding[3];

std::string encode(const std::string& bytes);
std::string encode(const std::vector<unsigned char>& bytes);

// Decodes Base64 text; white space is skipped and only trailing "=" (at most two) count as
// padding. Missing padding is tolerated. Throws boost::archive::iterators::dataflow_exception
// for any other byte outside the alphabet.
std::string decode(std::string text);

}  // namespace base64
}  // namespace string
}  // namespace jov
