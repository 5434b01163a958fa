// The engine's store of loaded domains, by the key they were requested or depended on by.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "runtime/document/engine_interface.h"

namespace jov {
namespace norvik {

class DomainFacade;

// Thread-compatible: the engine touches it only under its mutex.
class DomainStore {
 public:
  using Map = std::map<std::string, std::shared_ptr<DomainFacade>>;

  DomainStore(std::string store_name, std::shared_ptr<DomainStore> parent_store)
      : name(std::move(store_name)), parent(std::move(parent_store)) {}

  // The entry of `key`; else the parent's entry when the parent has one; else domains.end().
  Map::iterator find(const std::string& key) {
    auto found = domains.find(key);
    if (found != domains.end() || !parent) return found;
    auto inherited = parent->domains.find(key);
    return inherited != parent->domains.end() ? inherited : domains.end();
  }

  std::string name;  // used in log lines; the engine's store is "Engine"
  Map domains;
  std::shared_ptr<DomainStore> parent;  // consulted by find; the engine sets none
};

// Inserts (name, domain) right after the last pair, the collection's last pair aside, whose
// domain's file is in `dependencies`; at the front when there is none. So nothing ever goes
// after the requested domain, which entered the empty collection first.
void add_domain(DomainCollection& domains, const std::string& name,
                std::shared_ptr<DomainFacade> domain, const std::set<std::string>& dependencies);

// True when the cached domain must be loaded again: no build time, its file is gone or newer
// than the build time, or `name` is a folder with a ".nvk" file directly inside (sub-folders
// do not count) newer than the build time. Times are whole seconds.
bool domains_need_to_be_recompiled(const DomainFacade& cached, const std::string& name);

// The file of a domain on the default data folders, for callers without an engine: `name`
// when it exists, else with ".dom" when that exists, else the first match in the folders of
// the "durpak" option, else the name with ".dom" whether it exists or not.
std::string get_domain_filename(const char* name);

// Whether some pair of the collection is named `name`.
bool is_already_loaded(const std::string& name, const DomainCollection& domains);

}  // namespace norvik
}  // namespace jov
