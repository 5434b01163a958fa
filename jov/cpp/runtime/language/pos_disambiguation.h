// Rule-based part-of-speech disambiguation: each reading of an ambiguous token is scored
// against the language's postagger transducer, whose paths spell part-of-speech patterns over
// the token and its neighbours, and only the best-scoring readings are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core-tlex/tlex.h"
#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {
namespace core {
class MorphData;
}  // namespace core

namespace disambiguation {

// The output label of a start entry, which no arc led to.
extern const std::string empty;

// True when every move label of the postagger ("+"/"-", a kind letter, a digit; kind 'm' with
// a mark name) is well formed; each malformed one is logged as a warning naming `name`.
// The engine never applies a malformed move label, so a postagger that fails the check still
// cannot stop an analysis.
bool check_postagger(const tlex::TLex& postagger, const std::string& name);

// One engine per document run; not thread-safe. The chain object (and its postagger) must
// outlive the engine. `Arcs` views the postagger's states and their arcs in stored order
// (tlex::IndexArcs, the arc index; the tests also walk the network itself).
template <typename Arcs>
class BasicEngine {
 public:
  // `data` must hold a postagger.
  explicit BasicEngine(const core::MorphData& data);

  // Starts on a sentence's annotation list (not owned): empties the stack and the results.
  void reset(AnnotationList* sentence);
  // Scores every reading of the token: a reading gets the first result its part of speech
  // reaches through the postagger; a reading no path reaches keeps its weight.
  void operator()(AnnotationIterator token);
  // Drops the readings weighing less than the token's best; ties all stay, in order.
  void remove_irrelevant(AnnotationIterator token);
  // Whether a token whose readings and neighbours read to the postagger as an earlier token's
  // did gets that token's scores without a walk (the default). Off, every token is walked.
  void remember_windows(bool on) { remember_ = on; }
  // How many tokens took kept scores.
  std::size_t windows_reused() const { return windows_reused_; }

 private:
  // A cursor over one UTF-8 text (a reading's POS, stem or mark, or an empty text).
  struct Input {
    const char* begin = nullptr;
    const char* end = nullptr;
    const char* cursor = nullptr;
    bool at_end() const { return cursor == end; }
  };
  struct Entry {
    std::uint32_t state;  // in the numbering of the arcs' view
    std::size_t next_arc;  // the state's arcs still to check begin here
    std::size_t arc_count;
    std::size_t arcs_at;   // where its arcs, in arc order, begin in arcs_of_ (or order_)
    Input saved;
    const std::string* label;  // output text of the arc that led here
    bool kept;  // its arcs are in arcs_of_
    std::uint32_t live_at;  // its block in live_, or kNoLive
  };
  static constexpr std::uint32_t kNoLive = 0xFFFFFFFFu;
  // Where a state's arcs sit in arcs_of_; kUnlisted for a state not entered yet.
  struct Span {
    static constexpr std::uint32_t kUnlisted = 0xFFFFFFFFu;
    std::uint32_t at = kUnlisted;
    std::uint32_t count = 0;
    std::uint32_t live_at = kNoLive;
  };

  // A state outside the network has no arcs. Inline: the walk pushes millions.
  [[gnu::always_inline]] inline void push(std::uint32_t state, const Input& saved,
                                          const std::string* label);
  // push for a state not listed yet (out of line: the walk's pushes are nearly all of listed
  // states).
  [[gnu::noinline]] void push_unlisted(std::uint32_t state, const Input& saved,
                                       const std::string* label);
  void run_down_to(std::size_t depth);
  std::size_t arc_row(const tlex::OrderedArc& arc) const;
  std::int8_t move_offset(const tlex::OrderedArc& arc) const;
  const std::string* plain_input(const tlex::OrderedArc& arc) const;
  void list_live_arcs(Span& span);
  void spell_arcs(const Span& span);
  void link_same_spellings(const Span& span);
  bool spelled_on(const Entry& entry, std::size_t arc, const Input& input) const;
  // Inline: called once per arc the walk takes or per reading a move tries.
  [[gnu::always_inline]] inline std::size_t next_live_arc(const Entry& entry) const;
  static std::size_t input_row(const Input& input);
  [[gnu::always_inline]] inline bool enters_nothing(std::uint32_t state, const Input& input) const;
  [[gnu::always_inline]] inline void take_character(Entry& top, std::size_t arc,
                                                    std::size_t row);
  void check(std::size_t arc, Input& input);
  void match(int offset, std::size_t arc, const std::string& label);
  void continue_matching(unsigned long depth, Input& input);
  void pop(Input& input);
  bool is_final(std::uint32_t state) const { return arcs_.final(state); }
  double collect_result(const std::string& label) const;
  void record(const std::string& label) { results_.push_back(collect_result(label)); }

  AnnotationList* sentence_ = nullptr;
  const core::MorphData& data_;
  const tlex::TLex& postagger_;
  Arcs arcs_;
  std::vector<Entry> stack_;
  // The arcs of each state met so far in stored order, one run per state: a walk enters the
  // same few states again and again (the start state once per reading).
  std::vector<tlex::OrderedArc> arcs_of_;
  std::vector<Span> spans_;  // by state, for states below kKeptStates
  static constexpr std::uint32_t kKeptStates = 1u << 18;
  // The arcs of the stacked states of larger numbers, one run per stack entry.
  std::vector<tlex::OrderedArc> order_;
  // Which arcs of a kept state can do anything on a given input: one bit row per first byte
  // of the input (ASCII), one for the end of the input and one, all set, for any other
  // character. Most tokens start no pattern, and their readings then cost a row lookup
  // instead of a check per arc of the start state.
  static constexpr std::size_t kEndRow = 128;
  static constexpr std::size_t kOtherRow = 129;
  static constexpr std::size_t kRows = 130;
  static constexpr std::size_t kMaxLiveWords = std::size_t{1} << 20;  // 8 MB of rows at most
  static constexpr std::size_t kEveryRow = kRows;  // an arc_row for epsilons and moves
  std::vector<std::uint64_t> live_;
  // What a kept arc's target spells on: the states after it that are not final and leave only
  // on one ASCII character, in a row. An input that does not go on so leads the arc nowhere,
  // which the walk sees at once instead of a push per character (parallel to arcs_of_).
  struct Spelling {
    std::uint32_t at = 0;  // in spelled_
    std::uint32_t length = 0;
    std::uint32_t end = 0;          // the state the spelling leads to
    std::uint32_t last_output = 0;  // the output of its last arc
    // No arc before its last weighs anything, so the entries of the states it goes through
    // add nothing to a result: they need not be pushed.
    bool weightless = false;
  };
  static constexpr std::size_t kMaxSpelled = 32;
  std::vector<Spelling> spellings_;
  // The arc_row of each kept arc (parallel to arcs_of_): an arc on one ASCII character is
  // taken without reading its label again.
  std::vector<std::uint8_t> arc_rows_;
  // For a kept arc whose label is a move the engine applies, its offset; kNoMove for any
  // other arc (parallel to arcs_of_).
  static constexpr std::int8_t kNoMove = 127;
  std::vector<std::int8_t> moves_;
  // For a kept arc on one ASCII character, the first arc after it (in its state's numbering)
  // that the live row of that character holds and that is not on the same character with the
  // same spelling: when the input fails one such arc, it fails them all (parallel to
  // arcs_of_).
  std::vector<std::uint32_t> same_until_;
  std::string spelled_;
  std::vector<tlex::OrderedArc> scratch_;  // the arcs of a state the spelling goes through
  const tlex::OrderedArc& arc_of(const Entry& entry, std::size_t arc) const {
    return (entry.kept ? arcs_of_ : order_)[entry.arcs_at + arc];
  }
  Input input_;  // the input of the entry being worked on
  AnnotationIterator token_;
  // The neighbours of the token being scored by move offset (a sign and a digit), each found
  // when a move first goes to it: bit offset + kMaxMove of neighbours_known_.
  static constexpr int kMaxMove = 9;
  Annotation* neighbours_[2 * kMaxMove + 1] = {};
  std::uint32_t neighbours_known_ = 0;
  std::vector<double> results_;

  // What a walk can read of the neighbours, by offset + kMaxMove: a bit per offset for tags,
  // stems and marks.
  struct Reads {
    std::uint32_t tags = 0;
    std::uint32_t stems = 0;
    std::uint32_t marks = 0;
    Reads& operator|=(const Reads& other) {
      tags |= other.tags;
      stems |= other.stems;
      marks |= other.marks;
      return *this;
    }
    bool any() const { return (tags | stems | marks) != 0; }
  };
  // What a tag read by the key tells: what its walks read, whether a walk of it from the start
  // does nothing (a reading of it then scores nothing), and by offset bit whether one does
  // nothing from every target of a tag move to that offset (a neighbour's reading of it then
  // changes no walk).
  struct TagFacts {
    Reads reads;
    bool dead = false;
    std::uint32_t dead_after = 0;
  };
  // Learnt once: the mark names by offset, the first bytes on which a stem can lead anywhere
  // after a stem move, and the targets of the tag and stem moves by offset.
  void learn_moves();
  // Lists the arcs of a state the walk would keep, as its first push does (nothing for others).
  void list_state(std::uint32_t state);
  // The facts of a tag's text; nothing dead over a network too large or too odd to look over.
  TagFacts facts_of(std::string_view pos);
  // True when a walk that entered `state` on `text` would record nothing, go to no neighbour
  // and warn of nothing, whatever the stack below it: it then changes no score. Walks it on
  // the engine's stack, which must be empty, and leaves that empty.
  bool does_nothing(std::uint32_t state, std::string_view text);
  // Beyond so many targets of one offset's moves, a tag (walked once) or a stem (checked each
  // time it is met) is taken as read there.
  static constexpr std::size_t kMaxProbedTargets = 256;
  static constexpr std::size_t kMaxCheckedStemTargets = 16;
  bool probing_ = false;  // a walk of does_nothing: a move or a warning is a hit
  bool probe_hit_ = false;
  bool stem_targets_listed_ = false;  // by this engine, for the memory's stem moves
  // Calls f on every arc of the states `from` reaches, each state once, until f gives false.
  // False when f did, or when the states are more than kMaxLearntStates.
  template <typename F>
  bool for_each_reached_arc(std::uint32_t from, F&& f);
  // What the walks of a reading of this tag can read: the moves on the states its spelling
  // passes, and every move the network reaches after them.
  Reads reads_of(std::string_view pos);
  Reads reads_after(std::uint32_t state);  // every move the network reaches from state
  void add_move(Reads& reads, const tlex::OrderedArc& arc) const;
  // The window key of the token being scored into key_: its readings' tags and what their
  // walks can read of each neighbour. Finds those neighbours for the walk as it goes.
  // False, with no key made, when no reading of the token is walked at all: its scores then
  // stay as they are.
  bool window_key(const Token& token);
  bool remember_ = true;
  bool warned_ = false;  // a walk of this token warned: its scores are not kept
  // The key being made: its first key_size_ bytes.
  std::string key_;
  std::size_t key_size_ = 0;
  std::vector<std::optional<double>> scores_;  // of the token being walked, by reading
  struct Window {
    std::uint32_t hash = 0;
    std::uint32_t key_at = 0;
    std::uint32_t key_size = 0;  // 0: a free slot (no key is empty)
    std::uint32_t scores_at = 0;
  };
  // What is learnt of one postagger, and the windows met with it: kept by each thread for the
  // postagger it used last, so that the documents of a language one after the other share
  // them. It holds the postagger, whose states and tag addresses name things in it.
  struct Memory {
    std::shared_ptr<const tlex::TLex> postagger;
    bool moves_learned = false;
    // The network is too large or too odd to look over: every walk may read anything.
    bool reads_everything = false;
    std::vector<std::pair<int, std::string>> marks;  // (offset, name), in label order
    // A stem whose first byte no stem move's target can take leads nowhere, whatever follows:
    // the key holds only that fact. Every stem is kept whole when a target has an epsilon or
    // a move.
    bool whole_stems = true;
    bool stem_leads[256] = {};
    // The targets of the tag and stem moves the start reaches, by offset + kMaxMove.
    std::vector<std::uint32_t> tag_targets[2 * kMaxMove + 1];
    std::vector<std::uint32_t> stem_targets[2 * kMaxMove + 1];
    // By the table entry of a shared tag (an owned one is looked over each time), the recent
    // ones in a small table by their address first.
    std::unordered_map<const void*, TagFacts> facts_by_tag;
    struct RecentTag {
      const void* tag = nullptr;
      TagFacts facts;
    };
    static constexpr std::size_t kRecentTags = 256;
    RecentTag recent_tags[kRecentTags];
    std::unordered_map<std::uint32_t, Reads> reads_after;
    // The windows met, by open addressing on the key's hash: their keys one after the other
    // in window_keys, their scores in window_scores.
    std::vector<Window> windows;
    std::size_t window_count = 0;
    std::string window_keys;
    std::vector<std::optional<double>> window_scores;
  };
  // This thread's memory of the engine's postagger, made anew for another postagger.
  std::shared_ptr<Memory> memory();
  // Asked for each reading of each token scored and of the neighbours whose tags the key
  // holds: the recent tags are found inline.
  [[gnu::always_inline]] inline const TagFacts& facts_of_tag(const InternedText& tag);
  [[gnu::noinline]] const TagFacts& facts_of_other_tag(const InternedText& tag);
  TagFacts owned_facts_;  // of the last owned tag asked for
  // Taken at a sentence's first token: another engine's taking the thread's memory then leaves
  // this one its own.
  std::shared_ptr<Memory> memory_owner_;
  Memory* memory_ = nullptr;  // of the token being scored; null until a sentence's first
  std::size_t windows_reused_ = 0;
  // The slot of the key being made, or the free slot it would take.
  [[gnu::always_inline]] inline std::size_t window_slot(std::uint32_t hash) const;
  void keep_window(std::size_t slot, std::uint32_t hash);
  static constexpr std::size_t kMaxWindows = std::size_t{1} << 16;
  static constexpr std::size_t kMaxWindowBytes = std::size_t{8} << 20;
  static constexpr std::size_t kMaxLearntStates = std::size_t{1} << 16;
};

using Engine = BasicEngine<tlex::IndexArcs>;
extern template class BasicEngine<tlex::IndexArcs>;

}  // namespace disambiguation
}  // namespace norvik
}  // namespace jov
