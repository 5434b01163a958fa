// Environment readers and path helpers: home-folder expansion and shortening a path to its tail.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace jov {
namespace system {

// The variable's value, or the default when it is not set (set but empty gives "").
std::string get_environment(const std::string& name,
                                          const std::string& default_value);
// The variable read as atoi reads it; the default only when it is not set.
int get_environment_int(const std::string& name, int default_value);

}  // namespace system

namespace filesystem {

// Home-folder markers, in the order they are tried: "~", "$HOME", "${HOME}", "$(HOME)".
const std::vector<std::string>& home_vars();

// Replaces a leading home marker followed by "/" or "\" with $HOME; unchanged when no marker
// applies or HOME is not set.
std::filesystem::path resolve_home(const std::filesystem::path& path);
// The expansion step for a text that starts with `marker` and a separator.
std::filesystem::path __resolve_name_offset(const std::string& text,
                                                          std::string marker);
// The last `count` elements of `path`, joined again; all of them when there are fewer.
// A count of 0 or less gives "".
std::string chop_filename(const std::string& path, int count);

}  // namespace filesystem
}  // namespace jov
