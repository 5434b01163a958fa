// What the candidate executor sees of a rule matcher: the position type over a sentence's
// annotations, the matches as capture lists, and the matcher operations. Both rule matchers
// (transducer walk, forward chain) implement it.
#pragma once

#include <boost/iterator/filter_iterator.hpp>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

class RuleInterface;

namespace matcher {

// Steps over concepts whose deleted flag is set; every other annotation is a position.
struct FilterDeletedConcepts {
  bool operator()(const Annotation* annotation) const {
    return annotation->kind != Annotation::kConcept ||
           !static_cast<const Concept*>(annotation)->is_deleted();
  }
};

// An iterator over a sentence's annotation list that holds its current annotation and the end;
// it dereferences to the annotation's pointer.
using Position = boost::iterators::filter_iterator<FilterDeletedConcepts, AnnotationIterator>;

// One match: (annotation, label) pairs in path order.
using MatchItems = std::vector<std::tuple<const Annotation*, unsigned>>;
using Matches = std::vector<MatchItems>;

// The first position at or after `from`, up to `end`.
inline Position make_position(AnnotationIterator from, AnnotationIterator end) {
  return Position(FilterDeletedConcepts(), from, end);
}

class StartTokens;

// One matcher serves one thread; each get_matcher call of a rule makes a new one.
class MatcherInterface {
 public:
  // Tries the one position `begin`; `at_start` requires the first token there.
  virtual void match_location(Position begin, Position end, bool at_start) = 0;
  // Tries every start position of [begin, end); results add to those already held.
  virtual void match(Position begin, Position end) = 0;
  // As match over a whole sentence's list [begin, end) whose tokens `starts` lists, with the
  // same results; a rule whose first labels are all token labels is tried only at the tokens
  // listed under them.
  virtual void match_starts(Position begin, Position end, const StartTokens& starts) {
    (void)starts;
    match(begin, end);
  }
  // The rule string table entry of a label; std::out_of_range outside the table.
  virtual const std::string& input_symbol(int label) const = 0;
  virtual Matches& matches() = 0;
  virtual void clear() = 0;
  // False only when match_location(at, end, true) is sure to find nothing and change nothing
  // (the rule's first step needs a token that `at` is not): a priority group need not try
  // the rule there.
  virtual bool may_start_at(const Annotation* at) const {
    (void)at;
    return true;
  }
  // Makes this matcher what `rule`'s get_matcher would make, keeping the storage it has grown
  // (an executor reuses one matcher for the rules of a sentence instead of making one per
  // rule). False, with the matcher unchanged, for a rule of another kind.
  virtual bool rebind(const RuleInterface* rule) {
    (void)rule;
    return false;
  }
  virtual ~MatcherInterface() = default;
};

}  // namespace matcher
}  // namespace norvik
}  // namespace jov
