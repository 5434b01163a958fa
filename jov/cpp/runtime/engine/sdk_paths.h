// Completing an option set with the install root and the language-data folders.
#pragma once

#include <memory>

#include "util/options.h"

namespace jov {
namespace norvik {

// Completes `options` in place with "root_path" and "durpak" (data folders joined by ':').
// Throws jov::Exception "qel root path option is not valid path [<root>]" when the root does
// not exist and "durpak data path is not valid [<entry>]" for a data folder that does not
// (an empty entry included). Not thread-safe on a shared option set.
//
// Until start-up resolution is built, both are taken from the options as given: a missing
// "root_path" fails as a root that does not exist, a missing "durpak" gives no data folder.
void fill_in_sdk_paths(const std::shared_ptr<jov::IOptions>& options);

}  // namespace norvik
}  // namespace jov
