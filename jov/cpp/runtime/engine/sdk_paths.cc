// The root and data folders of an option set.
#include "runtime/engine/sdk_paths.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "runtime/engine/engine.h"
#include "util/exception.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {
namespace {

bool exists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(path, error);
}

}  // namespace

void fill_in_sdk_paths(const std::shared_ptr<jov::IOptions>& options) {
  const std::string root = options->get(qel::analyzer::option::root_path);
  if (!exists(root)) {
    std::ostringstream message;
    message << "qel root path option is not valid path [" << root << "]";
    throw jov::Exception(message);
  }
  const std::string durpak = options->get(qel::analyzer::option::durpak);
  if (durpak.empty()) return;
  for (const std::string& entry : jov::string::split_vector(durpak, ":", false)) {
    if (!exists(entry)) {
      std::ostringstream message;
      message << "durpak data path is not valid [" << entry << "]";
      throw jov::Exception(message);
    }
  }
}

}  // namespace norvik
}  // namespace jov
