// Anaphora resolution: "nvk::anaphora" records its calls in the document's store; after an
// anaphora cluster, apply collects candidate referents in each anaphor's window, filters and
// scores them and adds a concept with the best referent's uri over the anaphor.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/document/rule_context.h"

namespace jov {
namespace norvik {

class Blackboard;
class Concept;

namespace anaphora {

struct CandidateInfo {
  Concept* anaphor = nullptr;
  Concept* candidate = nullptr;
  double relevancy = 0;
};

// The per-document store, kept by the blackboard.
struct Store {
  std::vector<CandidateInfo> candidates;
  std::vector<runtime::Context> calls;
};

// One uri of an "except" list and the span where it was last seen (-1 = not seen).
struct TresPassItem {
  int32_t begin = -1;
  int32_t end = -1;
  const std::string* name = nullptr;
};

struct TresPass {
  // An item already named: seen at (begin, end), the bounds widened. Otherwise a new unseen item.
  void add(const std::string& name, int32_t begin, int32_t end);

  std::vector<TresPassItem> items;
  int32_t lower = 2147483647;
  int32_t upper = -1;
};

// Recorded calls by their capture's begin offset.
struct SortReferents {
  bool operator()(const runtime::Context& a, const runtime::Context& b) const;
};
// Candidates by their anaphor's begin offset, then by relevancy, highest first.
struct SortCandidates {
  bool operator()(const CandidateInfo& a, const CandidateInfo& b) const;
};

// The function object of "nvk::anaphora": records the call; answers "return : true ".
struct Handler {
  std::string operator()(const runtime::Context& context) const;
};

// The document's store, made on first use.
Store* get_store(Blackboard& document);

// Resolves every recorded call, anaphor by anaphor. Throws jov::Exception "Anaphora attribute
// scope is not valid." for a scope without exactly one ':', std::stoi's errors for a bad number.
void apply(Blackboard* document);
// Resolves the candidates in the store: the best per anaphor gets a concept over the anaphor.
void apply_cluster(Blackboard* document);
// Adds the candidates of one call; false when its window is empty. Throws as apply.
bool mark_candidate(const runtime::Context& context);
// Whether the candidate has the anaphor's "required" values, and its "relevancy" score.
std::pair<bool, double> calculate_relevancy(Concept* anaphor, Concept* candidate);
// Removes candidates with an own attribute under a required key (of the first candidate's
// anaphor) whose value differs, letter case ignored.
void filter_invalid_required_attributes(std::vector<CandidateInfo>& candidates);
// Removes candidates whose "_ana" is "no_referent".
void filter_no_referent_attributes(std::vector<CandidateInfo>& candidates);
// Whether text starts with prefix, letters compared upper-cased.
bool compare_is(const std::string& prefix, const std::string& text);

}  // namespace anaphora
}  // namespace norvik
}  // namespace jov
