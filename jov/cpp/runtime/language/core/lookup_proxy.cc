// Lookup proxies and chain queries.
#include "runtime/language/core/lookup_proxy.h"

#include <atomic>
#include <typeinfo>
#include <unordered_map>

#include "core-tlex/word_lookup.h"

namespace jov {
namespace norvik {
namespace core {
namespace {

LookupId next_lookup_id() {
  static std::atomic<LookupId> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The answers of plain lexicons, kept by each thread from one document to the next: a word
// reads the same in every document, and a language's documents meet mostly the same words.
// A thread keeps the lexicons it used last and a bounded number of short words.
class KeptAnswers {
 public:
  std::vector<std::string> up(tlex::WordLookup& lookup, const std::string& word) {
    if (word.size() > kLongestWord) return lookup.up(word);
    Lexicon& lexicon = lexicon_of(lookup);
    const auto found = lexicon.answers.find(word);
    if (found != lexicon.answers.end()) return found->second;
    std::vector<std::string> results = lookup.up(word);
    if (words_ < kMostWords) {
      lexicon.answers.emplace(word, results);
      ++words_;
    }
    return results;
  }

 private:
  static constexpr std::size_t kLexicons = 8;
  static constexpr std::size_t kMostWords = std::size_t{1} << 17;
  static constexpr std::size_t kLongestWord = 64;
  struct Lexicon {
    // Held, so that no other lexicon or converter can come to the same address.
    tlex::TLexPtr tlex;
    tlex::ConverterPtr converter;
    std::unordered_map<std::string, std::vector<std::string>> answers;
  };

  Lexicon& lexicon_of(const tlex::WordLookup& lookup) {
    for (const std::unique_ptr<Lexicon>& lexicon : lexicons_) {
      if (lexicon->tlex == lookup.tlex() && lexicon->converter == lookup.converter()) {
        return *lexicon;
      }
    }
    if (lexicons_.size() == kLexicons) {
      words_ -= lexicons_.front()->answers.size();
      lexicons_.erase(lexicons_.begin());
    }
    lexicons_.push_back(std::make_unique<Lexicon>(Lexicon{lookup.tlex(), lookup.converter(), {}}));
    return *lexicons_.back();
  }

  std::vector<std::unique_ptr<Lexicon>> lexicons_;
  std::size_t words_ = 0;
};

KeptAnswers& kept_answers() {
  thread_local KeptAnswers kept;
  return kept;
}

// The lookup when it is a plain lexicon lookup and nothing else, whose answer depends on its
// lexicon, its converter and the word alone.
tlex::WordLookup* plain_lookup(const std::shared_ptr<jov::tlex::LookupInterface>& lookup) {
  if (lookup == nullptr || typeid(*lookup) != typeid(tlex::WordLookup)) return nullptr;
  return static_cast<tlex::WordLookup*>(lookup.get());
}

}  // namespace

ILookup::~ILookup() = default;
ILookupCache::~ILookupCache() = default;

LookupProxy::LookupProxy(std::shared_ptr<jov::tlex::LookupInterface> lookup,
                         ILookupCache* cache)
    : lookup_(std::move(lookup)), plain_(plain_lookup(lookup_)), cache_(cache),
      id_(next_lookup_id()) {}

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
  std::vector<std::string> results =
      plain_ != nullptr ? kept_answers().up(*plain_, word) : lookup_->up(word);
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
