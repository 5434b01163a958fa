// Paragraphs of about 1 KB of English prose for the benchmarks: the fortune texts (pictures
// left out) in name order, each paragraph cut at the first line end past `size` bytes.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline const char* const kFortunes = "/usr/share/games/fortunes";

// Empty without the fortune texts.
inline std::vector<std::string> fortune_paragraphs(std::size_t count, std::size_t size = 1000) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kFortunes, error)) {
    const fs::path& p = entry.path();
    const std::string name = p.filename().string();
    if (p.extension() == ".u8" && name != "art.u8" && name != "ascii-art.u8") files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  std::string current;
  for (const fs::path& p : files) {
    std::ifstream in(p, std::ios::binary);
    std::string line;
    while (out.size() < count && std::getline(in, line)) {
      current += line;
      current += '\n';
      if (current.size() >= size) out.push_back(std::move(current)), current.clear();
    }
  }
  return out;
}

}  // namespace bench
