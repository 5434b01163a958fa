// The rule functions nvk::set_memento and nvk::has_memento over the document's memento store.
#pragma once

#include <string>

#include "runtime/document/rule_context.h"

namespace jov {
namespace norvik {

// Records every attribute (own, then shared) of the calling concept at its begin, creating the
// document's store on first use. Returns "".
struct SetMementoHandler {
  std::string operator()(const runtime::Context& context) const;
};

// When the store exists and holds every attribute but "concept" of the calling concept at its
// begin, adds the concept named by its "concept" attribute over the caller's span through the
// document's collector and marks it "import". Returns "".
struct HasMementoHandler {
  std::string operator()(const runtime::Context& context) const;
};

}  // namespace norvik
}  // namespace jov
