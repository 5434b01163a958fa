// The engine's store of loaded domains, by the key they were requested or depended on by.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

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

}  // namespace norvik
}  // namespace jov
