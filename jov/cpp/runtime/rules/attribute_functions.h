// The functions behind "nvk::push_att" and "nvk::inherit", which copy attributes from one
// concept of a match to others.
#pragma once

#include <string>

#include "runtime/document/annotation.h"
#include "runtime/document/rule_context.h"

namespace jov {
namespace norvik {

// Adds from's own pairs, then its shared ones, to `to` (into its shared set where it has one),
// only those whose key passes the filter of key_filter (a name or a /regex/; empty passes every
// key). A key `to` has already gains the value beside the old one. A filter that does not
// compile adds nothing (get_filter reports it).
void inherit_attributes(const Concept* from, Concept* to, const std::string& key_filter);

// "nvk::push_att": copies the attributes of the concept the "from" filter finds beside the
// calling concept (else the calling concept itself) into every live concept the "to" filter
// passes inside the rule's outer concept. "from" and "to" come from the call's arguments when
// it has them (a concept definition), else from the calling concept; "attributes" limits the
// keys. Logs an error when "from" or "to" is missing. Returns "". Not thread-safe.
struct PushAttHandler {
  std::string operator()(const runtime::Context& context) const;
};

// "nvk::inherit": copies the attributes of the first concept named exactly by "from" into the
// first named by "to", both searched inside the calling concept; "attributes" limits the keys.
// Logs an error when "from" or "to" is missing. Returns "". Not thread-safe.
struct InheritAttHandler {
  std::string operator()(const runtime::Context& context) const;
};

}  // namespace norvik
}  // namespace jov
