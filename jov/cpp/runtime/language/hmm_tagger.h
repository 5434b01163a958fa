// The HMM tagger: a first-order hidden Markov model and the Viterbi algorithm choose one part
// of speech per token, then every reading without that part of speech is removed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core-tlex/large_table.h"
#include "runtime/document/annotation.h"
#include "runtime/language/core/hmm_resource.h"

namespace jov {
namespace norvik {

class Blackboard;

namespace core {
namespace hmm {

// The tagger a document runs; another implementation placed in the blackboard's slot replaces
// the built-in one. Belongs to one document: one thread at a time.
class EngineInterface {
 public:
  virtual bool execute(const Blackboard& blackboard, AnnotationCollection& document) = 0;
  virtual ~EngineInterface() = default;
};

// True when the blackboard's language has a model (a non-empty emission table).
bool can_execute(const Blackboard& blackboard);
// The blackboard's tagger slot, filled with a new built-in tagger when empty.
EngineInterface& get_store(Blackboard& blackboard);
// Tags every sentence of the document through the slot's tagger; true.
bool execute(Blackboard& blackboard);
// Tags one sentence with the model of the blackboard's language.
void sentence(const Blackboard& blackboard, Sentence& sentence);

namespace agent {
// A new built-in tagger; the blackboard is not used.
std::shared_ptr<EngineInterface> create(Blackboard* blackboard);
}  // namespace agent

namespace detail {

// Probabilities are kept as natural logarithms in double precision, so a window of 50 tokens
// never underflows; a missing probability is the model's floor, a state that no path reaches
// has -infinity. One candidate tag of a window token:
struct State {
  uint32_t pos = 0;
  uint32_t predecessor = 0;  // POS id of the best previous state; 0 for the first token
  double probability = 0;    // log of the best path probability
};

// A window token, its states (the range [begin, end) of the window's state array) and its
// readings (the range [first_reading, end_reading) of the window's reading array).
struct viterbi_element {
  Token* token = nullptr;  // not owned
  uint32_t begin = 0;
  uint32_t end = 0;
  uint32_t first_reading = 0;
  uint32_t end_reading = 0;
};

// The Viterbi state of one window, kept in flat arrays reused from window to window: a token
// costs no allocation once they have grown.
class CalculatePermutation {
 public:
  explicit CalculatePermutation(const Resource* resource) : resource_(resource) {}

  // Log of the probability that the POS is written as the literal, falling back to "dummy".
  double calculate_emission(const std::string& literal, const std::string& pos) const;
  // The same for each reading of the token, in reading order, into `out` (as the tagger
  // scores them).
  void token_emissions(const Token& token, std::vector<double>& out) const;
  // Adds a token to the window (the first one scored with start probabilities).
  void add(Token* token);
  // Keeps on each token of the window the readings of the best path, merges readings of one
  // stem into the first, and empties the window.
  void apply_viterbi_algo();
  std::size_t size() const { return elements_.size(); }
  // Empties the window and scores with `resource` from now on; the arrays keep their room,
  // and the listings stay while the resource's log tables do.
  void reset(const Resource* resource);

 private:
  // A reading of a window token: the index of its POS's state in states_, the POS and its
  // dense number (0 without dense tables), its emission; `made` when listing the reading
  // made the state.
  struct ReadingState {
    uint32_t state = 0;
    uint32_t pos = 0;
    uint32_t dense = 0;
    bool made = false;
    double emission = 0;
  };
  // How list scores the states it makes: with the start table and the readings' emissions
  // (the first token of a window), unreached with the emissions (for the transitions to
  // set), or unreached without emissions (a first token's default reading, made late).
  enum class Scores { kStart, kUnreached, kNone };
  struct Emissions;
  // What list made of a token after a window's first (Scores::kUnreached), by its literal and
  // its readings' POS ids: the emissions and states depend on nothing else when every id is
  // a fixed tag's and the literal has a row or none (see emissions_for). A word met again is
  // listed by a copy. `state` of the readings counts from the token's first state.
  static constexpr std::size_t kListingWord = 22;
  static constexpr std::size_t kListingReadings = 4;
  // Direct-mapped by the literal's hash. A listing found saves a search of the word rows and
  // its emissions, two cache misses in the model's large tables; a text's common words fill
  // far more than a few thousand entries.
  static constexpr std::size_t kListings = 16384;
  struct Listing {
    uint32_t hash = 0;
    uint8_t length = 0;
    uint8_t count = 0;  // of readings; 0 for a free entry
    char word[kListingWord] = {};
    ReadingState readings[kListingReadings];
  };

  double start(uint32_t pos_id) const;
  double transition(uint32_t from, uint32_t to) const;
  // The index of the state of `pos` in [begin, end), or `end`.
  std::size_t find(std::size_t begin, std::size_t end, uint32_t pos) const;
  // Where the emissions of a literal's readings are found, and the emission of one reading.
  Emissions emissions_for(std::string_view literal) const;
  Emissions emissions_for(std::string_view literal, uint32_t hash) const;
  double emission(const Emissions& e, const Token& token, const jov::norvik::MorphData& r,
                  int key) const;
  double other_emission(const Emissions& e, const Token& token,
                        const jov::norvik::MorphData& r) const;
  static double dummy_emission(const LogTables& logs, const jov::norvik::MorphData& r);
  // Appends the token's readings to readings_, each with the state of its POS among states_
  // from `begin` on; a POS without one gets a new state at the end of states_, scored as
  // `scores` says by its first reading with the emissions `e` (unused for Scores::kNone).
  template <Scores scores>
  void list(const Token& token, std::size_t begin, const Emissions& e);
  // Lists a token after the window's first: by a copy of its listing when it has one, else
  // by list, keeping the listing when it may.
  void list_next(const Token& token);
  // Room for a token of `readings` readings in readings_ and states_.
  void grow(std::size_t readings);
  void add_first(Token* token);
  // Gives the window's first token, found without readings, its default reading and state.
  void complete_first(viterbi_element& first);
  // Keeps the token's readings of POS `chosen`, those of the first one's stem merged into it;
  // a lone reading kept takes its room from `pool` (the thread's slot_pool::here()).
  static void keep(Token& token, uint32_t chosen, slot_pool::Local& pool);

  const Resource* resource_;
  std::vector<viterbi_element> elements_;
  // States and readings of the window's tokens, one token after the other, in arrays that
  // only grow; the counts say how much is in use.
  std::vector<State> states_;
  std::vector<ReadingState> readings_;
  std::size_t state_count_ = 0;
  std::size_t reading_count_ = 0;
  std::size_t room_ = 0;  // of both arrays
  bool first_without_readings_ = false;  // the window's first token, until the second comes
  std::vector<uint32_t> path_;
  mutable std::string key_;  // reused emission key
  // kListings once used, for the tables of listed_logs_: two megabytes, one huge page.
  std::vector<Listing, tlex::LargeTableAllocator<Listing, tlex::kGrowingHugeFrom>> listings_;
  std::shared_ptr<const LogTables> listed_logs_;  // held, so that no other tables reuse them
};

// The window loop over one sentence: windows end after a punctuation token from the 30th
// counted token on, or at the 50th; markup tokens are skipped.
class Permutator {
 public:
  explicit Permutator(const Resource* resource) : window_(resource) {}
  void run(Sentence& sentence);
  void reset(const Resource* resource) { window_.reset(resource); }

 private:
  CalculatePermutation window_;
};

class engine : public EngineInterface {
 public:
  bool execute(const Blackboard& blackboard, AnnotationCollection& document) override;
};

}  // namespace detail
}  // namespace hmm
}  // namespace core
}  // namespace norvik
}  // namespace jov
