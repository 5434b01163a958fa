// The purge policy of an engine's cached languages and domains, read from a purge description
// (JSON text).
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace jov {
namespace norvik {

class Engine;

// Used under the engine mutex only.
//
// Until the purge policy is built, the description is parsed but not validated and the purges
// release nothing.
class ResourceManagment {
 public:
  // Keeps the parsed description and its "interval" (-1 when absent or not a number). Throws
  // the JSON library's parse error for text that is not JSON.
  ResourceManagment(Engine* engine, const std::string& purge_info);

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
