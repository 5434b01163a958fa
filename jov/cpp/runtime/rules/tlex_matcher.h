// The transducer rule matcher: walks a rule's transducer depth first over a sentence's encoded
// annotations, with nested runs for concept spans and negated parts.
#pragma once

#include <memory>

#include "runtime/rules/matcher_interface.h"

namespace jov {
namespace norvik {

class RuleInterface;

namespace matcher {
namespace tlex {

// A new matcher for `rule`, which must be a transducer rule facade (std::invalid_argument
// otherwise, or for null). The matcher reads the facade's transducer and tables, so the facade
// must outlive it. The matcher is not thread-safe; the facade may serve any number of them.
std::shared_ptr<MatcherInterface> make_matcher(const RuleInterface* rule);

}  // namespace tlex
}  // namespace matcher
}  // namespace norvik
}  // namespace jov
