// Lookup proxies and chain queries.
#include "runtime/language/core/lookup_proxy.h"

#include <atomic>

namespace jov {
namespace norvik {
namespace core {
namespace {

LookupId next_lookup_id() {
  static std::atomic<LookupId> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

ILookup::~ILookup() = default;
ILookupCache::~ILookupCache() = default;

LookupProxy::LookupProxy(std::shared_ptr<jov::tlex::LookupInterface> lookup,
                         ILookupCache* cache)
    : lookup_(std::move(lookup)), cache_(cache), id_(next_lookup_id()) {}

std::vector<std::string> LookupProxy::lookup(const std::string& word) const {
  ILookupCache* cache = cache_;
  if (cache != nullptr) {
    if (const std::vector<std::string>* cached = cache->lookup(id_, word)) return *cached;
    if (cache->is_unanswered(id_, word)) return {};
  }
  std::vector<std::string> results = lookup_no_cache(word);
  if (cache != nullptr) {
    if (results.empty()) {
      cache->add_unanswered(id_, word);
    } else {
      cache->add(id_, word, results);
    }
  }
  return results;
}

std::vector<std::string> LookupProxy::lookup_no_cache(const std::string& word) const {
  std::vector<std::string> results = lookup_->up(word);
  if (!additional_properties.empty()) {
    for (std::string& reading : results) reading += additional_properties;
  }
  return results;
}

namespace {

template <class Ask>
std::vector<std::string> first_answer(const LookupChain& chain, Ask ask) {
  for (const std::shared_ptr<ILookup>& link : chain) {
    std::vector<std::string> results = ask(*link);
    if (!results.empty()) return results;
  }
  return {};
}

}  // namespace

std::vector<std::string> lookup_chain(const LookupChain& chain, const std::string& word) {
  return first_answer(chain, [&](const ILookup& link) { return link.lookup(word); });
}

std::vector<std::string> lookup_chain_no_cache(const LookupChain& chain,
                                               const std::string& word) {
  return first_answer(chain, [&](const ILookup& link) { return link.lookup_no_cache(word); });
}

}  // namespace core
}  // namespace norvik
}  // namespace jov
