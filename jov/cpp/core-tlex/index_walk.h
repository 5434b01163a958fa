// Depth-first walks over a transducer's frozen form, the arc index the lookups read (ArcIndex
// in tlex.h): the arc cursor of one state in arc order, the search stacks, the live input, the
// walk loop and the driver that rule walkers derive from. Needs no network library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "core-tlex/tlex.h"

namespace jov {
namespace tlex {

// Rounds one walk may run before it is cut.
constexpr std::size_t kMaxWalkRounds = 10000;
// Items the stacks of the network library's walkers reserve up front.
constexpr std::size_t kReservedStackItems = 50;
// Items an index walker reserves: a rule's walker is made for every rule on every pass, and a
// reserve this small comes from the allocator's per-thread cache.
constexpr std::size_t kIndexWalkReservedItems = 16;

// A state of an index walk is the offset of its record; no state is kNoWalkState.
constexpr int kNoWalkState = -1;

// One arc as an index walk reads it: its labels and the record of its target, kNoWalkState for
// a target outside the network.
struct IndexArc {
  std::uint32_t ilabel;
  std::uint32_t olabel;
  int nextstate;
};

// The start record of an index; kNoWalkState when the network has no states.
inline int index_start(const ArcIndex& index) {
  return index.start == ArcIndex::kNoRecord ? kNoWalkState : static_cast<int>(index.start);
}

inline bool index_final(const ArcIndex& index, int state) {
  return state >= 0 && index.final_record(static_cast<std::uint32_t>(state));
}

// The arcs of one record in arc order (the order the network stored them in, whatever order
// the index keeps its entries in). kNoWalkState has no arcs. Reads the index, which must
// outlive it.
class IndexCursor {
 public:
  IndexCursor(const ArcIndex& index, int state) : index_(&index), record_(state) {
    if (state < 0) return;
    const auto record = static_cast<std::uint32_t>(state);
    count_ = index.arc_count(record);
    // Entries follow arc order unless the record sorts plain labels ahead (words[record + 1]).
    sorted_ = index.words[record + 1] != 0;
  }

  bool Done() const { return position_ >= count_; }
  IndexArc Value() const {
    const auto record = static_cast<std::uint32_t>(record_);
    const std::uint32_t entry = entry_of(record, position_);
    const std::uint32_t target = index_->words[entry + ArcIndex::kTarget];
    return IndexArc{index_->input_label(record, position_),
                    index_->words[entry + ArcIndex::kOutput],
                    (target & ArcIndex::kBadTarget) != 0 ? kNoWalkState
                                                         : static_cast<int>(target)};
  }
  void Next() { ++position_; }
  std::uint32_t Position() const { return position_; }

 private:
  std::uint32_t entry_of(std::uint32_t record, std::uint32_t order) const {
    const std::uint32_t first = record + ArcIndex::kHeadWords;
    if (!sorted_) return first + order * ArcIndex::kEntryWords;
    for (std::uint32_t entry = first; entry != first + count_ * ArcIndex::kEntryWords;
         entry += ArcIndex::kEntryWords) {
      if (index_->order(entry) == order) return entry;
    }
    return first;  // not reached: a record's entries hold every order once
  }

  const ArcIndex* index_;
  int record_;
  std::uint32_t count_ = 0;
  std::uint32_t position_ = 0;
  bool sorted_ = false;
};

// One entry of an index walk's stack. `state` kNoWalkState marks an item that only waits to
// be popped. The cursor starts on the first arc and only the client advances it.
template <typename Input, typename Value>
struct IndexStateItem {
  IndexStateItem(const ArcIndex& index, int state_id, Input saved, Value payload)
      : state(state_id), aiter(index, state_id), input(std::move(saved)), value(payload) {}

  std::int32_t state;
  IndexCursor aiter;
  Input input;
  Value value;
};

// One entry of the path of a walk that reads its arcs by itself: the state entered and what
// it saved, no arc cursor.
template <typename Input, typename Value>
struct PathItem {
  std::int32_t state;
  Input input;
  Value value;
};

// The search stack of a walk, one item per state entered. An index walk's items carry the
// arc cursor of their state (Cursor = IndexCursor), and the index must outlive the stack; a walk
// that reads its arcs by itself (a chain read record by record) keeps the path alone
// (Cursor = void). clear() keeps the storage, so a reused stack stops allocating. Not
// thread-safe.
template <typename InputT, typename ValueT, typename Cursor>
class WalkStack {
  static constexpr bool kWithCursor = !std::is_void<Cursor>::value;

 public:
  using Input = InputT;
  using Value = ValueT;
  using Item =
      std::conditional_t<kWithCursor, IndexStateItem<Input, Value>, PathItem<Input, Value>>;

  // Only the path form does without an index.
  template <bool kCursor = kWithCursor, typename std::enable_if<!kCursor, int>::type = 0>
  WalkStack() {}
  explicit WalkStack(const ArcIndex& index) : index_(&index) {}

  // Appends an item; an index walk's cursor is on the first arc of `state`.
  void push(int state, Input input, Value value) {
    if constexpr (kWithCursor) {
      items_.emplace_back(*index_, state, std::move(input), value);
    } else {
      items_.push_back(Item{state, std::move(input), value});
    }
  }
  Item& back() { return items_.back(); }
  const Item& back() const { return items_.back(); }
  void pop() { items_.pop_back(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  void reserve(std::size_t n) { items_.reserve(n); }
  Item& operator[](std::size_t i) { return items_[i]; }
  const Item& operator[](std::size_t i) const { return items_[i]; }
  // Empties the stack and makes it walk `index`, keeping its storage.
  void rebind(const ArcIndex& index) {
    items_.clear();
    index_ = &index;
  }

 private:
  std::vector<Item> items_;
  const ArcIndex* index_ = nullptr;
};

template <typename Input, typename Value>
using IndexStateStack = WalkStack<Input, Value, IndexCursor>;
template <typename Input, typename Value>
using PathStack = WalkStack<Input, Value, void>;

// The live input of a walk: the range being read and the read position. Iterators of utfcpp's
// checked kind carry their range, and their errors (comparing different ranges, a position
// outside the range) reach the caller unchanged.
template <typename Iterator>
struct InputState {
  Iterator begin;
  Iterator end;
  Iterator current;

  bool exhausted() const { return current == end; }
};

namespace detail {

// The walk loop every driver runs: the top item's next arc goes to client.check, an item
// without arcs left to client.pop, until the item the walk began with is popped. Returns false
// when the walk was cut (and the whole stack emptied) after kMaxWalkRounds rounds.
template <typename Client, typename Stack, typename Iterator>
bool run_walk(Client& client, Stack& stack, InputState<Iterator>& input) {
  const std::size_t depth = stack.size();
  if (depth == 0) return true;
  for (std::size_t round = 0; stack.size() >= depth; ++round) {
    if (round == kMaxWalkRounds) {
      stack.clear();
      return false;
    }
    auto& top = stack.back();
    // A copy: the client may grow the stack and move the item.
    const int state = top.state;
    if (state != -1 && !top.aiter.Done()) {
      client.check(state, top.aiter.Value(), input);
    } else {
      client.pop(state, input);
    }
  }
  return true;
}

// Rewinds the live input to what the popped item saved, then pops it.
template <typename Stack, typename Iterator>
void default_pop(Stack& stack, InputState<Iterator>& input) {
  using Input = typename Stack::Input;
  if constexpr (std::is_same<Input, InputState<Iterator>>::value) {
    input = stack.back().input;
  } else if constexpr (std::is_convertible<Input, Iterator>::value) {
    input.current = stack.back().input;
  }
  stack.pop();
}

}  // namespace detail

// The driver of a walk over a TLex's arc index. The client derives from it and offers
// check(int const& state, IndexArc const& arc, InputState<Iterator>& input), which must
// advance the top item's cursor by one arc, and may hide pop(int const&, InputState&). The
// TLex must outlive the driver. Not thread-safe; the TLex is only read.
template <typename Client, typename Stack, typename Iterator>
class IndexWalker {
 public:
  IndexWalker(Client* client, const TLex& tlex)
      : IndexWalker(client, tlex.arc_index(), tlex.input_labels()) {}
  // Over an index and labels read from a TLex once (asking a TLex for its index takes a lock
  // the first time and a check each time after).
  IndexWalker(Client* client, const ArcIndex& index, const SymbolTable& input_labels)
      : client_(client), index_(&index), input_labels_(&input_labels), stack_(index) {
    stack_.reserve(kIndexWalkReservedItems);
  }
  IndexWalker(const IndexWalker&) = delete;
  IndexWalker& operator=(const IndexWalker&) = delete;
  virtual ~IndexWalker() = default;

  // Runs the walk begun by the caller's last push until its start item is popped, or cuts it
  // after kMaxWalkRounds rounds, which empties the whole stack and counts in cut_walks().
  void sub_matcher(InputState<Iterator>& input) {
    if (!detail::run_walk(*client_, stack_, input)) ++cut_walks_;
  }
  void pop(const int&, InputState<Iterator>& input) { detail::default_pop(stack_, input); }

  std::size_t cut_walks() const { return cut_walks_; }

 protected:
  // Makes the driver walk another network, as if made for it, keeping its stack's storage.
  void rebind_walk(const ArcIndex& index, const SymbolTable& input_labels) {
    index_ = &index;
    input_labels_ = &input_labels;
    stack_.rebind(index);
    cut_walks_ = 0;
  }
  int start_state() const { return index_start(*index_); }
  bool is_final(int state) const { return index_final(*index_, state); }

  Client* client_;
  const ArcIndex* index_;
  const SymbolTable* input_labels_;
  Stack stack_;
  std::size_t cut_walks_ = 0;
};

}  // namespace tlex
}  // namespace jov
