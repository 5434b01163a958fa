// Placing domains in a collection and telling when a cached domain is stale.
#include "runtime/engine/domain/store.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "runtime/engine/domain/facade.h"
#include "util/file.h"
#include "util/logger.h"

namespace jov {
namespace norvik {

// Keeps a collection in run order and tells whether a cached domain still matches its files. With
// A requested first, adding B gives B, A, and adding C, which depends on B's file, gives B, C, A.
// Dependencies are matched by the domain's file path, while is_already_loaded compares the name
// stored in the pair.
void add_domain(DomainCollection& domains, const std::string& name,
                std::shared_ptr<DomainFacade> domain, const std::set<std::string>& dependencies) {
  auto place = domains.begin();
  if (!domains.empty()) {
    for (auto it = domains.begin(); it + 1 != domains.end(); ++it) {
      if (dependencies.count(it->second->get_sqlite_filename()) != 0) place = it + 1;
    }
  }
  domains.emplace(place, name, std::move(domain));
}

bool domains_need_to_be_recompiled(const DomainFacade& cached, const std::string& name) {
  const int64_t built = cached.build_time.load();
  if (built == -1) return true;
  const std::string& file = cached.get_sqlite_filename();
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return true;
  const int64_t on_file = jov::file::modification_seconds(file);
  jov::wlog::log(jov::wlog::kRuntimeComponent, jov::wlog::kTrace, [&](std::ostream& out) {
    out << "timestamp: name=" << name << " on_file_ts=" << on_file << " > in_cache_ts=" << built;
  });
  // An equal second counts as current: with a build time of 100, a file stamped 100 stays cached
  // and one stamped 101 forces a reload. A folder that cannot be opened gives no reason to reload.
  if (on_file > built) return true;
  if (!std::filesystem::is_directory(name, error)) return false;
  for (const auto& entry : std::filesystem::directory_iterator(name, error)) {
    if (!entry.is_regular_file(error) || entry.path().extension() != ".nvk") continue;
    if (jov::file::modification_seconds(entry.path()) > built) return true;
  }
  return false;
}

bool is_already_loaded(const std::string& name, const DomainCollection& domains) {
  for (const auto& pair : domains) {
    if (pair.first == name) return true;
  }
  return false;
}

}  // namespace norvik
}  // namespace jov
