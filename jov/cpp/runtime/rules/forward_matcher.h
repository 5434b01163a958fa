// The forward rule matcher: one pass over the arc list of a rule compiled as a single chain,
// per start position, without search; the collector of that list and the label kind names.
// Brings in OpenFst: include it only where rule matchers are made or tested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include <fst/arc.h>

#include "core-tlex/index_walk.h"
#include "core-tlex/visitor.h"
#include "runtime/rules/matcher_checks.h"
#include "runtime/rules/matcher_interface.h"
#include "runtime/rules/rule_facade.h"

namespace jov {
namespace norvik {
namespace matcher {
namespace forward {

// Fills a ForwardData from a rule transducer's arcs (collect_states runs it): every arc goes
// to `all`, all but attribute and capture arcs to `matched`. Thread-compatible.
class CollectorData : public jov::tlex::Visitor {
 public:
  CollectorData(const fst::StdVectorFst& network, ForwardData& out)
      : Visitor(network), data(out) {}

  using Visitor::visit;
  void visit(const int& state, const fst::StdArc& arc) override;

  ForwardData& data;
};

// Writes the name of a label kind ("TK", "CNCPT", ...); any other value as "NEED MAPPING:x"
// and the value in hexadecimal, leaving the stream in hexadecimal mode.
void print_type_string(std::ostream& out, std::uint32_t kind);

using Stack = jov::tlex::PathStack<Position, unsigned>;

// Matches one forward rule. Holds pointers into its facade, which must outlive it. A matcher
// serves one thread; its attribute pattern cache is its own.
class Matcher : public MatcherInterface {
 public:
  explicit Matcher(const RuleFacade& facade);

  void match_location(Position begin, Position end, bool at_start) override;
  void match(Position begin, Position end) override;
  void match_starts(Position begin, Position end, const StartTokens& starts) override;
  const std::string& input_symbol(int label) const override;
  Matches& matches() override { return results; }
  void clear() override;
  bool rebind(const RuleInterface* rule) override;
  bool may_start_at(const Annotation* at) const override { return rule->may_start_at(at); }

  // Tests record `index` against the input; true to go on with the next record, false to end
  // the attempt. A shortest-match record consumes the record after it and moves `index` on.
  bool check_idx(std::size_t& index, const State& record,
                 jov::tlex::InputState<Position>& input);

 private:
  // One attempt: the records in order from the input's current position.
  void walk(jov::tlex::InputState<Position>& input);
  // An attempt at `position`; false when it reached the result cap.
  bool attempt(const Position& position, const Position& end);
  // Appends the match the stack and the final label make; ends the attempt at the cap.
  void collect_results(std::uint32_t label, const Position& position);
  // Empties results, keeping its lists' storage in spare_results.
  void drop_results();
  bool is_valid_start(const Annotation* annotation) const;
  bool token_step(const State& record, jov::tlex::InputState<Position>& input, bool any);
  bool concept_step(const State& record, jov::tlex::InputState<Position>& input);
  bool shortest_match_step(std::size_t& index, jov::tlex::InputState<Position>& input);

  const jov::tlex::SymbolTable* input_labels;
  const std::vector<bool>* final_states;  // the facade's
  Stack stack;  // the path taken by the attempt, for the captures
  const RuleFacade* rule;
  Matches results;
  // Match lists emptied by clear or rebind, kept with their storage for the next matches.
  std::vector<MatchItems> spare_results;
  bool at_start = true;
  const State* records;
  std::size_t record_count;
  const Concept* current_concept = nullptr;
  RegexCache patterns;
  bool capped = false;  // the current attempt reached the result cap
};

// A new Matcher for `rule`, which must be a forward rule facade that outlives the matcher.
std::shared_ptr<MatcherInterface> make_matcher(const RuleInterface* rule);

}  // namespace forward
}  // namespace matcher
}  // namespace norvik
}  // namespace jov
