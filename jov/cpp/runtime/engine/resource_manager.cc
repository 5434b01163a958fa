// The resource manager's description and settings.
#include "runtime/engine/resource_manager.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <sstream>
#include <vector>

#include "runtime/engine/domain/facade.h"
#include "runtime/engine/domain/store.h"
#include "runtime/engine/engine.h"
#include "runtime/language/core/language_module.h"
#include "util/exception.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace {

int64_t system_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

// The message is passed as a callback that writes to the stream handed over by the logger, after
// the common prefix.
template <typename Build>
void log_at(unsigned short level, Build&& build) {
  jov::wlog::log(jov::wlog::kRuntimeComponent, level, [&](std::ostream& out) {
    out << "[ResourceManagment] ";
    build(out);
  });
}

// The section's value for `key` read as unsigned; false when the section is absent, not an
// object or lacks the key. A value that is no number raises the JSON type error.
bool section_limit(const nlohmann::json* section, const char* key, uint32_t& value) {
  // A section given as null passes the constructor's check and ends here, so it sets no limit.
  if (section == nullptr || !section->is_object()) return false;
  auto found = section->find(key);
  if (found == section->end()) return false;
  // A negative number wraps on conversion: -1 becomes 4294967295, which as "top" exceeds any real
  // cache size.
  value = found->get<uint32_t>();
  return true;
}

// These two overloads let beyond_top and too_old read the last use from either kind of cache
// entry.
long access_of(const std::shared_ptr<LanguageModuleData>& entry) { return entry->last_access.load(); }
long access_of(const std::shared_ptr<DomainFacade>& entry) { return entry->last_access(); }

// The names of the entries beyond the `top` most recently used ones.
template <typename Map, typename NameOf>
std::vector<std::string> beyond_top(const Map& cache, uint32_t top, NameOf name_of) {
  std::vector<typename Map::mapped_type> entries;
  // Besides saving the sort, this keeps the index loop below within the entries.
  if (top >= cache.size()) return {};
  for (const auto& item : cache) entries.push_back(item.second);
  // Most recent first, so index top is the first entry past the limit. With last uses 50, 40, 30
  // and 20 and a top of 2, the entries used at 30 and 20 are named.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return access_of(a) > access_of(b); });
  std::vector<std::string> names;
  for (std::size_t i = top; i < entries.size(); ++i) names.push_back(name_of(*entries[i]));
  return names;
}

// The keys of the entries not used for `life_time` seconds or more; logs each check at `level`.
template <typename Map>
std::vector<std::string> too_old(const Map& cache, uint32_t life_time, long now, unsigned short level) {
  std::vector<std::string> keys;
  for (const auto& item : cache) {
    const long last = access_of(item.second);
    const long delta = now - last;
    log_at(level, [&](std::ostream& out) {
      out << "Purge check timestamp " << item.first << " last_access = " << last
          << " now= " << now << " delta=" << delta;
    });
    // The limit is inclusive: with a life time of 60 and a last use at 100, the entry is listed at
    // 160 but not at 159. The keys are returned rather than released here, so the walk over the
    // map is finished before a caller changes it.
    if (delta >= static_cast<long>(life_time)) keys.push_back(item.first);
  }
  return keys;
}

[[noreturn]] void fail(const std::ostringstream& message) { throw jov::Exception(message); }

// Walks a section's members in key order (items() gives "" for a plain value, the index for
// an array element and nothing for null).
void check_section(const std::string& section, const nlohmann::json& limits) {
  // A plain value or a non-empty array as section therefore fails on its key "" or "0", while null
  // passes without limits.
  for (const auto& item : limits.items()) {
    std::ostringstream message;
    if (item.key() != "top" && item.key() != "life_time") {
      message << "Unkown section in [" << section << "][" << item.key()
              << "]  in purge info option:";
      fail(message);
    }
    if (!item.value().is_number()) {
      message << "Purge [" << section << "][" << item.key() << "] should be a integer.";
      fail(message);
    }
  }
}

}  // namespace

const std::set<std::string> AVAIABLEK_EYS = {"interval"};

int64_t (*ResourceManagment::clock)() = &system_seconds;

// The description is parsed with parentheses because braces could wrap the parsed value in a
// one-element array. All keys are checked before the section pointers and the interval are set.
// The text "null" has no keys, so it yields neither limits nor an interval.
ResourceManagment::ResourceManagment(Engine* owner, const std::string& purge_info)
    : engine(owner), config(nlohmann::json::parse(purge_info)) {
  jov::wlog::log(jov::wlog::kRuntimeComponent, jov::wlog::kInfo, [&](std::ostream& out) {
    out << "[ResourceManagment] " << "Options= " << purge_info;
  });
  for (const auto& item : config.items()) {
    const std::string& key = item.key();
    if (key == "languages" || key == "domains") {
      check_section(key, item.value());
    } else if (AVAIABLEK_EYS.count(key) == 0) {
      std::ostringstream message;
      message << "Unkown section [" << key << "] in purge info option:";
      fail(message);
    }
  }
  auto found = config.find("languages");
  // The pointer refers to a value inside config, so config must not be reassigned or lose this key
  // while the pointer is in use.
  if (found != config.end()) languages = &*found;
  found = config.find("domains");
  if (found != config.end()) domains = &*found;
  found = config.find("interval");
  // Booleans and floating numbers convert too; other types raise the JSON type error.
  if (found != config.end()) interval = found->get<int32_t>();
  // The window starts at construction: with an interval of 60 and a clock at 1000, the first
  // periodic purge can run at 1060.
  last_check = clock();
}

bool ResourceManagment::requires_purging(const long& now) {
  // The sum is made in 64 bits. An interval of 0 lets a call through in the same second.
  if (now < last_check + interval) return false;
  // The new window starts from the actual time, not from the end of the old one: with an interval
  // of 60 and last_check 1000, a call at 1075 puts the next purge at 1135 or later.
  last_check = now;
  return true;
}

bool ResourceManagment::perform_interval_checks(bool check_interval, const long& now) {
  log_at(jov::wlog::kTrace, [&](std::ostream& out) {
    out << "perform_interval_checks check_interval=" << (check_interval ? 1 : 0)
        << " now=" << now;
  });
  // A one-off purge returns before the window is looked at, so it does not postpone the next
  // periodic one.
  if (!check_interval) return true;
  // This must precede the window test, which a negative interval would pass at once: with -1 the
  // limit lies a second before last_check.
  if (!has_interval()) return false;
  return requires_purging(now);
}

void ResourceManagment::purge_languages(bool check_interval) {
  // The clock is read once, so the window test and the age test work with the same time.
  const long now = static_cast<long>(clock());
  // The window is consumed here, even if the cache then turns out to be empty.
  if (!perform_interval_checks(check_interval, now)) return;
  log_at(jov::wlog::kDebug, [&](std::ostream& out) { out << "Purge languages"; });
  if (engine->language_cache.empty()) return;
  // Size goes first, so the life time check walks the cache as the size purge left it.
  purge_language_on_size();
  purge_language_on_life_time(now);
}

void ResourceManagment::purge_domains(bool check_interval) {
  const long now = static_cast<long>(clock());
  if (!perform_interval_checks(check_interval, now)) return;
  const auto& store = engine->domain_store->domains;
  log_at(jov::wlog::kDebug,
         [&](std::ostream& out) { out << "Purge domains (" << store.size() << ")"; });
  if (store.empty()) return;
  // The same order as for languages: first the count, then the age of what is still in the store.
  purge_domains_on_size();
  purge_domain_on_life_time(now);
}

void ResourceManagment::purge_language_on_size() {
  uint32_t top = 0;
  // Without a "top" there is no size limit, and the life time limit still applies on its own.
  if (!section_limit(languages, "top", top)) return;
  log_at(jov::wlog::kDebug, [&](std::ostream& out) { out << "Purge languages on top " << top; });
  // beyond_top returns a finished list of file names before the first release, so the loop holds
  // no iterator into language_cache.
  for (const std::string& name :
       beyond_top(engine->language_cache, top,
                  [](const LanguageModuleData& data) { return data.filename; })) {
    engine->release_language_no_lock(name);
  }
}

void ResourceManagment::purge_domains_on_size() {
  uint32_t top = 0;
  if (!section_limit(domains, "top", top)) return;
  log_at(jov::wlog::kDebug, [&](std::ostream& out) { out << "Purge domains on top " << top; });
  // Domains are released by the name they report themselves; as with languages, the list is
  // complete before the first release.
  for (const std::string& name : beyond_top(engine->domain_store->domains, top,
                                            [](const DomainFacade& d) { return d.name(); })) {
    engine->release_domain_no_lock(name);
  }
}

void ResourceManagment::purge_language_on_life_time(const long& now) {
  uint32_t life_time = 0;
  // Without a "life_time" no entry is dropped for its age.
  if (!section_limit(languages, "life_time", life_time)) return;
  log_at(jov::wlog::kDebug,
         [&](std::ostream& out) { out << "Purge languages life_time = " << life_time << "s"; });
  // Here the map's own keys are released, gathered in full before the cache is touched.
  for (const std::string& key : too_old(engine->language_cache, life_time, now, jov::wlog::kTrace)) {
    engine->release_language_no_lock(key);
  }
}

void ResourceManagment::purge_domain_on_life_time(const long& now) {
  uint32_t life_time = 0;
  if (!section_limit(domains, "life_time", life_time)) return;
  // A reference, so the size logged below is the one after the size purge.
  const auto& store = engine->domain_store->domains;
  log_at(jov::wlog::kDebug, [&](std::ostream& out) {
    out << "Purge domains life_time = " << life_time << "s" << " size=" << store.size();
  });
  for (const std::string& key : too_old(store, life_time, now, jov::wlog::kDebug)) {
    engine->release_domain_no_lock(key);
  }
}

}  // namespace norvik
}  // namespace jov
