// The purge policy of an engine's cached languages and domains, read from a purge description
// (JSON text).
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace jov {
namespace norvik {

class Engine;

// The top-level keys of a purge description besides "languages" and "domains".
extern const std::set<std::string> AVAIABLEK_EYS;

// Used under the engine mutex only.
//
// A purge keeps at most "top" most recently used entries of a kind, then drops the entries not
// used for "life_time" seconds or more. Periodic purges share one time window.
class ResourceManagment {
 public:
  // Parses and checks the description, walking keys in byte order so the fault under the
  // smallest key is reported: throws the JSON library's parse error for text that is not JSON,
  // jov::Exception for an unknown section or key and for a limit that is not a number, and the
  // JSON library's type error for an "interval" that is neither a number nor a boolean.
  ResourceManagment(Engine* engine, const std::string& purge_info);

  // The seconds-since-the-epoch clock that `last_check` is read from; tests replace it.
  // Not thread-safe to replace while engines are made.
  static int64_t (*clock)();

  bool has_interval() const { return interval >= 0; }
  // False while now is inside the window since last_check; else moves last_check to now.
  bool requires_purging(const long& now);
  // True when a purge may run now: always for a one-off purge (check_interval false).
  bool perform_interval_checks(bool check_interval, const long& now);

  // The periodic purges (check_interval true) and the one-off purges. The caller holds the
  // engine mutex. "top" and "life_time" are read as unsigned, so a negative limit is none.
  void purge_languages(bool check_interval);
  void purge_domains(bool check_interval);
  void purge_language_on_size();
  void purge_language_on_life_time(const long& now);
  void purge_domains_on_size();
  void purge_domain_on_life_time(const long& now);

  Engine* engine;  // not owned
  nlohmann::json config;
  const nlohmann::json* languages = nullptr;  // into config; null when absent
  const nlohmann::json* domains = nullptr;
  int64_t last_check = 0;  // seconds since the epoch
  int32_t interval = -1;
};

}  // namespace norvik
}  // namespace jov
