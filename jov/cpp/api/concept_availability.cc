// The concepts a build's domain and its dependencies provide, and the check of each rule's
// concept references against them.
#include <nlohmann/json.hpp>

#include "api/unit_tests.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/reporting.h"
#include "compiler/frontend/visitor.h"
#include "runtime/engine/domain/info_file.h"

namespace jov {
namespace compiler {
namespace {

namespace info = qel::domain::info;

// The strings of `object[key]`; nothing when the key is absent. A non-string element throws
// the JSON library's type error.
std::vector<std::string> strings_at(const nlohmann::json& object, const std::string& key) {
  // A null value gives no strings, and a lone string counts as a list of one, because the JSON
  // library iterates a scalar as a single element.
  std::vector<std::string> values;
  if (!object.is_object() || !object.contains(key)) return values;
  for (const nlohmann::json& element : object.at(key)) values.push_back(element.get<std::string>());
  return values;
}

}  // namespace

// "Sentence" is available even with no domains. One `visited` set serves the whole list, so a
// dependency shared by two domains adds its concepts once.
std::set<std::string> make_available_concept(const Blackboard& blackboard,
                                             const std::vector<qel::domain::Domain>& domains) {
  std::set<std::string> available{"Sentence"};
  std::set<std::string> visited;
  for (const qel::domain::Domain& domain : domains) {
    add_available(blackboard, domain, visited, available);
  }
  return available;
}

// Walks the dependencies depth first. If A needs B and B needs A, the second visit to A finds its
// name in `visited` and returns, which ends the cycle.
void add_available(const Blackboard& blackboard, const qel::domain::Domain& domain,
                   std::set<std::string>& visited, std::set<std::string>& available) {
  const char* text = domain.info();
  const nlohmann::json description = nlohmann::json::parse(text == nullptr ? "{}" : text);
  // `dom` and `dom_info` may refer to this object, so it has to live as long as they do.
  const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json& dom = description.contains(info::DOM) ? description.at(info::DOM) : empty;
  const nlohmann::json& dom_info =
      description.contains(info::DOM_INFO) ? description.at(info::DOM_INFO) : empty;
  // A description without a file name still counts once, under the empty name.
  const std::string name = dom.is_object() && dom.contains("dom_filename")
                               ? dom.at("dom_filename").get<std::string>()
                               : std::string();
  // The name is recorded before the recursion below; recording it afterwards would let a cycle
  // recurse without end.
  if (!visited.insert(name).second) return;
  for (const std::string& concept_ : strings_at(dom, info::CONCEPTS)) available.insert(concept_);
  for (const std::string& import : strings_at(dom_info, info::IMPORTS)) available.insert(import);
  for (const std::string& dependency : strings_at(dom_info, info::DEPENDENCIES)) {
    // Loading needs an engine. Without one, only the domain's own concepts and imports count.
    if (!blackboard.engine) continue;
    const qel::domain::Domain loaded(*blackboard.engine, dependency, qel::common::Options{});
    add_available(blackboard, loaded, visited, available);
  }
}

// The names are gathered into a set first, so a concept that a rule mentions twice is looked up
// once. Errors carry the line of the rule, not that of the reference.
void StatementDecorators::check_concpet_dependencies(const ast::node::Rule& rule) const {
  std::set<std::string> names;
  ast::Visitor<RuleConceptsVisitor>(RuleConceptsVisitor{names})(rule);
  for (const std::string& name : names) {
    if (available.count(name) != 0) continue;
    compiler_error(" Concept '" + name +
                       "' is not found in project or in the dependencies of the project or you "
                       "meant '" +
                       name + "' to be a literal or a stem.",
                   rule.line, 0, "", 2048);
  }
}

}  // namespace compiler
}  // namespace jov
