// Rule loading passes and the collection dispatcher.
#include "runtime/rules/rule_loading.h"

#include "core-tlex/transducer_store.h"
#include "format/domain_file_store.h"
#include "runtime/document/output_filter.h"
#include "util/regex.h"

namespace jov {
namespace norvik {

namespace {

// Requires exactly one capture group, since match holds the matched text plus one entry per group.
// No match yields an empty string, which callers take as "part absent".
std::string single_group(const Regex& expression, const std::string& text) {
  SMatch match;
  if (expression.regex_match(text, match) && match.size() == 2) return match[1].str;
  return "";
}

// Runs one pass over the rule rows of namespace `ns` (every namespace when empty), taken from
// `all` (every rule row, read once for all passes), and files what it found under `name`.
std::size_t run_pass(const std::shared_ptr<sqlite3>& db, const std::string& name,
                     const std::string& ns, const std::vector<domain_file::RowRecord>& all,
                     std::set<std::string>& seen, RuleCollections& collections) {
  RuleCollectionBase found(name, name, kPlainCollection);
  // The reader collects into a temporary collection and records each identifier in the set shared
  // by all passes; filing into the real collections happens afterwards.
  push_rule_fst reader{db, &found.rules, &seen};
  const std::string pattern = domain_file::rule_pattern(ns);
  for (const domain_file::RowRecord& row : all) {
    // A row claimed by an earlier pass is skipped before a rule is made from it, so the order of
    // the passes decides where a rule that fits several of them ends up.
    if (seen.count(row.row) != 0 || !domain_file::matches_like(pattern, row.row)) continue;
    reader(std::make_tuple(row.row, row.attributes));
  }
  // A new dispatcher for each pass starts with a placeholder key, so that this pass opens its own
  // collection instead of extending the last one of the pass before.
  RuleDispatcher dispatch(name, &collections);
  for (const auto& rule : found.rules) dispatch(rule);
  return found.rules.size();
}

}  // namespace

std::string get_namespace(const std::string& id) {
  static const Regex expression = nvk_regex(R"(rule_(.*)_\$MCF:.*)");
  return single_group(expression, id);
}

std::string get_priority_group(const std::string& id) {
  // The group runs up to the last underscore: "rule_x_$GRUUID:g7-2_15" gives "g7-2".
  static const Regex expression = nvk_regex(R"(rule_.*\$GRUUID:(.*)_.*)");
  return single_group(expression, id);
}

bool push_rule_fst::operator()(const std::tuple<std::string, std::string>& row) {
  const std::string& uri = std::get<0>(row);
  if (seen->count(uri) != 0) return true;
  rules->push_back(make_rule(db, uri, std::get<1>(row)));
  // Recorded after make_rule has returned, so an identifier whose rule could not be made is not
  // marked as seen.
  seen->insert(uri);
  return true;
}

void RuleDispatcher::operator()(const std::shared_ptr<RuleInterface>& rule) {
  const std::string& id = rule->id();
  const std::string ns = get_namespace(id);
  const std::string group = get_priority_group(id);
  std::string key = namespace_name + "_" + ns;
  // Cuts the group at its last '-', so "g7-1" and "g7-2" both give "g7" and share a collection.
  // Without a '-', rfind returns npos and the whole group is kept.
  if (!group.empty()) key += "_" + group.substr(0, group.rfind('-'));
  // Compares with the preceding rule's key only, so rules of one group must arrive next to each
  // other; a key that returns after another one opens a second collection.
  if (key != current) {
    if (!group.empty()) {
      collections->emplace_back(namespace_name,
                                RuleCollectionBase(namespace_name, key, kPriorityGroupCollection));
    } else {
      collections->emplace_back(namespace_name,
                                RuleCollectionBase(namespace_name, ns, kPlainCollection));
    }
    current = key;
  }
  collections->back().second.rules.push_back(rule);
}

void load_rule_collections(const std::shared_ptr<sqlite3>& db, RuleCollections& collections,
                           unsigned& flags) {
  std::set<std::string> seen;
  const std::vector<domain_file::RowRecord> all = domain_file::Reader(db).rule_rows("");
  for (const std::string& name : rule_cluster) {
    const std::size_t found = run_pass(db, name, name, all, seen, collections);
    // These two namespaces get an empty collection even when they have no rules, so that their
    // place in the sequence exists.
    if (found == 0 && (name == JOV_NS_INSTANCES || name == JOV_NS_UNKNOWN_THINGS)) {
      collections.emplace_back(name, RuleCollectionBase(name, name, kPlainCollection));
    }
    if (collections.empty()) continue;
    RuleCollectionBase& last = collections.back().second;
    last.last_of_namespace = true;
    if (name == JOV_NS_ANAPHORA && !last.rules.empty()) flags |= kAnaphoraEnabled;
  }
  // Has to come last: its empty namespace takes every rule not yet seen and would otherwise claim
  // rows that belong to a named pass.
  run_pass(db, JOV_NS_UNNAMED, "", all, seen, collections);
  if (!collections.empty()) collections.back().second.last_of_namespace = true;
  // Waits until every pass has filed its rules, because the dispatcher appends to collections one
  // rule at a time.
  for (auto& [name, collection] : collections) collection.index_rules();
}

}  // namespace norvik
}  // namespace jov
