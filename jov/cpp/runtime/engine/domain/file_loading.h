// Loading a domain file into a domain facade: finding it, compiling a folder of rule sources
// first, and reading its lexicons, token encoder, rules and concept tables in a fixed order.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/engine/domain/facade.h"

namespace jov {
namespace norvik {

extern const std::string JOV_NO_CRLF_ENTRIES;  // "no_crlf"

// Compiles a domain from JSON options; 0 on success, else a status with `message` set to the
// compiler's printed result. check_domain_file unless a test replaced it.
using DomainCompileHook = std::function<int(const std::string& options, std::string& message)>;
// Replaces the compile step of folder domains (an empty hook restores check_domain_file) and
// returns the previous one. Not thread-safe: set it before domains load.
DomainCompileHook set_domain_compile_hook(DomainCompileHook hook);

// The rules of all collections.
unsigned count_rule(const DomainFacade& domain);

// Loads the domain `name` (a name on the data folders, a .dom file or a folder of rule
// sources) into `domain`. True when loaded or when `name` is empty; false when the .dom file
// is missing or is no database. Throws jov::Exception "Cannot load domain (or dependency) ",
// "Cannot build domain:" or "Corrupt Domain file, Could not find version nr. "; the readers'
// and the JSON library's errors pass through. Run under the engine's mutex.
bool load_domain_with_paths(DomainFacade& domain, const std::vector<std::filesystem::path>& folders,
                            const std::string& name);
bool load_domain(DomainFacade& domain, const std::vector<std::string>& folders,
                 const std::string& name);

// Reads "anaphora", "instances" (booleans) and "no_crlf" (strings) of the domain's .dom_info
// document into its flags and no_crlf_entries; JSON type errors pass through.
void set_domain_flags_configfile(DomainFacade& domain);

}  // namespace norvik
}  // namespace jov
