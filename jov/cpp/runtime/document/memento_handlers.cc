// The memento rule functions.
#include "runtime/document/memento_handlers.h"

#include <memory>

#include "runtime/document/blackboard.h"
#include "runtime/document/concept_insertion.h"
#include "runtime/document/memento.h"

namespace jov {
namespace norvik {

namespace {

// Records a matched concept's attributes in the document's memento store, and later tests another
// concept's attributes against that store to decide whether to insert a new concept. Both handlers
// walk the attributes through one helper, own pairs before shared ones, which stops as soon as the
// callback returns false. Both use the concept's begin as the location, so a test depends on what
// was recorded at or before that position.
template <class F>
void for_each_pair(const Concept* c, F f) {
  for (const AttributePair& p : c->attributes.own) {
    if (!f(p)) return;
  }
  if (c->attributes.shared == nullptr) return;
  for (const AttributePair& p : *c->attributes.shared) {
    if (!f(p)) return;
  }
}

}  // namespace

std::string SetMementoHandler::operator()(const runtime::Context& context) const {
  Blackboard* bb = context.document;
  Concept* c = context.capture;
  if (bb == nullptr || c == nullptr) return std::string();
  if (bb->mementos == nullptr) bb->mementos = std::make_shared<MementoStore>();
  MementoStore& store = *bb->mementos;
  const unsigned location = static_cast<unsigned>(c->begin);
  for_each_pair(c, [&](const AttributePair& p) {
    // When a key is both own and shared with different values, the shared one lands in front, so
    // the own value is the one still in force at later positions.
    store.add(p.first, to_string(p.second), location);
    return true;
  });
  return std::string();
}

std::string HasMementoHandler::operator()(const runtime::Context& context) const {
  Blackboard* bb = context.document;
  Concept* c = context.capture;
  if (bb == nullptr || c == nullptr || bb->mementos == nullptr) return std::string();
  const MementoStore& store = *bb->mementos;
  const unsigned location = static_cast<unsigned>(c->begin);
  // Stays true when "concept" is the only attribute, so an existing store is then enough for the
  // insertion.
  bool ok = true;
  for_each_pair(c, [&](const AttributePair& p) {
    if (p.first == "concept") return true;
    ok = store.has(p.first, to_string(p.second), location);
    return ok;
  });
  if (!ok || bb->collector == nullptr) return std::string();
  // Copy: the insertion may change c's attributes.
  const std::string uri = c->get_attribute("concept");
  Concept* added = (*bb->collector)(static_cast<const Annotation*>(c),
                                    static_cast<const Annotation*>(c->end_annotation), uri,
                                    std::string(), nullptr, "memento");
  if (added != nullptr) added->flags.set(concept_flag::import);
  return std::string();
}

}  // namespace norvik
}  // namespace jov
