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
// Until the purge steps are built, the purges release nothing.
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

  // The periodic purges (check_interval true) and the one-off purges; nothing yet.
  void purge_languages(bool check_interval);
  void purge_domains(bool check_interval);

  Engine* engine;  // not owned
  nlohmann::json config;
  const nlohmann::json* languages = nullptr;  // into config; null when absent
  const nlohmann::json* domains = nullptr;
  int64_t last_check = 0;  // seconds since the epoch
  int32_t interval = -1;
};

}  // namespace norvik
}  // namespace jov
