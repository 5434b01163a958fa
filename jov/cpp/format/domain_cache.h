// The incremental-build cache of a domain file: its file name, its row names and the lexicon
// hash record kept in it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

#include "format/domain_file.h"

namespace jov {
namespace compiler {

// The cache's rows and the completion mark under their older names (domain_file.h).
constexpr const char* uniq_id_2_filename_map = domain_file::kFileMapRow;
constexpr const char* uniq_lexicon_hash = domain_file::kLexiconHashPrefix;
constexpr const char* kCompleteRow = domain_file::kCompleteRow;

// The cache database beside a domain file: the whole path with "_inc" appended (a/b.dom gives
// a/b.dom_inc). Writers and readers of the cache both use this.
std::string cache_database_name(const std::string& domain_file);
// "uniq_lexicon_hash" followed by the source file name.
std::string lexicon_hash_uri(const std::string& source_file);
// The rule source map stored under uniq_id_2_filename_map in the cache beside a domain file,
// read with the cache opened read-only; empty when the cache file does not exist (nothing is
// created). A cache that is no database throws the store's FileFormatException.
std::map<std::string, std::string> read_rule_file_map(const std::string& domain_file);

// Group name -> 64-bit sum of the group's lexicon hashes in one source file.
// JSON: a compact object of unsigned numbers, "{}" when empty. Plain value: thread-compatible.
class HashInfoType : public std::map<std::string, std::uint64_t> {
 public:
  void ostream(std::ostream& out) const;
  // Replaces the content with the JSON read. Text that is not JSON throws the JSON library's
  // parse error; JSON that is not an object of numbers leaves the map as it was.
  void istream(std::istream& in);
};

// "<group>:<sum>;" per group in name order, for diagnostics.
std::ostream& operator<<(std::ostream& out, const HashInfoType& hashes);

}  // namespace compiler
}  // namespace jov
