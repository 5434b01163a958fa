// Files that tests write into their temporary folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace jov {
namespace test_support {

// Writes `text` as the whole of `file`, making its folders first.
inline void write_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace test_support
}  // namespace jov
