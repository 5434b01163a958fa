// Finding the files a language description names on the search folders (with "@latest"
// versioned names), and turning a pattern list file into one regex alternation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/file.h"

namespace jov {
class Regex;
}  // namespace jov

namespace jov {
namespace norvik {
namespace core {

using SearchFolders = std::vector<std::filesystem::path>;

// The path of `name`: the name itself when it exists (relative to the working folder), else the
// first folder/name that exists, in folder order; empty when none does. A name whose stem holds
// "@latest" stands for the file of the same base and extension with the highest three-number
// version in the folders. Throws std::filesystem::filesystem_error for a folder that exists but
// cannot be listed. Thread-safe.
std::filesystem::path generate_filename(const std::string& name, const SearchFolders& folders);

// Resolves the files that sections of a description name. Keeps references to the description
// and the language name, which must outlive it. Thread-compatible.
class filename_generator {
 public:
  filename_generator(const SearchFolders& folders, const nlohmann::json& config,
                     const std::string& language);
  filename_generator(const std::filesystem::path& first, const std::filesystem::path& second,
                     const nlohmann::json& config, const std::string& language);

  // The file the section `key` names: the value itself when it exists, else the first
  // folder/value that exists; empty when none does or the section is absent (then, with
  // NORVIK_STRICT_CONFIG set, a note on standard error). `extension` is not used. Throws
  // nlohmann::json::type_error for a section that is not text.
  std::filesystem::path operator()(const char* extension, const char* key) const;

 private:
  SearchFolders folders_;
  const nlohmann::json& config_;
  const std::string& language_;
};

// Seconds since the Unix epoch of the file's last change; -1 when it does not exist.
using jov::file::modification_seconds;

// The largest list or description file that is read: an endless or huge file named by mistake
// (a device, a disk image) must not be read into memory.
constexpr std::uintmax_t kMaxListFileBytes = std::uintmax_t{256} << 20;

// Throws jov::Exception "Not a regular file: <path>" or "File larger than 268435456 bytes:
// <path>" (the bound) for an existing `path` that is not a regular file or holds more bytes
// than kMaxListFileBytes; returns normally for any other path. Thread-safe.
void check_list_file(const std::string& path);

// The lines of the file, trimmed of blanks and bytes 0x00 to 0x0D at both ends, joined with "|"
// (empty lines give empty alternatives); "" for an empty path. A file that cannot be read gives
// what was read so far with the warning "Could not load abbreviation file: <path>". Throws
// jov::Exception "Could not load abbreviation invalid expression: <error>:<path>" when the
// expression does not compile; the same followed by ":<line>" of the first line at fault
// when its range form (as the analysis compiles it) does not; and what check_list_file throws.
// `compiled`, when given, gets that range form compiled (null for an empty expression), which
// the loader keeps instead of compiling it again. Thread-safe.
std::string build_abbreviation_expression(const std::string& path,
                                          std::shared_ptr<jov::Regex>* compiled = nullptr);

// Writes "--->>>>>>>>>>", the text and a line end to the library's output stream: a probe for
// hosts checking where that stream goes. Thread-safe.
void test_generate_filename(const std::string& text);

}  // namespace core
}  // namespace norvik
}  // namespace jov
