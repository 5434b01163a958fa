// The lexicon lookup results of one document, kept per chain link so that two links never
// answer with each other's readings.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/language/core/lookup_proxy.h"

namespace jov {
namespace norvik {

// Belongs to one document: not thread-safe.
//
// Unknown words are asked at every occurrence otherwise, up to a query per chain link each, so
// the cache also remembers which link answered nothing for which text. The lexicons do not
// change while a document lives, so the answers stay exactly what asking again would give.
class LookupCache : public core::ILookupCache {
 public:
  const std::vector<std::string>* lookup(core::LookupId link,
                                         const std::string& text) const override;
  void add(core::LookupId link, const std::string& text,
           const std::vector<std::string>& results) override;
  bool is_unanswered(core::LookupId link, const std::string& text) const override;
  void add_unanswered(core::LookupId link, const std::string& text) override;
  void clear() override {
    entries_.clear();
    unanswered_.clear();
  }

  // On by default; off, unanswered texts are forgotten and asked again every time (the
  // benchmarks compare both).
  void set_remember_unanswered(bool on) {
    remember_unanswered_ = on;
    if (!on) unanswered_.clear();
  }

 private:
  // Texts compared byte for byte.
  std::unordered_map<core::LookupId, std::unordered_map<std::string, std::vector<std::string>>>
      entries_;
  std::unordered_map<core::LookupId, std::unordered_set<std::string>> unanswered_;
  bool remember_unanswered_ = true;
};

}  // namespace norvik
}  // namespace jov
