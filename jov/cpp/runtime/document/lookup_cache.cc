// The per-document lookup cache.
#include "runtime/document/lookup_cache.h"

namespace jov {
namespace norvik {

const std::vector<std::string>* LookupCache::lookup(core::LookupId link,
                                                    const std::string& text) const {
  auto per_link = entries_.find(link);
  if (per_link == entries_.end()) return nullptr;
  auto it = per_link->second.find(text);
  return it == per_link->second.end() ? nullptr : &it->second;
}

void LookupCache::add(core::LookupId link, const std::string& text,
                      const std::vector<std::string>& results) {
  entries_[link].emplace(text, results);
}

bool LookupCache::is_unanswered(core::LookupId link, const std::string& text) const {
  auto per_link = unanswered_.find(link);
  return per_link != unanswered_.end() && per_link->second.count(text) != 0;
}

void LookupCache::add_unanswered(core::LookupId link, const std::string& text) {
  if (remember_unanswered_) unanswered_[link].insert(text);
}

}  // namespace norvik
}  // namespace jov
