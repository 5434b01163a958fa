// Base64 over Boost's archive iterators.
#include "util/base64.h"

#include <cctype>

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/dataflow_exception.hpp>
#include <boost/archive/iterators/remove_whitespace.hpp>
#include <boost/archive/iterators/transform_width.hpp>

namespace jov {
namespace string {
namespace base64 {

const std::string base64_padding[3] = {"", "==", "="};

namespace {

namespace it = boost::archive::iterators;

template <typename Iterator>
std::string encode_range(Iterator first, Iterator last, size_t size) {
  using Encoder = it::base64_from_binary<it::transform_width<Iterator, 6, 8>>;
  std::string out{Encoder(first), Encoder(last)};
  return out + base64_padding[size % 3];
}

}  // namespace

std::string encode(const std::string& bytes) {
  return encode_range(bytes.begin(), bytes.end(), bytes.size());
}

std::string encode(const std::vector<unsigned char>& bytes) {
  return encode_range(bytes.begin(), bytes.end(), bytes.size());
}

std::string decode(std::string text) {
  // Padding is what trails the data; blanks and line breaks anywhere are not data and must not
  // shift the byte count.
  std::string data;
  data.reserve(text.size());
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) data.push_back(c);
  }
  while (!data.empty() && data.back() == '=') data.pop_back();
  // Boost reads "=" as the value 0; inside the data it is no padding but a defect.
  if (data.find('=') != std::string::npos) {
    throw it::dataflow_exception(it::dataflow_exception::invalid_base64_character);
  }
  const size_t bytes = data.size() * 6 / 8;
  while (data.size() % 4 != 0) data.push_back('A');

  using Decoder = it::transform_width<
      it::binary_from_base64<it::remove_whitespace<std::string::const_iterator>>, 8, 6>;
  std::string out{Decoder(data.cbegin()), Decoder(data.cend())};
  out.resize(std::min(bytes, out.size()));
  return out;
}

}  // namespace base64
}  // namespace string
}  // namespace jov
