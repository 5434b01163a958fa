// The resource manager's description and settings.
#include "runtime/engine/resource_manager.h"

#include <ctime>
#include <sstream>

#include "util/exception.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace {

int64_t system_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

[[noreturn]] void fail(const std::ostringstream& message) { throw jov::Exception(message); }

// Walks a section's members in key order (items() gives "" for a plain value, the index for
// an array element and nothing for null).
void check_section(const std::string& section, const nlohmann::json& limits) {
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
  if (found != config.end()) languages = &*found;
  found = config.find("domains");
  if (found != config.end()) domains = &*found;
  found = config.find("interval");
  // Booleans and floating numbers convert too; other types raise the JSON type error.
  if (found != config.end()) interval = found->get<int32_t>();
  last_check = clock();
}

void ResourceManagment::purge_languages(bool /*check_interval*/) {}

void ResourceManagment::purge_domains(bool /*check_interval*/) {}

}  // namespace norvik
}  // namespace jov
