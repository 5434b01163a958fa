// Output filters: the concept-name patterns that decide which concepts a result returns, the
// filter handle of the exported interface and the rule namespace names.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/object.h"
#include "runtime/document/value_filter.h"
#include "util/export.h"

namespace jov {
namespace norvik {

class Blackboard;
class Concept;

// Concept-name patterns in byte order, compiled by build() into one whole-uri alternation.
// Copies share the compiled matcher. Read-only after build(): safe to share between threads.
class OutputFilter {
 public:
  using const_iterator = std::set<std::string>::const_iterator;

  // Inserts a name; the matcher is left alone until build() runs again.
  void add(const std::string& name) { names.insert(name); }
  // Compiles the names; throws the regex error for a name that is not a valid pattern.
  void build();
  // True when build() never ran; else whether the matcher passes the whole text.
  bool has(const std::string& text) const;

  const_iterator begin() const { return names.begin(); }
  const_iterator end() const { return names.end(); }

  std::set<std::string> names;
  std::shared_ptr<BaseFilter> matcher;
  // The names as build() saw them when each is a plain word, which the alternation passes
  // exactly when the text is one of them; null otherwise. Shared by copies, as the matcher.
  std::shared_ptr<const std::set<std::string>> words;
};

// Splits the text at '|' when it has one, else at ',' (adjacent separators count once, parts
// are not trimmed), and builds. Throws as build().
OutputFilter make_output_filter(const std::string& text);
// Splits the text at `separator` only, likewise, and builds.
OutputFilter make_output_filter(const std::string& text, char separator);

// Clears "import" on the document's concepts whose uri the filter does not pass; nothing
// changes when the filter has no names. Deleted concepts inside sentences are skipped.
void filter_output_concepts(Blackboard& blackboard, const OutputFilter& filter);

// True for a deleted concept and for a uri that begins with '$' or ':'.
bool do_not_return(const Concept& c);

// A concept predicate: true means the concept is not returned.
class FilterConceptInterface {
 public:
  virtual bool operator()(const Concept& c) const = 0;
  virtual ~FilterConceptInterface() = default;
};

class SetFilter : public FilterConceptInterface {
 public:
  explicit SetFilter(const OutputFilter& f) : filter(f) {}
  bool has(const std::string& text) const { return filter.has(text); }
  // do_not_return, else (with names) whether the filter rejects the uri.
  bool operator()(const Concept& c) const override;

  OutputFilter filter;
};

// The filter handle of the exported interface.
class Filter : public jov::api::Object {
 public:
  // Throws as make_output_filter.
  explicit Filter(const std::string& text)
      : filter(std::make_shared<SetFilter>(make_output_filter(text))) {}

  // Empties the document's JSON buffer, then clears "import" on the concepts filtered out.
  void process(Blackboard& blackboard) const;
  // The names joined with "|" (plain text); "" without names.
  std::string info() const;

  std::shared_ptr<SetFilter> filter;
};

// Every name but the first, plus "unnamed".
std::set<std::string> create_all_filters(const std::vector<std::string>& names);

extern const char JOV_NS_CONJECTURE[];
extern const char JOV_NS_GRAMMAR[];
extern const char JOV_NS_ENTITIES[];
extern const char JOV_NS_INSTANCES[];
extern const char JOV_NS_ANAPHORA[];
extern const char JOV_NS_UNKNOWN_THINGS[];
extern const char JOV_NS_UNNAMED[];

// The rule collections of a domain, in the order they are built.
NORVIK_EXPORT extern const std::vector<std::string> rule_cluster;
// create_all_filters of rule_cluster: the collections run after conjecture.
NORVIK_EXPORT extern const std::set<std::string> all_namespace_except_conjecture;

}  // namespace norvik
}  // namespace jov
