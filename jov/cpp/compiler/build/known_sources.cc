// The check of the source set before an incremental build.
#include "compiler/build/known_sources.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "compiler/build/result_store.h"
#include "format/domain_cache.h"
#include "util/file.h"

namespace jov {
namespace compiler {

namespace fs = std::filesystem;

// Compares the canonical paths stored in the cache with those of the pool in two passes, first
// pool against cache and then cache against pool, and returns the first mismatch as text.
std::string full_build_reason(const InputPool& pool, const std::string& domain_file) {
  std::map<std::string, std::string> stored;
  try {
    stored = read_rule_file_map(domain_file);
  } catch (const std::exception&) {
    return std::string();
  }
  std::set<std::string> known;
  for (const auto& [key, path] : stored) {
    // A pair counts as known just when stored_key_index accepts it; a rejected pair takes no part
    // in either pass.
    if (stored_key_index(key, path)) known.insert(path);
  }
  const std::int64_t domain_time = file::modification_seconds(domain_file);
  std::set<std::string> present;
  for (const std::shared_ptr<IInputProvider>& input : pool.queue()) {
    std::error_code error;
    const fs::path canonical = fs::canonical(input->get_id(), error);
    // A source that is gone fails the build's own checks, with their message.
    if (error) continue;
    const std::string name = canonical.string();
    present.insert(name);
    // The comparison is strict: with a domain time of 1000, an unknown source at 999 forces a full
    // build and one at 1000 does not.
    if (known.count(name) == 0 && file::modification_seconds(name) < domain_time) {
      return "new source older than the domain file [" + name + "]";
    }
  }
  for (const std::string& path : known) {
    if (present.count(path) == 0) return "source removed from the build [" + path + "]";
  }
  return std::string();
}

}  // namespace compiler
}  // namespace jov
