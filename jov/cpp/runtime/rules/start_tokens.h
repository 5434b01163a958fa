// The tokens of a sentence by the ids they carry, so that a rule's walk starts only where its
// first label occurs instead of at every position of the sentence.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "format/domain_file.h"
#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {
namespace matcher {

// The key a token id is listed under: the id with the token mark, as the matchers test a
// rule's first labels.
constexpr std::uint32_t start_key(std::uint32_t token_id) {
  return token_id | domain_file::label::kToken;
}

// Whether a first label can be met by a concept (its concept-id or concept-begin mark is set,
// which the matchers' tests of a concept always set): a walk of such a rule must look at the
// concepts too, which are inserted while the sentence is matched and so are not listed here.
constexpr bool starts_on_concepts(std::uint32_t label) {
  return (label & domain_file::label::kConcept) != 0;
}

// Made once a pass over a sentence's list. While a sentence is matched its tokens keep their
// places and may lose ids (a rewrite clears them) but gain none, so the tokens listed under a
// key are every token that can still carry it: the matchers test each one again. Not
// thread-safe (one per executor).
class StartTokens {
 public:
  // Lists the tokens of [begin, end) (other annotations are left out).
  void assign(AnnotationIterator begin, AnnotationIterator end);
  void clear();

  // The tokens listed under any of `keys`, in sentence order, each once. The vector is this
  // object's, valid until the next call.
  const std::vector<Token*>& tokens_of(const std::vector<std::uint32_t>& keys) const;

  std::size_t token_count() const { return tokens_.size(); }

 private:
  std::vector<Token*> tokens_;                                    // sentence order
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries_;  // (key, place), sorted
  mutable std::vector<std::uint32_t> places_;
  mutable std::vector<Token*> found_;
};

}  // namespace matcher
}  // namespace norvik
}  // namespace jov
