// Whole-file reading and file timestamps.
#include "util/file.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

namespace jov {
namespace file {

// Reads a file in one block sized from its end position, or asks the system for its last-write
// time; load reports failure by throwing, modification_seconds by returning -1.
std::string load(const char* path) {
  try {
    std::ifstream in;
    // A failed open or seek, or a short read, now throws into the handler below.
    in.exceptions(std::ifstream::failbit | std::ifstream::badbit);
    in.open(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0) return std::string();
    std::string data(static_cast<size_t>(size), '\0');
    in.seekg(0, std::ios::beg);
    in.read(&data[0], size);
    return data;
  } catch (const std::exception&) {
    throw std::runtime_error(std::string("can not open file ") + path);
  }
}

std::int64_t modification_seconds(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_mtime);
}

}  // namespace file
}  // namespace jov
