// Loading a domain file into a domain facade: finding it, compiling a folder of rule sources
// first, and reading its lexicons, token encoder, rules and concept tables in a fixed order.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/engine/domain/facade.h"
#include "runtime/engine/domain/source_compile.h"

namespace jov {
namespace norvik {

extern const std::string JOV_NO_CRLF_ENTRIES;  // "no_crlf"

// The rules of all collections.
unsigned count_rule(const DomainFacade& domain);

// Loads the domain `name` (a name on the data folders, a .dom file or a folder of rule
// sources, compiled first by `compile`, check_domain_file when empty) into `domain`. True when loaded or when `name` is empty; false when the .dom file
// is missing or is no database. Throws jov::Exception "Cannot load domain (or dependency) ",
// "Cannot build domain:" or "Corrupt Domain file, Could not find version nr. "; the readers'
// and the JSON library's errors pass through. Run under the engine's mutex.
bool load_domain_with_paths(DomainFacade& domain, const std::vector<std::filesystem::path>& folders,
                            const std::string& name, const DomainCompileHook& compile = {});
bool load_domain(DomainFacade& domain, const std::vector<std::string>& folders,
                 const std::string& name, const DomainCompileHook& compile = {});

// Reads "anaphora", "instances" (booleans) and "no_crlf" (strings) of the domain's .dom_info
// document into its flags and no_crlf_entries; JSON type errors pass through.
void set_domain_flags_configfile(DomainFacade& domain);

}  // namespace norvik
}  // namespace jov
