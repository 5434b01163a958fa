// Base64 encoding and decoding, including white space and padding handling.
#include "util/base64.h"

#include <gtest/gtest.h>

#include <boost/archive/iterators/dataflow_exception.hpp>

namespace jov {
namespace string {
namespace base64 {
namespace {

TEST(Base64, EncodeTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"},
      {std::string("\0\xFF", 2), "AP8="},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(encode(in), out);
    EXPECT_EQ(encode(std::vector<unsigned char>(in.begin(), in.end())), out);
  }
}

TEST(Base64, DecodeTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"QQ==", "A"},   {"QQ", "A"},     {"QUJD", "ABC"},   {"QU JD", "ABC"},
      {"QUJD\nQUI=", "ABCAB"}, {" QQ==\r\n", "A"}, {"", ""}, {"====", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode(in), out) << in;
}

TEST(Base64, RoundTripOfAllByteValues) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (size_t n = 0; n < 8; ++n) {
    const std::string in = bytes.substr(0, bytes.size() - n);
    EXPECT_EQ(decode(encode(in)), in);
  }
}

TEST(Base64, RejectsBytesOutsideAlphabet) {
  for (const char* text : {"QQ=#", "Q=Q=", "QQ\xC3\xA9"}) {
    EXPECT_THROW(decode(text), boost::archive::iterators::dataflow_exception) << text;
  }
}

}  // namespace
}  // namespace base64
}  // namespace string
}  // namespace jov
