// One link of a document's morphology chain: the lexicon lookup behind the document's lookup
// cache, and the running of a chain of such links.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core-tlex/lookup_interface.h"

namespace jov {
namespace tlex {
class TLex;
}  // namespace tlex
namespace norvik {
namespace core {

// Tells the links of one document apart in its lookup cache. Never reused within a process.
using LookupId = uint64_t;

// An id never given before in the process (links take theirs from here). Thread-safe.
LookupId next_lookup_id();

class LookupProxy;

// A link of a morphology chain. Links belong to one document: one thread at a time.
class ILookup {
 public:
  // This link as a proxy over the document's cache, or null (a call, where a cast cost more).
  virtual const LookupProxy* as_proxy() const { return nullptr; }
  // The readings of the word, through the document's cache.
  virtual std::vector<std::string> lookup(const std::string& word) const = 0;
  // The readings of the word; the cache is neither read nor filled.
  virtual std::vector<std::string> lookup_no_cache(const std::string& word) const = 0;
  virtual ~ILookup();

  // Appended to every reading the link returns.
  std::string additional_properties;
};

// Lookup results of one document. Entries are kept per link: two links never answer with each
// other's readings, however they read a word.
class ILookupCache {
 public:
  // The cached readings of text for the link, or null. Valid until the next add or clear.
  virtual const std::vector<std::string>* lookup(LookupId link, const std::string& text) const = 0;
  // Stores the readings; an existing entry of the link for the text is kept unchanged.
  virtual void add(LookupId link, const std::string& text,
                   const std::vector<std::string>& results) = 0;
  // True when the link is known to answer nothing for text. This default remembers nothing.
  virtual bool is_unanswered(LookupId /*link*/, const std::string& /*text*/) const {
    return false;
  }
  // Notes that the link answered nothing for text. This default forgets it at once.
  virtual void add_unanswered(LookupId /*link*/, const std::string& /*text*/) {}
  // Forgets answers and unanswered texts alike.
  virtual void clear() = 0;
  virtual ~ILookupCache();
};

// The link over a lexicon lookup. The document owns both the chain that owns the proxy and
// the cache, so the cache outlives it.
class LookupProxy : public ILookup {
 public:
  // `cache` (a document's lookup cache, not owned) may be null: the proxy then caches nothing.
  LookupProxy(std::shared_ptr<jov::tlex::LookupInterface> lookup, ILookupCache* cache);

  // A copy of the cached readings of the word when there are any, nothing when the cache knows
  // the word unanswered; otherwise the lexicon's readings with the suffix appended, stored in
  // the cache (an empty answer as unanswered).
  std::vector<std::string> lookup(const std::string& word) const override;
  // The lexicon's readings with the suffix appended. A plain lexicon's or a guesser's come
  // from what the thread has kept of its answers, in this document or an earlier one.
  std::vector<std::string> lookup_no_cache(const std::string& word) const override;

  const LookupProxy* as_proxy() const override { return this; }

  LookupId id() const { return id_; }
  ILookupCache* cache() const { return cache_; }
  // Names what the link answers when its answers are kept across documents (a plain lexicon's
  // or a guesser's): the same id for every link over the same networks, converter and suffix
  // on this thread, never for other answers in the process, so a thread may keep the link's
  // answers under it from one document to the next. 0 for other lookups.
  LookupId kept_id() const;
  const std::shared_ptr<jov::tlex::LookupInterface>& lexicon() const { return lookup_; }

 private:
  std::shared_ptr<jov::tlex::LookupInterface> lookup_;
  // What lookup_'s answers depend on besides the word, when it is a plain lexicon lookup or a
  // guesser's: its answers are then kept across documents.
  struct Sources {
    bool kept = false;
    std::shared_ptr<jov::tlex::TLex> guesser;
    std::shared_ptr<jov::tlex::TLex> lexicon;
    jov::tlex::ConverterPtr converter;
  };
  Sources sources_;
  ILookupCache* cache_;
  LookupId id_;
  // kept_id's answer, and the suffix it was found for (the suffix is a public member).
  mutable LookupId kept_id_ = 0;
  mutable std::string kept_suffix_;
};

using LookupChain = std::vector<std::shared_ptr<ILookup>>;

// The first non-empty answer of the links in chain order (later links are not asked); empty
// when no link answers or the chain is empty.
std::vector<std::string> lookup_chain(const LookupChain& chain, const std::string& word);
// The same through lookup_no_cache.
std::vector<std::string> lookup_chain_no_cache(const LookupChain& chain, const std::string& word);

}  // namespace core
}  // namespace norvik
}  // namespace jov
