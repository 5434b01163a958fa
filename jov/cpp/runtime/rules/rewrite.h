// The function behind "nvk::rewrite": overwrites the literal, reading and properties of the
// tokens a rule matched from the JSON array in the calling concept's "_tokens" attribute.
#pragma once

#include <list>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "runtime/document/annotation.h"
#include "runtime/document/rule_context.h"

namespace jov {
namespace norvik {

// Element i of "_tokens" rewrites the i-th token from the start of the calling concept; a
// longer array goes on with the tokens after the concept, up to the end of the sentence. Problems of structure are written to the error stream as
// "Domain:Warning: " + what + the compact JSON, without a line end; the first bad token object
// or literal stops the run and keeps the calling concept, which is deleted otherwise. Invalid
// JSON and a property that is not a string throw nlohmann's exceptions. Returns "". Not
// thread-safe: it changes the document.
struct RewriteHandler {
  std::string operator()(const runtime::Context& context) const;
};

// Replaces the readings with the one reading (weight 1) that morphology's "pos" and "stem"
// give, with the compound parts of its "components"; warns on the error stream, and leaves
// the readings alone, when morphology has no string "pos" and "stem".
void add_morphdata(Readings& readings, const nlohmann::json& morphology);

}  // namespace norvik
}  // namespace jov
