// Whole-file reading, file timestamps and walking the files of a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "util/export.h"

namespace jov {
namespace file {

// The file's bytes, unchanged (binary mode). Throws std::runtime_error
// "can not open file <path>" when the file is missing or cannot be read.
NORVIK_EXPORT std::string load(const char* path);

// The file's last-write time in whole seconds since the Unix epoch (links followed); -1 when
// it does not exist or cannot be examined. Thread-safe.
std::int64_t modification_seconds(const std::filesystem::path& path);

}  // namespace file

// Calls fn with "<folder>/<name>" of every regular file (links followed) of the folder whose
// extension is `extension` (every regular file when it is empty), in the order the file system
// lists them, descending into sub-folders when `recursive` is set; returns how many files it
// passed. Throws std::filesystem::filesystem_error when a folder cannot be listed.
template <typename Function>
size_t foreach_file(const std::string& folder, const std::string& extension, Function fn,
                    bool recursive) {
  size_t count = 0;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(folder)) {
    const std::string path = folder + "/" + entry.path().filename().string();
    if (entry.is_regular_file()) {
      if (!extension.empty() && entry.path().extension().string() != extension) continue;
      fn(path);
      ++count;
    } else if (recursive && entry.is_directory()) {
      count += foreach_file(path, extension, fn, true);
    }
  }
  return count;
}

}  // namespace jov
