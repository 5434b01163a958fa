// Environment readers and path helpers.
#include "util/environment.h"

#include <cstdlib>

#include "util/string_utils.h"

namespace jov {
namespace system {

// Reads environment variables with a default, and reshapes paths. resolve_home looks for a leading
// home marker and leaves the replacement to __resolve_name_offset, which reads HOME at each call.
std::string get_environment(const std::string& name, const std::string& default_value) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : default_value;
}

int get_environment_int(const std::string& name, int default_value) {
  const char* value = std::getenv(name.c_str());
  // Text that does not start with a number gives 0, not the default.
  return value ? std::atoi(value) : default_value;
}

}  // namespace system

namespace filesystem {

const std::vector<std::string>& home_vars() {
  static const std::vector<std::string> markers = {"~", "$HOME", "${HOME}", "$(HOME)"};
  return markers;
}

std::filesystem::path resolve_home(const std::filesystem::path& path) {
  const std::string text = path.string();
  for (const std::string& marker : home_vars()) {
    // At least one character must follow the separator: "~/a" is expanded, "~/" is not, and
    // "~bob/x" fails the separator test.
    if (jov::string::starts_with(text, marker) && text.size() >= marker.size() + 2 &&
        (text[marker.size()] == '/' || text[marker.size()] == '\\')) {
      return __resolve_name_offset(text, marker);
    }
  }
  return path;
}

std::filesystem::path __resolve_name_offset(const std::string& text, std::string marker) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::filesystem::path(text);
  // The separator is skipped too, since appending an absolute path would discard the home folder.
  // "$HOME/data" is cut at 6, leaving "data".
  return std::filesystem::path(home) / text.substr(marker.size() + 1);
}

std::string chop_filename(const std::string& path, int count) {
  if (count <= 0) return std::string();
  std::vector<std::filesystem::path> elements;
  for (const auto& element : std::filesystem::path(path)) elements.push_back(element);
  size_t first = 0;
  // The root counts as an element: "/a/b/c" has four, so a count of 2 starts at index 2 and gives
  // "b/c".
  if (static_cast<size_t>(count) < elements.size()) first = elements.size() - count;
  std::filesystem::path out;
  for (size_t i = first; i < elements.size(); ++i) out /= elements[i];
  return out.string();
}

}  // namespace filesystem
}  // namespace jov
