// The incremental-build cache's names and the lexicon hash record's JSON form.
#include "format/domain_cache.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <ostream>

#include "format/compiler_tables.h"

namespace jov {
namespace compiler {

std::string cache_database_name(const std::string& domain_file) { return domain_file + "_inc"; }

std::string lexicon_hash_uri(const std::string& source_file) {
  return uniq_lexicon_hash + source_file;
}

void HashInfoType::ostream(std::ostream& out) const {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [group, sum] : *this) j[group] = sum;
  out << j.dump();
}

void HashInfoType::istream(std::istream& in) {
  nlohmann::json j;
  in >> j;
  HashInfoType fresh;
  try {
    if (!j.is_object()) return;
    for (const auto& member : j.items()) {
      // Numbers read as identifiers do: fractions cut, anything else refused.
      IdInfo sum;
      from_json(member.value(), sum);
      fresh.emplace(member.key(), sum.id);
    }
  } catch (const std::exception&) {
    return;
  }
  swap(fresh);
}

std::ostream& operator<<(std::ostream& out, const HashInfoType& hashes) {
  for (const auto& [group, sum] : hashes) out << group << ':' << sum << ';';
  return out;
}

}  // namespace compiler
}  // namespace jov
