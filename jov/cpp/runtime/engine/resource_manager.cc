// The resource manager's description and settings.
#include "runtime/engine/resource_manager.h"

#include <ctime>

#include "util/logger.h"

namespace jov {
namespace norvik {

ResourceManagment::ResourceManagment(Engine* owner, const std::string& purge_info)
    : engine(owner), config(nlohmann::json::parse(purge_info)) {
  jov::wlog::log(jov::wlog::kRuntimeComponent, jov::wlog::kInfo, [&](std::ostream& out) {
    out << "[ResourceManagment] " << "Options= " << purge_info;
  });
  if (config.is_object()) {
    auto found = config.find("languages");
    if (found != config.end()) languages = &*found;
    found = config.find("domains");
    if (found != config.end()) domains = &*found;
    found = config.find("interval");
    if (found != config.end() && found->is_number()) interval = found->get<int32_t>();
  }
  last_check = static_cast<int64_t>(std::time(nullptr));
}

void ResourceManagment::purge_languages(bool /*check_interval*/) {}

void ResourceManagment::purge_domains(bool /*check_interval*/) {}

}  // namespace norvik
}  // namespace jov
