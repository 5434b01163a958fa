// Client domains loaded by name on one client engine, for analyses run during a build.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "qel/domain.h"
#include "util/export.h"

namespace jov {

// The domains `names` names, loaded in that order with a copy of `options` each. The first
// that fails to load ends the call with the client layer's exception; the domains loaded
// before it are released. Thread-safe as the engine's domain store is.
NORVIK_EXPORT std::vector<qel::domain::Domain> make_domain_collection(
    qel::engine::Engine const& engine, std::vector<std::string> const& names,
    std::map<std::string, std::string> options);
// The same for names separated by ","; empty parts are names too, an empty text names none.
NORVIK_EXPORT std::vector<qel::domain::Domain> make_domain_collection(
    qel::engine::Engine const& engine, std::string const& names,
    std::map<std::string, std::string> options);

}  // namespace jov
