// The call context of a rule-attached function: the document, the function name, optional
// arguments, the sentence and the two concepts of the match. A value type: it is copied into
// the document's queue and into the plugin layer's per-thread match context.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

class Blackboard;

namespace runtime {

// The pointers are not owned; they must outlive every use of the context.
struct Context {
  using Arguments = std::vector<std::pair<std::string, std::string>>;

  Context() = default;
  explicit Context(Blackboard* bb) : document(bb) {}
  // name = the uri of c when c is not null.
  Context(Blackboard* bb, SentenceInfo* s, Concept* c, Concept* r)
      : document(bb), name(c != nullptr ? c->uri : std::string()), sentence(s), capture(c),
        rule(r) {}
  Context(Blackboard* bb, const std::string& function_name, SentenceInfo* s, Concept* c,
          Concept* r)
      : document(bb), name(function_name), sentence(s), capture(c), rule(r) {}
  // A call about one concept outside a rule match: name = its uri, sentence = the document's
  // sentence holding its begin (get_sentence), capture = rule = c. Either may be null.
  Context(Blackboard* bb, Concept* c);

  Blackboard* document = nullptr;
  std::string name;                    // the function name: the uri of the carrying concept
  std::optional<Arguments> arguments;  // absent unless a caller supplies them
  SentenceInfo* sentence = nullptr;
  Concept* capture = nullptr;  // the concept that carries the call
  Concept* rule = nullptr;     // the top-level capture group of the match, or null
};

}  // namespace runtime
}  // namespace norvik
}  // namespace jov
