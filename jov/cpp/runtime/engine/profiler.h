// The rule profiler of a document: how often and how long each rule (or other timed unit)
// ran, which concepts each rule made, and which different rules made the same concept over
// the same text, reported as JSON.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/document/profiler_interface.h"
#include "util/regex.h"

namespace jov {
namespace norvik {
namespace profiler {

// One rule that made a concept: the concept's "_rule" value.
struct HitRuleInfo {
  std::string rule;
  bool operator<(const HitRuleInfo& other) const { return rule < other.rule; }
};

struct Hit {
  uint64_t cnt = 0;
  // Concept text -> the distinct rules that made a concept over it.
  std::map<std::string, std::set<HitRuleInfo>> texts;
};

// One timed name.
struct Info {
  std::string id;
  int64_t start = 0;   // monotonic clock at the last start, in nanoseconds
  double nanosec = 0;  // accumulated run time
  int32_t triggered = 0;
  std::map<std::string, Hit> hits;  // concept uri -> count of concepts made
};

struct ParseRuleIDType {
  std::string filename;
  int64_t line = 0;
  std::string name;
};

// "rule_...$MCF:<file id>__l<line>_<name>" and "<text>:<line>".
extern const jov::Regex rule_filename_pattern;
extern const jov::Regex filename_pattern;

// One document's profiler: one thread at a time.
class Profiler : public ProfilerInterface {
 public:
  // Merges the rule source map of the domain's incremental cache (read_rule_file_map of its
  // database file: read-only, a missing cache adds nothing) into uniq_id_2_filename_map: keys
  // already present keep their value. A cache that cannot be read throws the store's error.
  void init(DomainInterface* domain, const RuleCollectionBase& collection) override;
  // The rest of init: a new Info for each identifier that has none, in the order given.
  void add_rules(const std::vector<std::string>& ids);
  void read_file_map(const DomainInterface& domain);

  // Counts a start of a known name; the first start of an unknown name only registers it.
  void start(const std::string& name) override;
  // Adds the time since the name's start; nothing for an unknown name.
  void stop(const std::string& name) override;
  // Records the concept (ignored when its uri begins with '$').
  void hit(const std::string& rule, const Concept* c) override;
  // Rebuilds report_text from the current state and returns it. Throws std::runtime_error
  // "Exception: profiler: report <reason>" (a line that is not a number: "stol"; invalid UTF-8
  // in a name or text), leaving the previous text in place.
  const std::string& report() const override;
  // Forgets every timed name; concept records and the file map stay.
  void clear() override;

  // The file (through the file map), line and name of a rule identifier; the whole identifier
  // and line 0 when it does not match rule_filename_pattern. Throws std::invalid_argument or
  // std::out_of_range ("stol") for a line that is not a number.
  ParseRuleIDType parse_rule_id(const std::string& id) const;
  // The file and line of "<file id>:<line>" when the file id is in the map; else the text
  // itself with line 0. Throws as parse_rule_id.
  ParseRuleIDType resolve_filename(const std::string& text) const;

  std::map<std::string, Info> rules;
  std::map<std::string, Hit> concepts;
  std::map<std::string, std::string> uniq_id_2_filename_map;
  mutable std::string report_text;
};

// A new Profiler; the factory the engine's analyzer gives its documents.
std::shared_ptr<ProfilerInterface> make_profiler();

}  // namespace profiler
}  // namespace norvik
}  // namespace jov
