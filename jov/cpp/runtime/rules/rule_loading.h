// Reading a domain's rule rows into rule facades, namespace pass by namespace pass, and filing
// them into rule collections by namespace and priority group.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/rules/rule_facade.h"

struct sqlite3;

namespace jov {
namespace norvik {

using RuleCollections = std::vector<std::pair<const std::string, RuleCollectionBase>>;

// The namespace part of a rule identifier ("rule_<ns>_$MCF:..."); "" without that form.
std::string get_namespace(const std::string& id);
// The priority-group part ("...$GRUUID:<group>_..."); "" for a rule outside a group.
std::string get_priority_group(const std::string& id);

// The row reader of one pass: makes each rule not seen yet during this load.
struct push_rule_fst {
  bool operator()(const std::tuple<std::string, std::string>& row);

  std::shared_ptr<sqlite3> db;
  std::vector<std::shared_ptr<RuleInterface>>* rules;
  std::set<std::string>* seen;
};

// Opens a new collection at each change of namespace or priority group.
struct RuleDispatcher {
  RuleDispatcher(std::string pass_name, RuleCollections* target)
      : namespace_name(std::move(pass_name)), collections(target) {}
  void operator()(const std::shared_ptr<RuleInterface>& rule);

  std::string current = "invalid_namespace";
  std::string namespace_name;
  RuleCollections* collections;
};

// Flag bit of a domain: anaphora resolution enabled.
constexpr unsigned kAnaphoraEnabled = 1u << 1;
// Flag bit of a domain: instance stores enabled.
constexpr unsigned kInstancesEnabled = 1u << 0;

// Appends the rule collections of every namespace pass of `db` to `collections` and sets
// kAnaphoraEnabled in `flags` when the "anaphora" pass found rules. The row readers' errors
// pass through.
void load_rule_collections(const std::shared_ptr<sqlite3>& db, RuleCollections& collections,
                           unsigned& flags);

}  // namespace norvik
}  // namespace jov
