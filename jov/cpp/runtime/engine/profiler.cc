// The rule profiler: timing, hit counts and the JSON report.
#include "runtime/engine/profiler.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "format/domain_cache.h"
#include "runtime/document/annotation.h"
#include "runtime/document/domain_interface.h"
#include "runtime/document/text_streams.h"

namespace jov {
namespace norvik {
namespace profiler {

// The first group stops at the first "__l" and the second at the next underscore, while the last
// takes the rest, so a name may hold underscores: "rule_a$MCF:f1__l12_my_rule" gives "f1", "12"
// and "my_rule".
const jov::Regex rule_filename_pattern(R"(rule_.*?\$MCF:(.*?)__l(.*?)_(.*))", false);
// The first group is greedy and runs to the last colon, so "a:b:7" splits into "a:b" and "7".
const jov::Regex filename_pattern("(.*):(.*)", false);

namespace {

// Monotonic, so a step of the wall clock cannot make a run negative.
int64_t now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void Profiler::init(DomainInterface* domain, const RuleCollectionBase&) {
  if (domain != nullptr) read_file_map(*domain);
  // The collection's rule identifiers go through add_rules once the rule layer's collections
  // exist; until then rules are registered by their first start or hit.
}

void Profiler::read_file_map(const DomainInterface& domain) {
  const auto files = compiler::read_rule_file_map(domain.get_sqlite_filename());
  uniq_id_2_filename_map.insert(files.begin(), files.end());
}

void Profiler::add_rules(const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    // The check comes first so that an entry which already holds times and hits is left as it is.
    if (rules.count(id) == 0) rules[id].id = id;
  }
}

void Profiler::start(const std::string& name) {
  auto it = rules.find(name);
  if (it == rules.end()) {
    // Three starts of an unknown name leave triggered at 2, because this branch does not count. A
    // name already entered by add_rules or hit takes the path below and reaches 3.
    Info& info = rules[name];
    info.id = name;
    info.start = now();
    return;
  }
  ++it->second.triggered;
  it->second.start = now();
}

void Profiler::stop(const std::string& name) {
  auto it = rules.find(name);
  if (it == rules.end()) return;
  // The start value is not reset here, so calls must come in start/stop pairs: a start at 100 and
  // a stop at 150 add 50. There is one start value per name, so a nested start of the same name
  // replaces the outer one.
  it->second.nanosec += static_cast<double>(now() - it->second.start);
}

void Profiler::hit(const std::string& rule, const Concept* c) {
  if (c == nullptr || (!c->uri.empty() && c->uri[0] == '$')) return;
  auto it = rules.find(rule);
  if (it == rules.end()) {
    // A rule can be hit without having been timed; it then gets an entry with zero time.
    it = rules.emplace(rule, Info()).first;
    it->second.id = rule;
  }
  ++it->second.hits[c->uri].cnt;

  const std::string text = get_annotation_string(AnnotationIterator(const_cast<Concept*>(c)),
                                                 AnnotationIterator(c->end_annotation));
  // Concepts are grouped by uri and then by the text they cover, so two rules that made the same
  // concept over the same words end up in one set.
  std::set<HitRuleInfo>& producers = concepts[c->uri].texts[text];
  auto add = [&producers](const Attributes& set) {
    for (const AttributePair& pair : set) {
      if (pair.first == "_rule") producers.insert(HitRuleInfo{to_string(pair.second)});
    }
  };
  // The producers come from the concept's "_rule" attributes, not from the rule argument. Both
  // attribute sets are searched, and the set drops a rule that appears in both.
  add(c->attributes.own);
  if (c->attributes.shared) add(*c->attributes.shared);
}

// A report made after this has an empty "files" object but still lists the matches, which are
// built from concepts.
void Profiler::clear() { rules.clear(); }

ParseRuleIDType Profiler::parse_rule_id(const std::string& id) const {
  ParseRuleIDType parsed;
  jov::SMatch match;
  if (!rule_filename_pattern.regex_search(id, match)) {
    parsed.filename = id;
    return parsed;
  }
  // A file id that the map lacks is itself used as the file name, and the line and name are still
  // taken from the identifier.
  auto file = uniq_id_2_filename_map.find(match[1].str);
  parsed.filename = file != uniq_id_2_filename_map.end() ? file->second : match[1].str;
  parsed.line = std::stol(match[2].str);
  parsed.name = match[3].str;
  return parsed;
}

ParseRuleIDType Profiler::resolve_filename(const std::string& text) const {
  ParseRuleIDType parsed;
  jov::SMatch match;
  if (filename_pattern.regex_search(text, match)) {
    auto file = uniq_id_2_filename_map.find(match[1].str);
    // The line is converted only for a mapped file id, so ordinary text with a colon in it falls
    // through to the end instead of raising a number error.
    if (file != uniq_id_2_filename_map.end()) {
      parsed.filename = file->second;
      parsed.line = std::stol(match[2].str);
      return parsed;
    }
  }
  parsed.filename = text;
  return parsed;
}

const std::string& Profiler::report() const {
  try {
    std::vector<const Info*> timed;
    timed.reserve(rules.size());
    for (const auto& entry : rules) timed.push_back(&entry.second);
    // Ascending by time. The order shows within each file's "locations" array, since the JSON
    // object keeps its file names sorted by key.
    std::sort(timed.begin(), timed.end(),
              [](const Info* a, const Info* b) { return a->nanosec < b->nanosec; });

    nlohmann::json value;
    nlohmann::json& rule_part = value["profile"]["rules"];
    // Set up front so that a report without rules prints an empty object rather than null.
    rule_part["files"] = nlohmann::json::object();
    rule_part["description"] =
        "timing/counts of the different rules,lexicons,api calls,anaphora and conjecture.";
    nlohmann::json& files = rule_part["files"];
    for (const Info* info : timed) {
      const ParseRuleIDType parsed = parse_rule_id(info->id);
      nlohmann::json& file = files[parsed.filename];
      if (!file.contains("locations")) file["locations"] = nlohmann::json::array();
      nlohmann::json hits = nlohmann::json::object();
      for (const auto& [uri, hit] : info->hits) hits[uri]["cnt"] = hit.cnt;
      file["locations"].push_back({{"line", static_cast<uint64_t>(parsed.line)},
                                   {"triggered", info->triggered},
                                   {"nanosec", info->nanosec},
                                   {"hits", std::move(hits)}});
    }

    nlohmann::json& matches = value["profile"]["matches"];
    matches["concept"] = nlohmann::json::object();
    matches["description"] = "results of rules that matches the same data.";
    for (const auto& [uri, hit] : concepts) {
      for (const auto& [text, producers] : hit.texts) {
        // A text made by a single rule is no overlap and is left out.
        if (producers.size() < 2) continue;
        nlohmann::json list = nlohmann::json::array();
        for (const HitRuleInfo& producer : producers) {
          const ParseRuleIDType where = resolve_filename(producer.rule);
          list.push_back({{"file", where.filename}, {"line", static_cast<uint64_t>(where.line)}});
        }
        matches["concept"][uri][text]["rules"] = std::move(list);
      }
    }
    // dump() throws on invalid UTF-8, so the text is built in a local first and report_text
    // changes only once that has succeeded. The caller gets a reference to the member, which the
    // next report overwrites.
    std::string text = value.dump();
    report_text = std::move(text);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Exception: profiler: report ") + e.what());
  }
  return report_text;
}

std::shared_ptr<ProfilerInterface> make_profiler() { return std::make_shared<Profiler>(); }

}  // namespace profiler
}  // namespace norvik
}  // namespace jov
