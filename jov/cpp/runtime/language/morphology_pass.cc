// The per-sentence morphology pass and its conditional form for prepared
// documents.
#include "runtime/language/morphology_pass.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/document/blackboard.h"
#include "runtime/document/memento.h"
#include "runtime/document/token_readings.h"
#include "runtime/document/token_tests.h"
#include "runtime/language/apostrophe_measurement_repair.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/hmm_tagger.h"
#include "runtime/language/lookup_condition.h"
#include "runtime/language/sentence_walk.h"
#include "util/case_mapping.h"
#include "util/utf8.h"

namespace jov {
namespace norvik {
namespace {

using Results = std::vector<std::string>;

constexpr uint32_t kNumCategory = 0x00400000;
// Link ids count up from 1: the merged answers of sentence-initial words (with and without
// lower-casing) are cached under the two largest.
constexpr core::LookupId kStartAnswers = std::numeric_limits<core::LookupId>::max();

// Property names asked of most tokens.
const InternedText kNotFound("nf");
const InternedText kTag("tag");
// The tag prefix a header's first token may have, asked of every sentence.
const std::string kLine("Punct-Line");

bool has_chain(const Blackboard& bb) { return bb.morph_data && !bb.morph_data->chain.empty(); }

bool has(const Token* token, const char* property) {
  return token->properties.count(property) != 0;
}

bool capitalised(const Token* token) { return all_caps(token) || init_cap(token); }

bool is_upper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool is_lower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The word with its first code point lower-cased, when that code point is upper
// case.
bool lowered_form(const std::string& word, std::string& lowered) {
  return !word.empty() && jov::string::lower_initial_cap_word(word, lowered);
}

// The readings of a word's lowered form, falling back to the later links for
// the word, then for the lowered form.
Results lowered_results(const core::MorphData& chain, const std::string& word,
                        const std::string& lowered) {
  Results found = chain.first(lowered);
  if (found.empty()) found = chain.others(word);
  if (found.empty()) found = chain.others(lowered);
  return found;
}

// The readings of an all-capitals word: its lower-case form capitalised, merged
// with the lower-case form itself; else the later links for the lower-case
// form. `store` puts each non-empty try into the token.
template <class Store>
Results all_capitals_results(const core::MorphData& chain, const std::string& word, Store store) {
  const std::string lower = jov::string::lowercase_word(word);
  std::string capital = lower;
  if (!capital.empty() && is_lower(capital[0])) {
    capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
  }
  Results found = chain.first(capital);
  Results more = chain.first(lower);
  merge_lookup_results(found, more);
  store(found);
  if (found.empty()) {
    found = chain.others(lower);
    store(found);
  }
  return found;
}

// Whether the literal is one code point, and that code point.
bool single_code_point(const std::string& literal, unsigned int& code_point) {
  if (literal.empty()) return false;
  const char* it = literal.data();
  const char* end = it + literal.size();
  code_point = jov::string::unicode::next(it, end);
  return it == end;
}

// The reading a one-code-point literal gets when nothing knows it; false for
// longer literals.
bool add_single_code_point_reading(Token* token) {
  unsigned int code_point = 0;
  if (!single_code_point(token->literal, code_point)) return false;
  const char* pos = u_ispunct(static_cast<UChar32>(code_point)) ? "Punct"
                    : capitalised(token)                        ? "Prop-Std"
                                                                : "Nn-Std";
  token->add(pos, token->literal, 1.0);
  return true;
}

// What give_answer tells of the readings it gave a token (0: it gave none).
constexpr uint32_t kGiven = 1;
// The bits below describe the readings given: they are a cached answer's, whose notes word
// keeps the bits, so that the tokens given the answer do not each ask them again.
constexpr uint32_t kNoted = 2;
constexpr uint32_t kNumber = 4;  // some reading is of the number category
constexpr uint32_t kNamed = 8;   // some reading is a proper noun or has a capitalised stem
constexpr uint32_t kQuote = 16;  // some reading is an opening quote (is_open_quote)

bool names(const MorphData& r) {
  return r.pos.rfind("Prop", 0) == 0 || (!r.stem.empty() && is_upper(r.stem[0]));
}

uint32_t notes_of(const Readings& readings) {
  uint32_t notes = kGiven | kNoted;
  if (has_pos(readings, kNumCategory)) notes |= kNumber;
  if (std::any_of(readings.begin(), readings.end(), names)) notes |= kNamed;
  if (std::any_of(readings.begin(), readings.end(),
                  [](const MorphData& r) { return is_open_quote(r); })) {
    notes |= kQuote;
  }
  return notes;
}

// A capitalised word the lexicon knows only in lower case may still be a name (Bible,
// Mercer): it gets a proper-noun reading beside the others, and the tagger decides. `given`
// is what give_answer told of the readings.
void add_name_reading(Token* token, uint32_t given) {
  if (!init_cap(token) || all_caps(token)) return;
  const Readings& readings = token->readings;
  if ((given & kNoted) != 0 ? (given & kNamed) != 0
                            : std::any_of(readings.begin(), readings.end(), names)) {
    return;
  }
  token->add("Prop-Std", token->literal, 1.0);
}

// check_property_lookup, whose answer most tokens' flags tell: they have no property lookup.
bool property_lookup_done(Token* token, const std::map<std::string, core::LookupChain>& chains) {
  const TokenFlags flags = token->token_flags;
  if (!flags.test(token_flag::abbreviation) && !flags.test(token_flag::apostrophe) &&
      !flags.test(token_flag::property_lookup)) {
    return flags.test(token_flag::punctuation);
  }
  return check_property_lookup(token, chains);
}

bool single_quote(const Annotation* a) {
  return a != nullptr && a->kind == Annotation::kToken &&
         static_cast<const Token*>(a)->literal == "'";
}

bool touching(const Annotation* left, const Annotation* right) {
  return left != nullptr && right != nullptr && left->kind == Annotation::kToken &&
         right->kind == Annotation::kToken && left->end == right->begin;
}

// The lexicon reads a lone single quote as a possessive, in place of the tokenizer's quote.
void read_as_quote(Token* quote) {
  quote->readings.clear();
  quote->add("Punct-Quote", quote->literal, 1.0);
}

// A single quote that opens a word, and the one that closes it ('pro'), are quotes, not
// possessives.
void settle_single_quotes(Sentence& sentence) {
  bool open = false;
  for (Annotation* a = sentence.collection.first(); a != nullptr; a = a->next) {
    if (!single_quote(a)) continue;
    auto* quote = static_cast<Token*>(a);
    const bool opens = !touching(a->prev, a) && touching(a, a->next);
    const bool closes = touching(a->prev, a) && !touching(a, a->next);
    if (closes && open) {
      read_as_quote(quote);
      open = false;
    } else if (opens) {
      read_as_quote(quote);
      open = true;
    }
  }
}

// The answers of links whose answers are kept across documents (LookupProxy::kept_id), kept
// by the thread under those ids: a document meets mostly the words the ones before it met, and
// finds their readings read already. Emptied at a sentence start once it holds kMostKept. Only
// answer and store ask it, so the texts of answers read as readings need not stay.
LookupCache& thread_answers() {
  thread_local LookupCache cache(LookupCache::ReadTexts::kLetGo);
  return cache;
}
constexpr std::size_t kMostKept = std::size_t{1} << 17;

// A link of a chain as the pass asks it: through a cache under an id, or (no cache) directly.
struct CachedLink {
  const core::LookupProxy* proxy = nullptr;
  LookupCache* cache = nullptr;
  core::LookupId id = 0;
};
using CachedLinks = std::vector<CachedLink>;

// The links of a chain as the pass asks them, into `cached`. A link over the document's cache
// asks the thread's when its answers are kept.
void cached_links(const core::LookupChain& links, LookupCache* cache, CachedLinks& cached) {
  cached.assign(links.size(), CachedLink());
  for (std::size_t i = 0; i < links.size(); ++i) {
    const core::LookupProxy* proxy = links[i]->as_proxy();
    if (cache == nullptr || proxy == nullptr || proxy->cache() != cache) continue;
    const core::LookupId kept = proxy->kept_id();
    cached[i] = kept != 0 ? CachedLink{proxy, &thread_answers(), kept}
                          : CachedLink{proxy, cache, proxy->id()};
  }
}

// The room of the cached links of a sentence's chain (0) and guess chain (1), the thread's:
// one sentence is in the pass at a time, and each sentence allocated them otherwise.
CachedLinks& links_room(int chain) {
  thread_local CachedLinks room[2];
  return room[chain];
}

// Ids of the merged answers of sentence-initial words (as kStartAnswers) for chains whose links
// are all kept: one per links and lower-casing, so that the thread keeps those answers beside
// the links' own. The links' ids name their answers, and are never given to others.
class StartIds {
 public:
  core::LookupId id_of(const CachedLinks& links, bool lower_casing) {
    const auto same = [](const CachedLink& link, core::LookupId id) { return link.id == id; };
    for (const Named& named : named_) {
      if (named.lower_casing == lower_casing &&
          std::equal(links.begin(), links.end(), named.links.begin(), named.links.end(), same)) {
        return named.id;
      }
    }
    if (named_.size() == kMost) named_.erase(named_.begin());
    Named made{{}, lower_casing, core::next_lookup_id()};
    for (const CachedLink& link : links) made.links.push_back(link.id);
    named_.push_back(std::move(made));
    return named_.back().id;
  }

 private:
  static constexpr std::size_t kMost = 16;
  struct Named {
    std::vector<core::LookupId> links;
    bool lower_casing;
    core::LookupId id;
  };
  std::vector<Named> named_;
};

struct SentencePass {
  SentencePass(Blackboard& blackboard, AddMorphdataMemento m);

  Blackboard& bb;
  const core::MorphData& chain;
  AddMorphdataMemento memento;
  bool lower_casing = true;
  // Whether unknown words are guessed: read at the sentence's first word that needs it (most
  // sentences have none, and a read of the options costs a search of their texts).
  std::optional<bool> guesser;
  // The chain's cached links: found once per sentence, not per token and link. The guess
  // chain's at the sentence's first word that needs them (most sentences have none).
  CachedLinks& cached = links_room(0);
  // The thread's slot pool, reached once: each reach of a thread-local is a call.
  slot_pool::Local& pool = slot_pool::here();
  CachedLinks& guess_cached = links_room(1);
  bool guess_links_found = false;
  // Where the merged answers of sentence-initial words are kept, and under which id: found at
  // the sentence's first such word.
  LookupCache* start_cache = nullptr;
  core::LookupId start_id = 0;
  bool start_found = false;
  // The last token whose readings are a noted answer's (null: none), and whether it is an
  // open quote: the token after it asks.
  const Annotation* noted = nullptr;
  bool noted_quote = false;

  void token(Token* token);
  void default_reading(Token* token);
  // MorphData::first and others over the links [first, last) of the chain, as the merged
  // answers of sentence-initial words ask them: a link whose answers the thread keeps is asked
  // past the document's cache, which would hold a second copy of what the thread keeps.
  Results ask(std::size_t first, std::size_t last, const std::string& word) const;
  // lowered_results through ask.
  Results lowered(const std::string& word, const std::string& lowered) const;
  void find_start_answers();
  // give_answer over the first link, and over the links after it.
  uint32_t first_answer(Token* token, std::string_view word, Results& found);
  uint32_t other_answer(Token* token, std::string_view word, Results& found);
  bool prev_is_open_quote(const Token* token) const {
    const Annotation* prev = token->prev;
    if (prev != nullptr && prev == noted) return noted_quote;
    return is_open_quote(prev);
  }
};

SentencePass::SentencePass(Blackboard& blackboard, AddMorphdataMemento m)
    : bb(blackboard),
      chain(*blackboard.morph_data),
      memento(m) {
  cached_links(chain.chain, bb.lookup_cache.get(), cached);
  // No answer of the thread's is held across sentences.
  if (thread_answers().size() >= kMostKept) thread_answers().clear();
}

Results SentencePass::ask(std::size_t first, std::size_t last, const std::string& word) const {
  const LookupCache* const kept = &thread_answers();
  for (last = std::min(last, chain.chain.size()); first < last; ++first) {
    const CachedLink& link = cached[first];
    Results found = link.cache == kept ? link.proxy->lookup_no_cache(word)
                                       : chain.chain[first]->lookup(word);
    if (!found.empty()) return found;
  }
  return {};
}

Results SentencePass::lowered(const std::string& word, const std::string& lowered) const {
  const std::size_t all = chain.chain.size();
  Results found = ask(0, 1, lowered);
  if (found.empty()) found = ask(1, all, word);
  if (found.empty()) found = ask(1, all, lowered);
  return found;
}

// In the document's cache under an id no link has; in the thread's when every link is kept.
void SentencePass::find_start_answers() {
  start_found = true;
  start_cache = bb.lookup_cache.get();
  start_id = lower_casing ? kStartAnswers : kStartAnswers - 1;
  LookupCache* kept = &thread_answers();
  if (!cached.empty() && std::all_of(cached.begin(), cached.end(), [&](const CachedLink& link) {
        return link.cache == kept;
      })) {
    thread_local StartIds ids;
    start_cache = kept;
    start_id = ids.id_of(cached, lower_casing);
  }
}

// Notes the tag flag and the answer's notes of a token given readings that copy as bytes.
uint32_t noted_answer(const LookupCache::Answer& answer, Token* token) {
  const TokenProperties& properties = token->properties;
  if (!properties.empty() && properties.find_interned(kTag) != properties.end()) {
    token->token_flags.set(token_flag::tag);
  }
  if (*answer.notes == 0) *answer.notes = notes_of(*answer.readings);
  return *answer.notes;
}

// take_answer's other answers: texts, readings that do not copy as bytes, none.
[[gnu::noinline]] uint32_t take_other_answer(const LookupCache::Answer& answer, Token* token,
                                             Results& found) {
  using Answer = LookupCache::Answer;
  if (answer.kind == Answer::kResults) {
    found = *answer.results;
    assign_tlex_results_token_obj(token, found);
    return kGiven;
  }
  if (answer.kind != Answer::kReadings) return 0;
  token->readings.assign(answer.readings->begin(), answer.readings->end());
  return noted_answer(answer, token);
}

// Gives the token a known answer: readings copied, or texts read into it (into `found` too).
// Tells what it gave as give_answer does. The usual answer, readings copied as their bytes
// into room from `pool` (the thread's slot_pool::here()), inline: the rest out of line.
inline uint32_t take_answer(const LookupCache::Answer& answer, Token* token, Results& found,
                            slot_pool::Local& pool) {
  if (answer.kind != LookupCache::Answer::kReadings || !answer.as_bytes) {
    return take_other_answer(answer, token, found);
  }
  const Readings& readings = *answer.readings;
  token->readings.assign_bytes(readings.data(), readings.size(), pool);
  return noted_answer(answer, token);
}

// The first answer of the links [first, last) of the pass's chain for the word given to the
// token, as assign_tlex_results_token_obj gives it; what it gave (0 when no link knows the
// word). A link over a cache asks it once per word: most tokens repeat a word met before, and
// get the answer's readings copied, already parsed (`found` is left as it was then).
uint32_t give_answer(const core::LookupChain& links, const CachedLinks& cached, std::size_t first,
                     std::size_t last, Token* token, std::string_view word, Results& found,
                     slot_pool::Local& pool) {
  using Answer = LookupCache::Answer;
  for (; first < last; ++first) {
    const CachedLink& link = cached[first];
    if (link.cache == nullptr) {
      found = links[first]->lookup(std::string(word));
      if (found.empty()) continue;
      assign_tlex_results_token_obj(token, found);
      return kGiven;
    }
    const Answer* answer = &link.cache->answer(link.id, word);
    if (answer->kind == Answer::kAbsent) {
      answer = &link.cache->store(*answer, link.id, word,
                                  link.proxy->lookup_no_cache(std::string(word)));
    }
    if (const uint32_t given = take_answer(*answer, token, found, pool)) return given;
  }
  return 0;
}

uint32_t SentencePass::first_answer(Token* token, std::string_view word, Results& found) {
  if (chain.chain.empty()) return 0;
  return give_answer(chain.chain, cached, 0, 1, token, word, found, pool);
}

uint32_t SentencePass::other_answer(Token* token, std::string_view word, Results& found) {
  if (chain.chain.size() < 2) return 0;
  return give_answer(chain.chain, cached, 1, chain.chain.size(), token, word, found, pool);
}

void SentencePass::token(Token* token) {
  AddMorphdataMemento& m = memento;
  const CompactString& literal = token->literal;
  if (token->token_flags.test(token_flag::markup)) {
    add_markup_info(token);
    return;
  }
  if (m.sentence_start && token->token_flags.test(token_flag::header_prefix)) {
    token->properties.insert("hdr-prefix");
  }
  if (property_lookup_done(token, bb.named_lookups)) {
    first_token_check_and_set_memento_flag(m, token);
    fix_sentence_with_invalid_start_token(m, token);
    first_token_check_and_set_property(m, token);
    return;
  }
  first_token_check_and_set_memento_flag(m, token);
  if (token->token_flags.test(token_flag::readings_final)) {
    first_token_check_and_set_property(m, token);
    return;
  }

  const bool at_start = m.initial_token || prev_is_open_quote(token);
  Results found;
  std::string lowered;
  uint32_t given;
  if (at_start) {
    // A word opens many sentences: its merged answer is kept too.
    if (!start_found) find_start_answers();
    LookupCache* cache = start_cache;
    const core::LookupId merged = start_id;
    const LookupCache::Answer* answer = nullptr;
    if (cache != nullptr) answer = &cache->answer(merged, literal);
    if (answer == nullptr || answer->kind == LookupCache::Answer::kAbsent) {
      const std::string word(literal);
      found = ask(0, 1, word);
      if (lower_casing && lowered_form(word, lowered)) {
        Results more = this->lowered(word, lowered);
        merge_lookup_results(found, more);
      }
      if (cache != nullptr) answer = &cache->store(*answer, merged, literal, found);
    }
    if (cache != nullptr) {
      given = take_answer(*answer, token, found, pool);
    } else {
      assign_tlex_results_token_obj(token, found);
      given = found.empty() ? 0 : kGiven;
    }
  } else {
    given = first_answer(token, literal, found);
    if (given != 0) add_name_reading(token, given);
  }

  if (given == 0 && m.header && literal.size() > 1 && lowered_form(literal, lowered)) {
    found = chain.first(lowered);
    assign_tlex_results_token_obj(token, found);
    given = found.empty() ? 0 : kGiven;
  }
  if (given == 0 && all_caps(token) && literal.size() > 1) {
    found = all_capitals_results(
        chain, literal, [&](const Results& r) { assign_tlex_results_token_obj(token, r); });
    given = found.empty() ? 0 : kGiven;
  }
  if (given == 0) given = other_answer(token, literal, found);
  // A name reading added is no number and no quote: the notes still hold.
  if ((given & kNoted) != 0) {
    noted = token;
    noted_quote = (given & kQuote) != 0;
  }

  first_token_check_and_set_property(m, token);
  // Most tokens hold no property: the erase is not called for them.
  if (given != 0 && !token->properties.empty()) token->properties.erase_interned(kNotFound);

  if ((given & kNoted) != 0 ? (given & kNumber) != 0 : has_pos(token, kNumCategory)) {
    if (has(token, "alphanum") && !has(token, "_not_a_noun_")) {
      noted = nullptr;  // the first reading changes
      if (literal.size() >= 3 && is_upper(literal[0]) && is_lower(literal[1])) {
        token->readings.front().set_pos("Prop-Std");
      } else {
        token->properties.erase("init-cap");
        token->readings.front().set_pos("Nn-Std");
      }
    }
    return;
  }
  if (token->readings.empty()) default_reading(token);
  fix_sentence_with_invalid_start_token(m, token);
}

void SentencePass::default_reading(Token* token) {
  noted = nullptr;  // its readings are none of a noted answer's
  token->properties.insert("nf");
  if (add_single_code_point_reading(token)) return;
  if (!guesser.has_value()) {
    guesser = bb.option_view->get_bool(qel::analyzer::option::guesser, true);
  }
  if (!*guesser) {
    token->add("Nn-Std", token->literal, 1.0);
    return;
  }
  // As the main chain's links: an unknown word met again gets its guess's readings copied.
  if (!guess_links_found) {
    cached_links(chain.guess_chain, bb.lookup_cache.get(), guess_cached);
    guess_links_found = true;
  }
  Results guessed;
  if (give_answer(chain.guess_chain, guess_cached, 0, chain.guess_chain.size(), token,
                  token->literal, guessed, pool)) {
    if (has_property(*token, "cleanup")) token->properties.erase("nf");
    return;
  }
  const char* pos = capitalised(token)                             ? "Prop-Std"
                    : token->token_flags.test(token_flag::unicode) ? "Unicode"
                                                                   : "Nn-Std";
  token->add(pos, token->literal, 1.0);
}

AddMorphdataMemento make_memento(Blackboard& bb, Sentence& sentence) {
  AddMorphdataMemento m;
  m.sentence_start = true;
  m.initial_token = false;
  m.header = is_header(bb, sentence.collection);
  return m;
}

// The conditional pass over one sentence.
struct ConditionalPass {
  Blackboard& bb;
  const core::MorphData& chain;
  const std::vector<std::shared_ptr<LookupConditionInterface>>& conditions;
  AddMorphdataMemento memento;
  bool changed = false;

  void token(Token* token);
};

void ConditionalPass::token(Token* token) {
  const LookupConditionInterface* condition = get_condition(conditions, token);
  if (condition == nullptr) return;
  // A copy: the condition's action may change the text it was read from.
  const std::string text(condition->text(token));
  const auto append = [&](const Results& r) { append_tlex_results_token_obj(token, r, condition); };

  Results found = chain.first(text);
  std::string lowered;
  if (is_open_quote(token->prev) && lowered_form(text, lowered)) {
    Results more = lowered_results(chain, text, lowered);
    merge_lookup_results(found, more);
  }
  append(found);

  bool known = !found.empty();
  if (known) {
    if (found.size() >= 2) changed = true;
  } else if (memento.header && text.size() > 1 && lowered_form(text, lowered) &&
             !(found = chain.first(lowered)).empty()) {
    assign_tlex_results_token_obj(token, found);
    known = true;
  } else if (all_caps(token) && token->literal.size() > 1 &&
             !(found = all_capitals_results(chain, text, append)).empty()) {
    known = true;
  } else {
    found = chain.others(text);
    append(found);
    known = !found.empty();
    if (!known && !token->readings.empty()) return;
  }
  if (known) {
    token->properties.erase("nf");
    token->properties.insert(bb.language);
    if (!token->readings.empty()) return;
  }
  if (!add_single_code_point_reading(token)) token->add("Nn-Std", token->literal, 1.0);
  token->properties.insert("nf");
}

}  // namespace

void add_dictionary_lookup_information(Blackboard& blackboard) {
  if (!has_chain(blackboard)) return;
  for (Annotation* a = blackboard.document->first(); a != nullptr; a = a->next) {
    if (a->kind == Annotation::kSentence) add_morphdata(blackboard, *static_cast<Sentence*>(a));
  }
}

void add_morphdata(Blackboard& blackboard, Sentence& sentence) {
  if (!has_chain(blackboard)) return;
  SentencePass pass(blackboard, make_memento(blackboard, sentence));
  if (pass.memento.header) {
    Annotation* own = sentence.collection.first();
    if (own != nullptr && own->kind == Annotation::kConcept) {
      static_cast<Concept*>(own)->add("header", "true", prefer_shared);
    }
  }
  fix_apostrophes(blackboard, sentence);
  pass.lower_casing = blackboard.settings.initial_lower_casing;
  for_each_sentence_token(sentence.collection,
                          [&](Token* token, AnnotationCollection&) { pass.token(token); });
  fix_measurements(blackboard, sentence);
  settle_single_quotes(sentence);
}

void additional_dictionary_lookup_information(Blackboard& blackboard) {
  if (!has_chain(blackboard)) return;
  if (blackboard.lookup_cache) blackboard.lookup_cache->clear();
  for (Annotation* a = blackboard.document->first(); a != nullptr; a = a->next) {
    if (a->kind == Annotation::kSentence) {
      additional_morphdata(blackboard, *static_cast<Sentence*>(a));
    }
  }
}

void additional_morphdata(Blackboard& blackboard, Sentence& sentence) {
  if (!has_chain(blackboard)) return;
  static const std::vector<std::shared_ptr<LookupConditionInterface>> kNone;
  const LanguageModule* module = blackboard.language_module.get();
  const auto& conditions = module != nullptr && module->data ? module->data->conditions : kNone;
  ConditionalPass pass{blackboard, *blackboard.morph_data, conditions,
                       make_memento(blackboard, sentence)};
  for_each_sentence_token(sentence.collection,
                          [&](Token* token, AnnotationCollection&) { pass.token(token); });
  // Without a model the tagger would keep one reading chosen by ties alone.
  if (pass.changed && core::hmm::can_execute(blackboard)) core::hmm::sentence(blackboard, sentence);
}

bool check_property_lookup(Token* token, const std::map<std::string, core::LookupChain>& chains) {
  const CompactString& literal = token->literal;
  const bool abbreviation = token->token_flags.test(token_flag::abbreviation);
  if (abbreviation) {
    token->properties.insert("abbrev");
    auto chain = chains.find("abbrev");
    Results found;
    if (chain != chains.end()) found = core::lookup_chain(chain->second, literal);
    if (!found.empty()) {
      token->readings.clear();
      token->properties.erase("nf");
      assign_tlex_results_token_obj(token, found);
      return true;
    }
    if (!literal.empty() && literal.back() == '.') {
      // The reading is added directly rather than imported from "literal+POS":
      // a literal may hold a '+' of its own.
      const char first = literal[0];
      const char* pos = is_upper(first)   ? "Prop-Std"
                        : is_lower(first) ? "Nn-Std"
                        : is_digit(first) ? "Num-Std"
                                          : nullptr;
      if (pos != nullptr) {
        token->readings.clear();
        token->add(pos, literal, 0.1);
        return true;
      }
    }
  } else if (token->token_flags.test(token_flag::apostrophe)) {
    auto chain = chains.find("apostrophe");
    if (chain != chains.end()) {
      const Results found = core::lookup_chain_no_cache(chain->second, literal);
      if (!found.empty()) {
        token->readings.clear();
        token->properties.erase("nf");
        assign_tlex_results_token_obj(token, found);
        return true;
      }
    }
  }
  if (token->token_flags.test(token_flag::property_lookup)) {
    for (const std::string& property : token->properties) {
      auto chain = chains.find(property);
      if (chain == chains.end()) continue;
      const Results found = core::lookup_chain(chain->second, literal);
      if (found.empty()) continue;
      assign_tlex_results_token_obj(token, found);
      return true;
    }
    return false;
  }
  return token->token_flags.test(token_flag::punctuation);
}

void add_lowercase_morphdata(Blackboard& blackboard, Token* token) {
  if (token->token_flags.test(token_flag::readings_final)) return;
  if (is_punctuation(token)) {
    Annotation* next = token->next;
    if (next == nullptr) return;
    if (next->kind == Annotation::kToken) {
      if (is_punctuation(static_cast<Token*>(next))) return;
      token = static_cast<Token*>(next);
    }
  }
  if (has_pos(token, kNumCategory) || !blackboard.morph_data) return;
  const core::MorphData& chain = *blackboard.morph_data;
  Results found = chain.first(token->literal);
  std::string lowered;
  if (lowered_form(token->literal, lowered)) {
    Results more = lowered_results(chain, token->literal, lowered);
    merge_lookup_results(found, more);
  }
  if (found.empty()) {
    token->properties.insert("nf");
    return;
  }
  token->readings.clear();
  assign_tlex_results_token_obj(token, found);
}

bool is_header(Blackboard& blackboard, AnnotationCollection& collection) {
  if (!blackboard.settings.detect_headers) return false;
  bool first = true;
  bool decided = false;
  bool header = false;
  int capital = 0;
  int lower = 0;
  // Mostly decided by the first words: the rest of the sentence is not walked then.
  any_sentence_token(collection, [&](Token* token) {
    if (first) {
      first = false;
      if (has_pos(token, kLine) ||
          token->token_flags.test(token_flag::header_prefix)) {
        decided = header = true;
        return true;
      }
      if (!capitalised(token)) {
        decided = true;
        return true;
      }
    }
    if (capitalised(token)) {
      ++capital;
    } else if (!has_pos(token, kNumCategory) && !is_punctuation(token)) {
      ++lower;
      if (token->literal.size() > 5) decided = true;
    }
    return decided;
  });
  if (decided) return header;
  if (first) return false;  // no token
  return lower < capital && lower < 4;
}

}  // namespace norvik
}  // namespace jov
