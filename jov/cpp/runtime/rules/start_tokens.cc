// The tokens of a sentence by their ids.
#include "runtime/rules/start_tokens.h"

#include <algorithm>

namespace jov {
namespace norvik {
namespace matcher {

void StartTokens::clear() {
  tokens_.clear();
  entries_.clear();
}

void StartTokens::assign(AnnotationIterator begin, AnnotationIterator end) {
  clear();
  for (AnnotationIterator at = begin; at != end; ++at) {
    Annotation* a = at.get();
    if (a->kind != Annotation::kToken) continue;
    auto* token = static_cast<Token*>(a);
    const auto place = static_cast<std::uint32_t>(tokens_.size());
    tokens_.push_back(token);
    for (const std::uint32_t id : token->ids) entries_.emplace_back(start_key(id), place);
  }
  std::sort(entries_.begin(), entries_.end());
  // A token may carry an id twice (its ids keep duplicates).
  entries_.erase(std::unique(entries_.begin(), entries_.end()), entries_.end());
}

const std::vector<Token*>& StartTokens::tokens_of(const std::vector<std::uint32_t>& keys) const {
  found_.clear();
  // One key, as most rules have: its places come ascending, each once.
  if (keys.size() == 1) {
    auto at = std::lower_bound(entries_.begin(), entries_.end(),
                               std::pair<std::uint32_t, std::uint32_t>(keys.front(), 0));
    for (; at != entries_.end() && at->first == keys.front(); ++at) {
      found_.push_back(tokens_[at->second]);
    }
    return found_;
  }
  places_.clear();
  for (const std::uint32_t key : keys) {
    auto at = std::lower_bound(entries_.begin(), entries_.end(),
                               std::pair<std::uint32_t, std::uint32_t>(key, 0));
    for (; at != entries_.end() && at->first == key; ++at) places_.push_back(at->second);
  }
  // One key's places come ascending; several keys' need merging.
  if (keys.size() > 1) {
    std::sort(places_.begin(), places_.end());
    places_.erase(std::unique(places_.begin(), places_.end()), places_.end());
  }
  for (const std::uint32_t place : places_) found_.push_back(tokens_[place]);
  return found_;
}

}  // namespace matcher
}  // namespace norvik
}  // namespace jov
