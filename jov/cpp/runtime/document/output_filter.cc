// Output filters and the rule namespace names.
#include "runtime/document/output_filter.h"

#include <algorithm>
#include <cctype>

#include "runtime/document/annotation.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/navigation.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {

// Turns a text of name patterns into a filter and applies it to a document's concepts.
// make_output_filter splits the text and calls build, which prepares a regex and, for plain names,
// a word set that has prefers. filter_output_concepts then drops the import flag where has says
// no, while SetFilter answers the same question for one concept without changing it. The namespace
// names and the set derived from them are set up at static initialization.
const char JOV_NS_CONJECTURE[] = "conjecture";
const char JOV_NS_GRAMMAR[] = "grammar";
const char JOV_NS_ENTITIES[] = "entities";
const char JOV_NS_INSTANCES[] = "instances";
const char JOV_NS_ANAPHORA[] = "anaphora";
const char JOV_NS_UNKNOWN_THINGS[] = "unknown_things";
const char JOV_NS_UNNAMED[] = "unnamed";

const std::vector<std::string> rule_cluster = {JOV_NS_CONJECTURE, JOV_NS_GRAMMAR,
                                               JOV_NS_ENTITIES,   JOV_NS_INSTANCES,
                                               JOV_NS_UNKNOWN_THINGS, JOV_NS_ANAPHORA};
// Must stay below rule_cluster: objects in one source file are initialized in order, and this one
// reads that vector.
const std::set<std::string> all_namespace_except_conjecture = create_all_filters(rule_cluster);

namespace {

// Letters, digits and '_' only: nothing a pattern reads otherwise.
bool plain_word(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

void OutputFilter::build() {
  // Both members are rebuilt from names together; a name added later is unknown to has until the
  // next build.
  matcher = std::make_shared<RegexFilter>(string::join(names, "|"));
  // Asked of every concept of every document: a set lookup instead of the regex.
  words = !names.empty() && std::all_of(names.begin(), names.end(), plain_word)
              ? std::make_shared<const std::set<std::string>>(names)
              : nullptr;
}

bool OutputFilter::has(const std::string& text) const {
  if (matcher == nullptr) return true;
  if (words != nullptr) return words->count(text) != 0;
  return (*matcher)(text);
}

OutputFilter make_output_filter(const std::string& text) {
  // One '|' anywhere decides the separator: "a,b|c" gives the names "a,b" and "c", not three
  // names.
  return make_output_filter(text, text.find('|') != std::string::npos ? '|' : ',');
}

OutputFilter make_output_filter(const std::string& text, char separator) {
  OutputFilter filter;
  string::split_set(filter.names, text, separator);
  filter.build();
  return filter;
}

void filter_output_concepts(Blackboard& blackboard, const OutputFilter& filter) {
  if (filter.names.empty() || blackboard.document == nullptr) return;
  for_each_document_concept(*blackboard.document, [&filter](Concept* c) {
    // The flag is only ever cleared, so applying a second filter narrows the first one's result
    // and cannot bring a concept back.
    if (!filter.has(c->uri)) c->flags.reset(concept_flag::import);
  });
}

bool do_not_return(const Concept& c) {
  if (c.is_deleted()) return true;
  return !c.uri.empty() && (c.uri[0] == '$' || c.uri[0] == ':');
}

bool SetFilter::operator()(const Concept& c) const {
  if (do_not_return(c)) return true;
  // Without names nothing more is rejected; the test comes before has, which would otherwise
  // consult the matcher built from no names.
  if (filter.names.empty()) return false;
  return !filter.has(c.uri);
}

void Filter::process(Blackboard& blackboard) const {
  blackboard.json_buffer.clear();
  filter_output_concepts(blackboard, filter->filter);
}

std::string Filter::info() const { return string::join(filter->filter.names, "|"); }

std::set<std::string> create_all_filters(const std::vector<std::string>& names) {
  std::set<std::string> all;
  // Skips by position, not by value, so "conjecture" must remain first in rule_cluster. An empty
  // list yields just "unnamed".
  for (size_t i = 1; i < names.size(); ++i) all.insert(names[i]);
  all.insert(JOV_NS_UNNAMED);
  return all;
}

}  // namespace norvik
}  // namespace jov
