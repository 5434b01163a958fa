// The lexicon lookup results of one document, kept per chain link so that two links never
// answer with each other's readings.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/language/core/lookup_proxy.h"

namespace jov {
namespace norvik {

// Belongs to one document: not thread-safe.
class LookupCache : public core::ILookupCache {
 public:
  const std::vector<std::string>* lookup(core::LookupId link,
                                         const std::string& text) const override;
  void add(core::LookupId link, const std::string& text,
           const std::vector<std::string>& results) override;
  void clear() override { entries_.clear(); }

 private:
  // Texts compared byte for byte.
  std::unordered_map<core::LookupId, std::unordered_map<std::string, std::vector<std::string>>>
      entries_;
};

}  // namespace norvik
}  // namespace jov
