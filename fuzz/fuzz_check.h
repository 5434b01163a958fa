// What every fuzz target shares: a check that reports the failed property and aborts, so that
// libFuzzer keeps the input, a test for valid UTF-8 that does not use the library's own, and a
// scratch folder of the process that goes at exit.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace norvik_fuzz {

// The folder <temp>/<prefix><pid>, made at once and removed with everything in it when the
// process exits normally (a crash keeps it, next to the input libFuzzer saves). Hold it in a
// function-local static so that it lives until exit.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix)
      : path_(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

[[noreturn]] inline void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz check failed: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), written out
// byte by byte as the reference the library's decoders are held to.
inline bool valid_utf8(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    std::size_t length;
    unsigned int value;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      value = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      value = b & 0x07;
    } else {
      return false;
    }
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      value = (value << 6) | (c & 0x3F);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
        value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// The code points of text that valid_utf8 accepts.
inline std::vector<unsigned int> code_points(const std::string& text) {
  std::vector<unsigned int> out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    unsigned int value = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (text[i + k] & 0x3F);
    out.push_back(value);
    i += length;
  }
  return out;
}

// Printable form of bytes for failure messages.
inline std::string printable(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    }
  }
  return out + "\"";
}

}  // namespace norvik_fuzz

#define FUZZ_CHECK(condition, detail) \
  do {                                \
    if (!(condition)) ::norvik_fuzz::fail(#condition, (detail)); \
  } while (0)
