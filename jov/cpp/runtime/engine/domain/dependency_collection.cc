// Assembling a domain with the domains it depends on, in run order, from the engine's store.
#include <filesystem>
#include <sstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "runtime/engine/domain/facade.h"
#include "runtime/engine/domain/file_loading.h"
#include "runtime/engine/domain/info_file.h"
#include "runtime/engine/domain/store.h"
#include "runtime/engine/engine.h"
#include "runtime/engine/sdk_paths.h"
#include "runtime/language/core/pipeline.h"
#include "util/exception.h"
#include "util/logger.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

template <typename Compose>
void log(unsigned short level, Compose&& compose) {
  jov::wlog::log(jov::wlog::kRuntimeComponent, level, std::forward<Compose>(compose));
}

[[noreturn]] void fail(const std::string& text) {
  std::ostringstream message;
  message << text;
  throw jov::Exception(message);
}

// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing.
bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// The "dom_info"."dependencies" of the domain's record; null when it has none.
const json* dependency_list(const DomainFacade& domain) {
  // The result points into the domain's own record, so it is valid only while that record lives
  // and its list is not replaced.
  if (!domain.dom_info || !domain.dom_info->is_object()) return nullptr;
  auto info = domain.dom_info->find(qel::domain::info::DOM_INFO);
  if (info == domain.dom_info->end() || !info->is_object()) return nullptr;
  auto list = info->find(qel::domain::info::DEPENDENCIES);
  return list == info->end() ? nullptr : &*list;
}

// The list as an array: a single value counts as a list of one.
json as_array(const json& list) { return list.is_array() ? list : json::array({list}); }

// Compares the .dom paths of the facades, not the names they were requested under, so one file
// reached by two names counts once. Null entries are skipped.
bool holds_file(const DomainCollection& domains, const std::string& file) {
  for (const auto& pair : domains) {
    if (pair.second && pair.second->get_sqlite_filename() == file) return true;
  }
  return false;
}

}  // namespace

DomainCollection Engine::get_domains(const std::string& name, bool cache) const {
  DomainCollection domains;
  get_domain_collection(domains, name, cache);
  return domains;
}

std::string Engine::get_domain_filename(const std::string& name) const {
  // A path that exists is returned unchanged, so passing an already resolved file through here
  // again does no expansion.
  if (exists(name)) return name;
  const json expansion = pipeline::expand2json(name, data_paths, true, true, "");
  log(jov::wlog::kTrace, [&](std::ostream& out) {
    out << "-- [PIPELINE][EXPANSION]:(" << name << ") -> " << expansion.dump();
  });
  // An empty name expands to nothing: it cannot be resolved either.
  if (!expansion.is_array() || expansion.empty() || expansion[0].contains("exception_msg")) {
    fail("Domain file not found. " + name);
  }
  return expansion[0].at("filename").get<std::string>();
}

// Fills the collection with the requested domain first and its dependencies after it. The engine
// lock is held from the store lookup to the purge check, and a failure leaves the store's entries
// as they were and the collection empty.
void Engine::get_domain_collection(DomainCollection& domains, const std::string& name,
                                   bool cache) const {
  log(jov::wlog::kTrace, [&](std::ostream& out) {
    out << "[Domain] " << "get_domain_collection " << name << "cache:" << (cache ? "1" : "0");
  });
  EngineLock lock(*this);
  DomainStore& store = *domain_store;
  // Copies the map of shared pointers, not the domains. Restoring it undoes added or replaced
  // entries, but not access times already touched on a facade.
  const DomainStore::Map before = store.domains;
  try {
    auto found = store.find(name);
    std::shared_ptr<DomainFacade> cached =
        found != store.domains.end() ? found->second : nullptr;
    // A stored facade that needs recompiling takes the other branch and is loaded again as a new
    // object, so whoever still holds the old one keeps it intact.
    if (cached && !domains_need_to_be_recompiled(*cached, name)) {
      log(jov::wlog::kInfo, [&](std::ostream& out) {
        out << "[Domain] " << "[" << store.name << "]: using cached : " << name;
      });
      add_domain(domains, name, cached, {});
      // The collection is new for each request, so dependencies are walked on a cache hit too;
      // those already in the store are reused from there.
      load_domain_dependencies(cached, domains, domain_store);
      cached->touch();
    } else {
      log(jov::wlog::kInfo, [&](std::ostream& out) {
        out << "[Domain] " << "[" << store.name << "]: " << (cached ? "reload: " : "load : ")
            << name;
      });
      auto loaded = std::make_shared<DomainFacade>(name);
      if (!load_domain(*loaded, data_paths, name)) fail("Cannot find domain file " + name);
      add_domain(domains, name, loaded, {});
      load_domain_dependencies(loaded, domains, domain_store);
      // The flag governs only the requested domain: its dependencies were put in the store by the
      // walk above either way. This entry is keyed by the name as requested, theirs by the
      // resolved file.
      if (cache) {
        loaded->touch();
        store.domains[name] = loaded;
      }
    }
  } catch (...) {
    // Dependencies may have been stored before the error came, so the whole map goes back, and the
    // caller never sees a half-filled collection.
    store.domains = before;
    domains.clear();
    throw;
  }
  check_domain_purge();
}

namespace {

// The stored facade of `file`, else a new one loaded from the folder of `from`'s file and the
// data folders. A file that cannot be found is an error, as for the requested domain: running
// without it would report success for work never done.
std::shared_ptr<DomainFacade> dependency(const std::string& file, const DomainFacade& from,
                                         DomainStore& store,
                                         const std::vector<std::string>& data_paths,
                                         bool announce) {
  auto found = store.find(file);
  if (found != store.domains.end()) {
    log(jov::wlog::kTrace,
        [&](std::ostream& out) { out << "[Dependencies] " << " - from store:" << file; });
    return found->second;
  }
  auto loaded = std::make_shared<DomainFacade>(file);
  if (announce) {
    log(jov::wlog::kTrace,
        [&](std::ostream& out) { out << "[Dependencies] " << " - load_domain: " << file; });
  }
  // The folder of the depending domain goes in front of the data folders. Being first matters
  // beyond the search: when the name is a directory, load_domain_with_paths passes the first
  // folder to the build as its durpak option.
  std::vector<std::string> folders{fs::path(from.get_sqlite_filename()).parent_path().string()};
  folders.insert(folders.end(), data_paths.begin(), data_paths.end());
  if (!load_domain(*loaded, folders, file)) fail("Cannot find domain file " + file);
  return loaded;
}

}  // namespace

// Adds the dependencies depth first: each one goes into the collection together with the files it
// needs itself, then its own list is walked the same way.
void Engine::load_domain_dependencies(const std::shared_ptr<DomainFacade>& domain,
                                      DomainCollection& domains,
                                      const std::shared_ptr<DomainStore>& store) const {
  if (!domain->dom_info) return;
  log(jov::wlog::kTrace, [&](std::ostream& out) {
    out << "[Dependencies] " << "load_domain_dependencies " << domain->get_sqlite_filename();
  });
  const json* list = dependency_list(*domain);
  if (list == nullptr) return;
  log(jov::wlog::kTrace, [&](std::ostream& out) {
    out << "[Dependencies] " << "dom_info dependencies:" << list->dump();
  });
  const json entries = as_array(*list);
  // Walks the list backwards: for ["b", "c"], c and everything below it are handled before b.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::string file = get_domain_filename(it->get<std::string>());
    auto facade = dependency(file, *domain, *store, data_paths, true);
    // This ends the recursion on circular dependencies. If A lists B and B lists A, A is already
    // in the collection when B's list is read, so it is skipped. It also keeps a domain shared by
    // two others from being added twice.
    if (holds_file(domains, facade->get_sqlite_filename())) continue;
    // Stored before its dependencies are collected, so that a list leading back to this file finds
    // this facade instead of loading another.
    store->domains[file] = facade;
    std::set<std::string> files;
    collect_dependencies(facade, files, store);
    add_domain(domains, file, facade, files);
    load_domain_dependencies(facade, domains, store);
  }
}

// Gathers the resolved paths of all direct and indirect dependencies into the set, loading and
// storing those the store lacks. The set doubles as the record of what was visited, so the caller
// starts with an empty one.
void Engine::collect_dependencies(const std::shared_ptr<DomainFacade>& domain,
                                  std::set<std::string>& files,
                                  const std::shared_ptr<DomainStore>& store) const {
  const json* list = dependency_list(*domain);
  if (list == nullptr) return;
  log(jov::wlog::kTrace, [&](std::ostream& out) {
    out << "[Dependencies] " << "dom_info dependencies:" << list->dump();
  });
  for (const json& entry : as_array(*list)) {
    const std::string file = get_domain_filename(entry.get<std::string>());
    auto facade = dependency(file, *domain, *store, data_paths, false);
    facade->touch();
    if (files.count(file) != 0) continue;
    store->domains[file] = facade;
    facade->touch();
    // Must come before the recursion. With B and C naming each other, a walk from B inserts C,
    // then B, then finds C present and stops.
    files.insert(file);
    collect_dependencies(facade, files, store);
  }
}

// Unlike the engine's method of this name, it does not throw when nothing is found.
std::string get_domain_filename(const char* name) {
  const std::string given = name != nullptr ? name : "";
  if (exists(given)) return given;
  const std::string with_dom = jov::string::ends_with(given, ".dom") ? given : given + ".dom";
  if (exists(with_dom)) return with_dom;
  auto options = std::make_shared<jov::Options>();
  fill_in_sdk_paths(options);
  if (options->has(qel::analyzer::option::durpak)) {
    for (const std::string& folder :
         jov::string::split_vector(options->get(qel::analyzer::option::durpak), ":", false)) {
      const std::string path = (fs::path(folder) / given).string();
      if (exists(path)) return path;
    }
  }
  // Nothing matched, so this path is known not to exist at the time of the check; callers have to
  // handle a missing file.
  return with_dom;
}

}  // namespace norvik
}  // namespace jov
