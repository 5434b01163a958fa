// Completing an option set with the install root and the language-data folders, and locating
// the library's own folder and the running program's install folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "qel/install_folder.h"
#include "util/options.h"

namespace jov {
namespace norvik {

// Completes `options` in place with "root_path" (from the option, NORVIK_ROOT, the library's
// folder or the program's install folder, in that order) and "durpak" (data folders joined by
// ':'; from the option, NORVIK_DURPAK, or "durpak" under or beside the root; left absent with a
// warning when none exists). Throws jov::Exception "qel root path option is not valid path
// [<root>]" when the root does not exist and "durpak data path is not valid [<entry>]" for an
// entry that does not (an empty entry included); file-system errors pass through. Reads the
// environment at each call. Not thread-safe on a shared option set.
void fill_in_sdk_paths(const std::shared_ptr<jov::IOptions>& options);

// The "durpak" value that resolution gives a fresh, empty option set; empty when no data folder
// was found. Throws as fill_in_sdk_paths does.
std::string get_default_durpak();

}  // namespace norvik

namespace system {
namespace path {

// The folder of the loaded libnorvik file, with its trailing separator; empty when the library
// is not among the loaded objects (a static link). Thread-safe.
std::filesystem::path this_function();

// sdk(fallback), the install folder, is declared in the public header.

}  // namespace path
}  // namespace system
}  // namespace jov
