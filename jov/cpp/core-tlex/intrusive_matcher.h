// Depth-first walks over a transducer through the network library's arc iterators: the search
// stack, the final-state table and the two drivers (tables owned, tables shared). The walk loop
// and the live input are index_walk.h's.
// Brings in OpenFst: include it only from the sources that walk rule transducers.
#pragma once

#include <fst/fst.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "core-tlex/index_walk.h"
#include "core-tlex/tlex.h"

namespace jov {
namespace tlex {

// The arcs of one state. A vector transducer hands out its arc array, which is then read by
// position without a virtual call; any other transducer is read through its own iterator.
// Move-only.
template <typename Arc>
class ArcCursor {
 public:
  ArcCursor(const fst::Fst<Arc>& network, int state) {
    if (state < 0) return;
    fst::ArcIteratorData<Arc> data;
    network.InitArcIterator(state, &data);
    base_ = data.base;
    arcs_ = data.arcs;
    count_ = data.narcs;
    // As OpenFst's own iterator: an arc array may be reference counted, a base is owned.
    if (base_ == nullptr) {
      ref_count_ = data.ref_count;
      if (ref_count_ != nullptr) ++*ref_count_;
    }
  }
  ArcCursor(ArcCursor&& other) noexcept
      : base_(other.base_),
        arcs_(other.arcs_),
        count_(other.count_),
        position_(other.position_),
        ref_count_(other.ref_count_) {
    other.base_ = nullptr;
    other.ref_count_ = nullptr;
  }
  ArcCursor& operator=(ArcCursor&& other) noexcept {
    if (this != &other) {
      release();
      base_ = other.base_;
      arcs_ = other.arcs_;
      count_ = other.count_;
      position_ = other.position_;
      ref_count_ = other.ref_count_;
      other.base_ = nullptr;
      other.ref_count_ = nullptr;
    }
    return *this;
  }
  ArcCursor(const ArcCursor&) = delete;
  ArcCursor& operator=(const ArcCursor&) = delete;
  ~ArcCursor() { release(); }

  bool Done() const { return base_ != nullptr ? base_->Done() : position_ >= count_; }
  const Arc& Value() const { return base_ != nullptr ? base_->Value() : arcs_[position_]; }
  void Next() {
    if (base_ != nullptr) {
      base_->Next();
    } else {
      ++position_;
    }
  }
  std::size_t Position() const { return base_ != nullptr ? base_->Position() : position_; }
  // Passes n arcs, which must not be more than are left.
  void Skip(std::size_t n) {
    if (base_ == nullptr) {
      position_ += n;
      return;
    }
    for (; n != 0; --n) base_->Next();
  }

 private:
  void release() {
    delete base_;
    base_ = nullptr;
    if (ref_count_ != nullptr) --*ref_count_;
    ref_count_ = nullptr;
  }

  fst::ArcIteratorBase<Arc>* base_ = nullptr;
  const Arc* arcs_ = nullptr;
  std::size_t count_ = 0;
  std::size_t position_ = 0;
  int* ref_count_ = nullptr;
};

// One entry of the search stack. `state` -1 marks an item that only waits to be popped (its
// cursor has no arcs). The cursor starts on the first arc and only the client advances it.
template <typename Arc, typename Input, typename Value>
struct StateItem {
  StateItem(const fst::Fst<Arc>& network, int state_id, Input saved, Value payload)
      : state(state_id), aiter(network, state_id), input(std::move(saved)), value(payload) {}

  std::int32_t state;
  ArcCursor<Arc> aiter;
  Input input;
  Value value;
};

// The search stack over one transducer, which must outlive it. Grows without bound; clear()
// keeps the storage, so a reused stack stops allocating. Not thread-safe.
template <typename ArcT, typename InputT, typename ValueT>
class StateStack {
 public:
  using Arc = ArcT;
  using Input = InputT;
  using Value = ValueT;
  using Item = StateItem<Arc, Input, Value>;

  explicit StateStack(const fst::Fst<Arc>& network) : network_(&network) {}

  // Appends an item whose cursor is on the first arc of `state`.
  void push(int state, Input input, Value value) {
    items_.emplace_back(*network_, state, std::move(input), value);
  }
  Item& back() { return items_.back(); }
  const Item& back() const { return items_.back(); }
  void pop() { items_.pop_back(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  void reserve(std::size_t n) { items_.reserve(n); }
  std::size_t capacity() const { return items_.capacity(); }
  Item& operator[](std::size_t i) { return items_[i]; }
  const Item& operator[](std::size_t i) const { return items_[i]; }
  const fst::Fst<Arc>& network() const { return *network_; }

 private:
  std::vector<Item> items_;
  const fst::Fst<Arc>* network_;
};

// One entry per state, in state order: true for a final state (final weight not Zero()).
template <typename Fst>
std::vector<bool> make_table(const Fst& network) {
  using Weight = typename Fst::Arc::Weight;
  std::vector<bool> table;
  for (fst::StateIterator<Fst> states(network); !states.Done(); states.Next()) {
    table.push_back(network.Final(states.Value()) != Weight::Zero());
  }
  return table;
}

// The driver that owns its tables, built from the transducer. The client derives from it and
// offers check(int const& state, Arc const& arc, InputState<Iterator>& input), which must
// advance the top item's cursor by one arc, and may hide pop(int const&, InputState&).
// The transducer must outlive the driver. Not thread-safe.
template <typename Client, typename Stack, typename Iterator, typename SymbolTableT>
class IntrusiveMatcher {
 public:
  using Arc = typename Stack::Arc;

  IntrusiveMatcher(Client& client, const fst::Fst<Arc>& network)
      : client_(client),
        network_(network),
        input_labels_(network.InputSymbols()),
        output_labels_(network.OutputSymbols()),
        final_states_(make_table(network)),
        stack_(network) {
    stack_.reserve(kReservedStackItems);
  }
  IntrusiveMatcher(const IntrusiveMatcher&) = delete;
  IntrusiveMatcher& operator=(const IntrusiveMatcher&) = delete;

  // Runs the walk begun by the caller's last push until its start item is popped, or cuts it
  // after kMaxWalkRounds rounds, which empties the whole stack and counts in cut_walks().
  virtual void sub_matcher(InputState<Iterator>& input) {
    if (!detail::run_walk(client_, stack_, input)) ++cut_walks_;
  }
  virtual ~IntrusiveMatcher() = default;

  void pop(const int&, InputState<Iterator>& input) { detail::default_pop(stack_, input); }

  // Walks cut at the round limit since construction (or the last reset_cut_walks()).
  std::size_t cut_walks() const { return cut_walks_; }
  void reset_cut_walks() { cut_walks_ = 0; }

 protected:
  Client& client_;
  const fst::Fst<Arc>& network_;
  SymbolTableT input_labels_;
  SymbolTableT output_labels_;
  std::vector<bool> final_states_;
  Stack stack_;
  std::size_t cut_walks_ = 0;
};

// The same driver over tables built once and owned elsewhere (a TLex that keeps its network),
// so any number of drivers over one transducer share them. The owner must outlive the driver.
// Not thread-safe; the shared tables are only read.
template <typename Client, typename Stack, typename Iterator, typename SymbolTableT>
class IntrusiveMatcherPointers {
 public:
  using Arc = typename Stack::Arc;

  IntrusiveMatcherPointers(Client* client, const fst::Fst<Arc>* network,
                           const SymbolTableT* input_labels, const SymbolTableT* output_labels,
                           const std::vector<bool>* final_states)
      : client_(client),
        network_(network),
        input_labels_(input_labels),
        output_labels_(output_labels),
        final_states_(final_states),
        stack_(*network) {
    stack_.reserve(kReservedStackItems);
  }
  // From an owner offering network(), input_labels(), output_labels() and final_states().
  template <typename Owner>
  IntrusiveMatcherPointers(Client* client, const Owner& owner)
      : IntrusiveMatcherPointers(client, &owner.network(), &owner.input_labels(),
                                 &owner.output_labels(), &owner.final_states()) {}
  IntrusiveMatcherPointers(const IntrusiveMatcherPointers&) = delete;
  IntrusiveMatcherPointers& operator=(const IntrusiveMatcherPointers&) = delete;

  // As IntrusiveMatcher::sub_matcher.
  virtual void sub_matcher(InputState<Iterator>& input) {
    if (!detail::run_walk(*client_, stack_, input)) ++cut_walks_;
  }
  virtual ~IntrusiveMatcherPointers() = default;

  void pop(const int&, InputState<Iterator>& input) { detail::default_pop(stack_, input); }

  std::size_t cut_walks() const { return cut_walks_; }
  void reset_cut_walks() { cut_walks_ = 0; }

 protected:
  Client* client_;
  const fst::Fst<Arc>* network_;
  const SymbolTableT* input_labels_;
  const SymbolTableT* output_labels_;
  const std::vector<bool>* final_states_;
  Stack stack_;
  std::size_t cut_walks_ = 0;
};

}  // namespace tlex
}  // namespace jov
