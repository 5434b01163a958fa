// Files that tests write into their temporary folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace jov {
namespace test_support {

// Writes `text` as the whole of `file`, making its folders first.
inline void write_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The whole of `file`; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test_support
}  // namespace jov
