// Lookup proxies and chain queries.
#include "runtime/language/core/lookup_proxy.h"

#include <atomic>
#include <typeinfo>
#include <unordered_map>

#include "core-tlex/guesser_lookup.h"
#include "core-tlex/word_lookup.h"

namespace jov {
namespace norvik {
namespace core {
namespace {

LookupId next_lookup_id() {
  static std::atomic<LookupId> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The answers of plain lexicons and guessers, kept by each thread from one document to the
// next: a word reads the same in every document, and a language's documents meet mostly the
// same words. A thread keeps the lookups it used last and a bounded number of short words.
class KeptAnswers {
 public:
  template <typename Sources>
  std::vector<std::string> up(jov::tlex::LookupInterface& lookup, const Sources& sources,
                              const std::string& word) {
    if (word.size() > kLongestWord) return lookup.up(word);
    Answers& answers = answers_of(sources);
    const auto found = answers.words.find(word);
    if (found != answers.words.end()) return found->second;
    std::vector<std::string> results = lookup.up(word);
    if (words_ < kMostWords) {
      answers.words.emplace(word, results);
      ++words_;
    }
    return results;
  }

 private:
  static constexpr std::size_t kLookups = 8;
  static constexpr std::size_t kMostWords = std::size_t{1} << 17;
  static constexpr std::size_t kLongestWord = 64;
  struct Answers {
    // Held, so that no other network or converter can come to the same address.
    std::shared_ptr<jov::tlex::TLex> guesser;
    std::shared_ptr<jov::tlex::TLex> lexicon;
    jov::tlex::ConverterPtr converter;
    std::unordered_map<std::string, std::vector<std::string>> words;
  };

  template <typename Sources>
  Answers& answers_of(const Sources& sources) {
    for (const std::unique_ptr<Answers>& answers : kept_) {
      if (answers->guesser == sources.guesser && answers->lexicon == sources.lexicon &&
          answers->converter == sources.converter) {
        return *answers;
      }
    }
    if (kept_.size() == kLookups) {
      words_ -= kept_.front()->words.size();
      kept_.erase(kept_.begin());
    }
    kept_.push_back(std::make_unique<Answers>(
        Answers{sources.guesser, sources.lexicon, sources.converter, {}}));
    return *kept_.back();
  }

  std::vector<std::unique_ptr<Answers>> kept_;
  std::size_t words_ = 0;
};

KeptAnswers& kept_answers() {
  thread_local KeptAnswers kept;
  return kept;
}

}  // namespace

ILookup::~ILookup() = default;
ILookupCache::~ILookupCache() = default;

LookupProxy::LookupProxy(std::shared_ptr<jov::tlex::LookupInterface> lookup,
                         ILookupCache* cache)
    : lookup_(std::move(lookup)), cache_(cache), id_(next_lookup_id()) {
  // Only these exact kinds: their answers depend on their networks, converter and the word.
  if (lookup_ == nullptr) return;
  if (typeid(*lookup_) == typeid(tlex::WordLookup)) {
    const auto& plain = static_cast<const tlex::WordLookup&>(*lookup_);
    sources_ = Sources{true, nullptr, plain.tlex(), plain.converter()};
  } else if (typeid(*lookup_) == typeid(tlex::GuesserLookup)) {
    const auto& guesser = static_cast<const tlex::GuesserLookup&>(*lookup_);
    const tlex::WordLookup* lexicon = guesser.lexicon();
    sources_ = Sources{true, guesser.guesser(), lexicon != nullptr ? lexicon->tlex() : nullptr,
                       lexicon != nullptr ? lexicon->converter() : nullptr};
  }
}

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
      sources_.kept ? kept_answers().up(*lookup_, sources_, word) : lookup_->up(word);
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
