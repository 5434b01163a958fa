// Whether an incremental build can see every change of the source set: the sources the cache
// database beside a domain file knows, against the sources of the build at hand.
#pragma once

#include <string>

#include "util/input_pool.h"

namespace jov {
namespace compiler {

// Empty when an incremental build of `pool` onto `domain_file` can be trusted; otherwise the
// reason a full build is needed: a source the cache knows is no longer in `pool` (its rules,
// lexicon entries and cache rows would stay), or a source the cache does not know is older
// than the domain file (the incremental build would skip it). A cache that cannot be read
// gives an empty answer: the incremental build reports it. Reads only; thread-compatible.
std::string full_build_reason(const InputPool& pool, const std::string& domain_file);

}  // namespace compiler
}  // namespace jov
