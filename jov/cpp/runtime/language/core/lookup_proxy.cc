// Lookup proxies and chain queries.
#include "runtime/language/core/lookup_proxy.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string_view>
#include <typeinfo>

#include <utf8.h>

#include "core-tlex/guesser_lookup.h"
#include "core-tlex/large_table.h"
#include "core-tlex/word_lookup.h"

namespace jov {
namespace norvik {
namespace core {
namespace {


void append_suffix(const std::string& suffix, std::vector<std::string>& readings) {
  if (suffix.empty()) return;
  for (std::string& reading : readings) reading += suffix;
}

// Words and their answers packed one after the other in one buffer, found through an
// open-addressing table of hashes: keeping the answers of a word met for the first time costs
// an append, not a node and a copy of every answer. Thread-compatible.
class AnswerStore {
 public:
  // Words longer than this are not kept.
  static constexpr std::size_t kLongestWord = 255;

  std::size_t size() const { return count_; }

  // True with the answers kept for `word`, each with `suffix` appended, in `answers`.
  bool find(std::string_view word, std::size_t hash, std::string_view suffix,
            std::vector<std::string>& answers) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.at == 0) return false;
      if (slot.hash != hash) continue;
      const char* entry = bytes_.data() + slot.at - 1;
      const std::size_t size = static_cast<unsigned char>(entry[0]);
      if (size != word.size() || std::memcmp(entry + 1, word.data(), size) != 0) continue;
      const char* at = entry + 1 + size;
      const std::size_t count = read_size(at);
      answers.reserve(count);
      for (std::size_t k = 0; k < count; ++k) {
        const std::size_t length = read_size(at);
        if (suffix.empty()) {
          answers.emplace_back(at, length);
        } else {
          std::string& answer = answers.emplace_back();
          answer.reserve(length + suffix.size());
          answer.append(at, length);
          answer += suffix;
        }
        at += length;
      }
      return true;
    }
  }

  // Keeps `answers` for `word`, which is not kept yet and has at most kLongestWord bytes.
  void add(std::string_view word, std::size_t hash, const std::vector<std::string>& answers) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    // Sized first and then written in place: one growth of the buffer per word at most.
    std::size_t size = 1 + word.size() + sizeof(std::size_t) * (1 + answers.size());
    for (const std::string& answer : answers) size += answer.size();
    const std::size_t at = bytes_.size();
    if (bytes_.capacity() - at < size) grow_bytes(size);
    bytes_.resize(at + size);  // not cleared: written next
    char* out = bytes_.data() + at;
    *out++ = static_cast<char>(word.size());
    out = put(out, word.data(), word.size());
    out = put_size(out, answers.size());
    for (const std::string& answer : answers) {
      out = put_size(out, answer.size());
      out = put(out, answer.data(), answer.size());
    }
    place(Slot{hash, at + 1});
    ++count_;
  }

 private:
  struct Slot {
    std::size_t hash;
    std::size_t at;  // of the entry in bytes_, plus one; 0 for a free slot
  };

  static std::size_t read_size(const char*& at) {
    std::size_t size;
    std::memcpy(&size, at, sizeof size);
    at += sizeof size;
    return size;
  }
  static char* put(char* out, const char* data, std::size_t size) {
    if (size != 0) std::memcpy(out, data, size);
    return out + size;
  }
  static char* put_size(char* out, std::size_t size) {
    return put(out, reinterpret_cast<const char*>(&size), sizeof size);
  }

  void place(const Slot& slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots_[i].at != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }

  // Room for `more` bytes after the used ones, at least doubling.
  void grow_bytes(std::size_t more) {
    bytes_.reserve(
        std::max(2 * bytes_.capacity(), std::max<std::size_t>(bytes_.size() + more, 4096)));
  }

  void grow() {
    Table<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{0, 0});
    for (const Slot& slot : old) {
      if (slot.at != 0) place(slot);
    }
  }

  // A thread's store holds the answers of up to a hundred thousand words: on huge pages once
  // large, where small ones cost a fault for every few words and again for every copy.
  template <typename T>
  using Table = std::vector<T, jov::tlex::LargeTableAllocator<T, jov::tlex::kGrowingHugeFrom>>;

  Table<Slot> slots_;  // a power of two of them, at most half taken
  // Per word: its size (one byte), its bytes, the answer count, each answer's size and bytes.
  Table<char> bytes_;
  std::size_t count_ = 0;
};

// The answers of plain lexicons and guessers, kept by each thread from one document to the
// next: a word reads the same in every document, and a language's documents meet mostly the
// same words. A thread keeps the lookups it used last and a bounded number of short words.
class KeptAnswers {
 public:
  // The answers of `word`, each with `suffix` appended.
  template <typename Sources>
  std::vector<std::string> up(jov::tlex::LookupInterface& lookup, const Sources& sources,
                              const std::string& word, const std::string& suffix) {
    std::vector<std::string> results;
    if (word.size() > kLongestWord) {
      results = lookup.up(word);
    } else {
      Answers& answers = answers_of(sources);
      const std::size_t hash = std::hash<std::string_view>()(word);
      if (answers.words.find(word, hash, suffix, results)) return results;
      results = ask(lookup, sources, word);
      keep(answers, word, hash, results);
    }
    append_suffix(suffix, results);
    return results;
  }

 private:
  static constexpr std::size_t kLookups = 8;
  static constexpr std::size_t kMostWords = std::size_t{1} << 17;
  static constexpr std::size_t kLongestWord = 64;
  static_assert(kLongestWord <= AnswerStore::kLongestWord, "kept words must fit the store");
  struct Answers {
    // Held, so that no other network or converter can come to the same address.
    std::shared_ptr<jov::tlex::TLex> guesser;
    std::shared_ptr<jov::tlex::TLex> lexicon;
    jov::tlex::ConverterPtr converter;
    AnswerStore words;
    // For a plain lexicon without a converter: the search of the words that converting
    // lookups of the same lexicon turn theirs into, made when first needed.
    std::unique_ptr<jov::tlex::WordLookup> search;
  };

  // A word not kept. A plain lexicon (the only kind without a guesser) with a converter
  // searches for the converted word, which the same lexicon without a converter, asked first
  // in a chain, has often searched already: its kept answers are taken and given.
  template <typename Sources>
  std::vector<std::string> ask(jov::tlex::LookupInterface& lookup, const Sources& sources,
                               const std::string& word) {
    if (sources.guesser != nullptr || sources.converter == nullptr) return lookup.up(word);
    Answers* unconverted = find_answers(nullptr, sources.lexicon, nullptr);
    if (unconverted == nullptr) return lookup.up(word);
    // The converting lookup's own rule: a word that is not UTF-8 has no analyses.
    if (!utf8::is_valid(word.begin(), word.end())) return {};
    const std::string text = (*sources.converter)(word);
    if (text.size() > kLongestWord) return lookup.up(word);
    std::vector<std::string> results;
    const std::size_t hash = std::hash<std::string_view>()(text);
    if (unconverted->words.find(text, hash, std::string_view(), results)) return results;
    if (unconverted->search == nullptr) {
      unconverted->search = std::make_unique<jov::tlex::WordLookup>(sources.lexicon, nullptr);
    }
    results = unconverted->search->up(text);
    keep(*unconverted, text, hash, results);
    return results;
  }

  void keep(Answers& answers, std::string_view word, std::size_t hash,
            const std::vector<std::string>& results) {
    if (words_ >= kMostWords) return;
    answers.words.add(word, hash, results);
    ++words_;
  }

  Answers* find_answers(const std::shared_ptr<jov::tlex::TLex>& guesser,
                        const std::shared_ptr<jov::tlex::TLex>& lexicon,
                        const jov::tlex::ConverterPtr& converter) {
    for (const std::unique_ptr<Answers>& answers : kept_) {
      if (answers->guesser == guesser && answers->lexicon == lexicon &&
          answers->converter == converter) {
        return answers.get();
      }
    }
    return nullptr;
  }

  template <typename Sources>
  Answers& answers_of(const Sources& sources) {
    Answers* found = find_answers(sources.guesser, sources.lexicon, sources.converter);
    if (found != nullptr) return *found;
    if (kept_.size() == kLookups) {
      words_ -= kept_.front()->words.size();
      kept_.erase(kept_.begin());
    }
    kept_.push_back(std::make_unique<Answers>(
        Answers{sources.guesser, sources.lexicon, sources.converter, {}, nullptr}));
    return *kept_.back();
  }

  std::vector<std::unique_ptr<Answers>> kept_;
  std::size_t words_ = 0;
};

KeptAnswers& kept_answers() {
  thread_local KeptAnswers kept;
  return kept;
}

// The ids of kept answers a thread has named: one per networks, converter and suffix. The
// networks and converter are held, so that no other can come to their address while the id
// names them; an id let go is never given again.
class KeptIds {
 public:
  template <typename Sources>
  LookupId id_of(const Sources& sources, const std::string& suffix) {
    for (const Named& named : named_) {
      if (named.guesser == sources.guesser && named.lexicon == sources.lexicon &&
          named.converter == sources.converter && named.suffix == suffix) {
        return named.id;
      }
    }
    if (named_.size() == kMost) named_.erase(named_.begin());
    named_.push_back(
        Named{sources.guesser, sources.lexicon, sources.converter, suffix, next_lookup_id()});
    return named_.back().id;
  }

 private:
  static constexpr std::size_t kMost = 16;
  struct Named {
    std::shared_ptr<jov::tlex::TLex> guesser;
    std::shared_ptr<jov::tlex::TLex> lexicon;
    jov::tlex::ConverterPtr converter;
    std::string suffix;
    LookupId id;
  };
  std::vector<Named> named_;
};

}  // namespace

LookupId next_lookup_id() {
  static std::atomic<LookupId> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

ILookup::~ILookup() = default;
ILookupCache::~ILookupCache() = default;

LookupProxy::LookupProxy(std::shared_ptr<jov::tlex::LookupInterface> lookup,
                         ILookupCache* cache)
    : lookup_(std::move(lookup)), cache_(cache), id_(next_lookup_id()) {
  // Only these exact kinds: their answers depend on their networks, converter and the word.
  if (lookup_ == nullptr) return;
  const tlex::LookupInterface& given = *lookup_;
  if (typeid(given) == typeid(tlex::WordLookup)) {
    const auto& plain = static_cast<const tlex::WordLookup&>(*lookup_);
    sources_ = Sources{true, nullptr, plain.tlex(), plain.converter()};
  } else if (typeid(given) == typeid(tlex::GuesserLookup)) {
    const auto& guesser = static_cast<const tlex::GuesserLookup&>(*lookup_);
    const tlex::WordLookup* lexicon = guesser.lexicon();
    sources_ = Sources{true, guesser.guesser(), lexicon != nullptr ? lexicon->tlex() : nullptr,
                       lexicon != nullptr ? lexicon->converter() : nullptr};
  }
}

LookupId LookupProxy::kept_id() const {
  if (!sources_.kept) return 0;
  if (kept_id_ == 0 || kept_suffix_ != additional_properties) {
    thread_local KeptIds ids;
    kept_id_ = ids.id_of(sources_, additional_properties);
    kept_suffix_ = additional_properties;
  }
  return kept_id_;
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
  if (sources_.kept) return kept_answers().up(*lookup_, sources_, word, additional_properties);
  std::vector<std::string> results = lookup_->up(word);
  append_suffix(additional_properties, results);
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
