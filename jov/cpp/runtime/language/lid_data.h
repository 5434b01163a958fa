// Reading the language-identification word transducer ("lid.fst") from an engine's folders.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace jov {
namespace tlex {
class TLex;
}  // namespace tlex

namespace lid {

// The first readable "lid.fst" among <root_path>/durpak, then each of `data_paths` in order,
// made ready for lookup. Files that cannot be opened or read, or lack a symbol table, are
// skipped. Throws jov::Exception "Could not load language identification data. [lid.fst]"
// when none can be read. Caches nothing: the engine calls it under its mutex and keeps what
// it returns. Thread-safe.
std::shared_ptr<jov::tlex::TLex> read_language_identifier_data(
    const std::string& root_path, const std::vector<std::string>& data_paths);

}  // namespace lid
}  // namespace jov
