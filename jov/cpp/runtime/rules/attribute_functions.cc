// The attribute functions.
#include "runtime/rules/attribute_functions.h"

#include <memory>
#include <vector>

#include "runtime/rules/concept_filters.h"
#include "util/input_pool.h"
#include "util/logger.h"

namespace jov {
namespace norvik {

// Copies attributes between concepts on behalf of two rule functions. Each handler works out a
// source and its targets from the calling concept and passes them to inherit_attributes, which
// does the actual adding. One handler can serve several targets within a rule, while the other
// pairs the first source found with the first target. When a needed name, filter or concept is
// missing, nothing is copied, and the result is an empty string either way.
void inherit_attributes(const Concept* from, Concept* to, const std::string& key_filter) {
  if (from == nullptr || to == nullptr) return;
  std::shared_ptr<BaseFilter> filter;
  if (!key_filter.empty()) {
    filter = get_filter(key_filter);
    // Must return here: further down a null filter means that every key passes, so a filter that
    // failed would otherwise copy everything.
    if (!filter) return;
  }
  // Copied first: the target may share its set with the source, which the adds would grow.
  std::vector<AttributePair> pairs(from->attributes.own.begin(), from->attributes.own.end());
  if (from->attributes.shared) {
    pairs.insert(pairs.end(), from->attributes.shared->begin(), from->attributes.shared->end());
  }
  for (const AttributePair& pair : pairs) {
    if (!filter || (*filter)(pair.first)) to->add(pair, prefer_shared);
  }
}

std::string PushAttHandler::operator()(const runtime::Context& context) const {
  Concept* c = context.capture;
  if (c == nullptr) return std::string();
  std::string to;
  std::string from;
  if (context.arguments) {
    to = jov::get_attribute(*context.arguments, "to");
    from = jov::get_attribute(*context.arguments, "from");
  } else {
    to = c->get_attribute("to");
    from = c->get_attribute("from");
  }
  if (to.empty() || from.empty()) {
    wlog::log(wlog::kRuntimeComponent, wlog::kError, [&](std::ostream& os) {
      os << "nvk::push_att function requires a 'from' and 'to' attribute !" << c->attributes;
    });
    return std::string();
  }
  const std::shared_ptr<BaseFilter> from_filter = get_filter(from);
  if (!from_filter) return std::string();
  const Concept* source = algin_to_top_sibling(from_filter, c);
  const std::shared_ptr<BaseFilter> to_filter = get_filter(to);
  if (!to_filter) return std::string();
  const std::string keys = c->get_attribute("attributes");
  // Without a rule there is a single target, looked up from the source and not from the calling
  // concept.
  if (context.rule == nullptr) {
    // A document concept: algin_to_top_sibling hands back one of the document's own.
    inherit_attributes(source, const_cast<Concept*>(algin_to_top_sibling(to_filter, source)),
                       keys);
    return std::string();
  }
  // Starts with the rule's own annotation and stops before its end annotation. The cast relies on
  // the filter passing nothing but concepts. The source may be among the targets, which
  // inherit_attributes allows for by copying the pairs first.
  for (Annotation* a = context.rule; a != nullptr && a != context.rule->end_annotation;
       a = a->next) {
    if ((*to_filter)(a)) inherit_attributes(source, static_cast<Concept*>(a), keys);
  }
  return std::string();
}

std::string InheritAttHandler::operator()(const runtime::Context& context) const {
  Concept* c = context.capture;
  if (c == nullptr) return std::string();
  const std::string to = c->get_attribute("to");
  const std::string from = c->get_attribute("from");
  if (to.empty() || from.empty()) {
    wlog::log(wlog::kRuntimeComponent, wlog::kError, [](std::ostream& os) {
      os << "nvk::inherit function requires a from and to attributes !";
    });
    return std::string();
  }
  // Finding no target or no source ends the call quietly, unlike a missing name, which is logged.
  const std::vector<Concept*> targets = find_concepts(c, to);
  if (targets.empty()) return std::string();
  const std::vector<Concept*> sources = find_concepts(c, from);
  if (sources.empty()) return std::string();
  inherit_attributes(sources.front(), targets.front(), c->get_attribute("attributes"));
  return std::string();
}

}  // namespace norvik
}  // namespace jov
