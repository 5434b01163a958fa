// Tokenizer rule cache files: the compiled binary image of a language's break rules kept next
// to the rule file (its path followed by "_cache"), loaded instead of compiling the rules. The
// file is the image followed by a 24-byte trailer: "nvkrbbi1", the image's length and its
// FNV-1a checksum (both 64-bit little-endian).
#pragma once

#include <filesystem>
#include <string>

namespace jov {
namespace norvik {

class LanguageModuleData;

// Leaves in `data` a rule image that ICU accepts: read from the cache file when there is one
// that is not older than the rule file, whose trailer matches its image and that ICU accepts,
// compiled from the rules otherwise (create_tokenizer_cache_file; a trailer that does not match
// is logged as a warning naming the cache file). `name` names the language in messages. Throws
// std::runtime_error "can not read tokenizer cache file.<cache path>" for a cache that cannot be
// read, and what create_tokenizer_cache_file throws. Not thread-safe on one `data`.
void check_tokenizer_cache_file(const std::filesystem::path& rules, const std::string& name,
                                LanguageModuleData& data);

// Compiles the rule file into `data` (its iterator owns the image) and writes the image to the
// cache file through a temporary file in the same folder, renamed into place; a cache that
// cannot be written is logged as a warning and the image is used all the same. An empty rule
// file leaves `data` without an image and writes nothing. Throws jov::Exception
// "Missing tokenizer file: [<name>] <path>" for a file that cannot be read and
// "Loading regex parser :\n - file:<path>\n - line:<line>:<offset>" for a syntax error.
void create_tokenizer_cache_file(const std::filesystem::path& rules, const std::string& name,
                                 LanguageModuleData& data);

// check_tokenizer_cache_file of the rule file with throw-away language data named after the
// file's last component: compiles only when no usable cache exists.
void create_tokenizer_cache_file(const std::string& rules);

}  // namespace norvik
}  // namespace jov
