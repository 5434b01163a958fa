// The transducer builder: grows weighted transducers from arcs, nested groups (alternatives,
// unordered sets, closures) and whole networks, and optimises, combines, reads and writes them.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fst/fst-decl.h>

namespace fst {
struct FstWriteOptions;
}

namespace jov {
namespace tlex {

using NetworkPtr = std::shared_ptr<fst::StdVectorFst>;
using SymbolTablePtr = std::shared_ptr<fst::SymbolTable>;
// (label in the source table, label in the target table)
using LabelPairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

// One node of the builder's group tree. Items are owned by their parent's `group` (roots by the
// builder); `parent` never owns.
struct stack_item {
  NetworkPtr network;
  std::vector<std::shared_ptr<stack_item>> group;
  stack_item* parent = nullptr;
  // "" (plain nesting), "union", or "unordered:" + "adjacent", "shortest" or "longest".
  std::string separator_type;
  // Set on a continuation item that collects what follows a closed group.
  bool concat_group = false;
};

// Folds one member into an accumulating network.
using UnionFunction =
    std::function<void(const NetworkPtr& accumulator, const std::shared_ptr<stack_item>& member)>;

// Builds one weighted transducer (tropical semiring, all arc weights 0) from construction calls.
// Networks grow as chains from their last (highest-numbered) state; state 0 is the start.
// Labels are identifiers in the builder's "lower" (input) and "upper" (output) tables, both
// seeded with "eps" (0) and "EPS" (1). "The current network" is the network of `current`; "the
// group" is the `group` of the current item's parent.
//
// Errors: builder errors are std::runtime_error; errors of the transducer library are
// TLEXException. After an exception the networks involved are unusable; `clear` starts afresh.
// Thread-compatible: one thread at a time per builder; separate builders are independent.
class Builder {
 public:
  enum group_modifiers_type { star = 0, plus = 1, optional = 2 };

  // Counted repetitions ({m,n}) copy their group up to this many times; higher counts throw.
  static constexpr std::uint32_t max_repetitions = 1000;
  // Nor may the copies of one repetition hold more states than this in all, so that nested
  // counts ("((a|b){500}){500}") cannot grow a network without bound.
  static constexpr std::uint64_t max_repetition_states = 100000;
  // Unordered groups unite every ordering of their members (n!); larger groups throw.
  static constexpr std::size_t max_unordered_members = 7;

  Builder();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // Construction and tables.

  // Drops every item and table: one root (current), new tables holding "eps" 0 and "EPS" 1.
  void clear();
  // A new network without states carrying copies of both tables.
  NetworkPtr newNetwork() const;
  // A (copy-on-write) copy of `network` carrying copies of the builder's tables instead of its own.
  NetworkPtr newNetwork(const fst::StdVectorFst& network) const;
  void push_lable(const std::string& symbol);  // adds to both tables
  void push_upper_lable(const std::string& symbol);
  void push_lower_lable(const std::string& symbol);
  void addEpsilon();  // adds "eps" to both tables
  // When on, pushArc only looks labels up and throws for a missing one.
  void set_read_only_tables(bool read_only);
  // When on, the items' networks get no table copies when made, only when the builder reads
  // them or lets them go (build, setProperties, unions, joins). A copy shares the table until
  // the next new symbol, which then copies the whole table: a rule of many new labels, each in
  // an item of its own, costs the square of its labels. For callers that read no item's
  // tables themselves.
  void set_late_tables(bool late);
  // Shares `table` from now on; networks made earlier keep their copies.
  void set_lower_table(SymbolTablePtr table);
  void set_upper_table(SymbolTablePtr table);

  // Arcs, all on the current network, weight 0.

  // Room for `arcs` more arcs in a chain, so that pushing them moves no states.
  void reserve_chain(std::size_t arcs);

  // From the last state to a new state, symbols added to the tables when missing (or, with
  // read-only tables, a missing symbol throws after the new state was added).
  void pushArc(std::string_view lower, std::string_view upper);
  void pushArc(std::string_view label);
  // As pushArc, but always adds missing symbols.
  void pushUtf8Arc(const std::string& lower, const std::string& upper);
  // From the last state to a new state with raw labels (cut to 32 bits); tables untouched.
  void pushArcIDs(std::int64_t input, std::int64_t output);
  // Between two existing states (throws for a state that does not exist); no state is added.
  void addArc(int from, int to, const std::string& lower, const std::string& upper);
  void set_final();           // the last state; nothing for a network without states
  void set_final(int state);  // throws for a state that does not exist
  // Sorts the current network's arcs by input label (marking it sorted), clears its acceptor
  // mark and attaches copies of both tables.
  void setProperties();
  // setProperties, then the current network itself (shared with the builder).
  NetworkPtr simple_copy();

  // Group stack.

  void add_root();
  void push();
  // Appends a new item to `parent`'s group and returns it (owned by `parent`); current stays.
  stack_item* push(stack_item* parent);
  // Removes the current item; throws "To many pops." for a root.
  void pop();
  void open_rule();
  void close_rule();
  void open_group();
  // Closes the innermost group: its union or unordered combination, then the closure `closure`
  // ("", "*", "+", "?", "n" or "m,n").
  void close_group(const std::string& closure);
  // Ends the current member of the group and starts the next; kind "union" or "unordered:"+mode.
  // Throws when the current item is not in a group.
  void separator(const std::string& kind);
  // separator("unordered:" + mode) for "adjacent", "shortest" and "longest"; others do nothing.
  void unordered_separator(const std::string& mode);
  bool orit() const;
  bool unorderit() const;
  // Settles a pending continuation item; returns whether there was one.
  bool closing_concat_group();
  void append2ParentNode();
  // Throws std::runtime_error "TLEX Builder fatal error:" + text.
  [[noreturn]] void throw_exception(const std::string& text) const;
  void print_stack(const std::string& text);  // does nothing

  // Combining the members of the group.

  // The members from `first` on become one member holding their union (members without arcs
  // add nothing); that member becomes current. Chain members (plain lexicon lines) are united
  // as one minimal network of their strings; the relation is that of foreach_child. Nothing for a group of fewer than two members or
  // an index outside the group.
  void applyUnion(int first);
  // The union of the group's members, optimised and followed by one epsilon arc into a single
  // new last state, replaces them as member 0 (current).
  void union_groups();
  // The last member is appended to the one before it, which becomes current.
  void concat();
  void swap();  // exchanges the members of a group of exactly two

  // Closures on the current network.

  void closure(group_modifiers_type kind);
  void closure(std::uint32_t count);
  // From max(m, 1) to n copies, plus the empty string when m is 0. Throws for n < m, and
  // TLEXException for n above max_repetitions or n copies above max_repetition_states.
  void closure(std::uint32_t minimum, std::uint32_t maximum);
  // "+", "*", "?", or one or two comma-separated counts.
  void closure_modifier(const std::string& closure);

  // Optimisation of the current network. Ambiguous networks (one input, several outputs) are
  // determinised and minimised as acceptors of input:output pairs, so no reading is lost.

  void determinize();
  void minimize();
  void removeEpsilon();
  void reverse();
  // Exchanges input and output labels of the current network and the two tables.
  void invert();
  // Determinises; when `optimise`, the result is the minimal epsilon-free network of the
  // relation (deterministic on input:output pairs), however its members were united. Returns
  // the current network, owned by the builder. Closes no group.
  fst::StdVectorFst* build(bool optimise);

  // Two-network operations on a group of exactly two members (otherwise a warning on standard
  // output and no change).

  // The composition of member 0 with member 1 becomes a third member; current stays.
  void compose();
  // Member 0 minus member 1 (as sets of input:output pairs) goes into a new item appended to
  // the current item, which becomes current.
  void difference();
  // Arcs of member 0 labelled `label` are replaced by member 1; the result becomes a new
  // member and current.
  void replace(const std::string& label);
  // The intersection of member 0 and member 1 becomes a third member; current stays.
  void intersect();

  // Symbol tables, reading and writing.

  // Adds the source's symbols (read from key 0 up to the first gap) to the target; returns the
  // (source, target) identifier pairs.
  LabelPairs merge_tables(fst::SymbolTable& target, const fst::SymbolTable& source);
  // Relabels `network` into the builder's tables and appends it (shared) to the first root's
  // group as the new current item. Throws when it carries no input or output symbol table.
  void push_network(NetworkPtr network);
  // The same relabelling; appended to the current item's group, current unchanged.
  void push_network_inplace(NetworkPtr network);
  // Reads a network file and pushes it; false when the file cannot be read.
  bool read_fst(const std::string& path);
  // read_fst; throws "Could not read from stream. [" path "]" on failure.
  void read(const std::string& path);
  // Writes the current network as it stands, with both tables; returns the library's flag.
  bool write(const std::string& path);
  // write(path); throws "Could not save the " path "." on failure. Neither builds first.
  void save(const std::string& path);
  void raw_save(const std::string& path);
  // build(true), then the binary network with header and both tables; throws on failure.
  void write(std::ostream& stream);
  // The current network with the given options, without building; returns the success flag.
  bool write(std::ostream& stream, const fst::FstWriteOptions& options);

  // Debug output on standard output.

  void print_lower(const std::string& title);
  void print_upper(const std::string& title);
  void print_stack_item(int depth, const std::shared_ptr<stack_item>& item);

  // The top-level items; `clear` leaves exactly one.
  std::vector<std::shared_ptr<stack_item>> roots;
  // Receives the next arc; owned through `roots`.
  stack_item* current = nullptr;
  SymbolTablePtr lower_table;
  SymbolTablePtr upper_table;
  bool read_only_tables = false;

 private:
  stack_item* append_item(stack_item* parent);
  std::int32_t lower_id(std::string_view symbol, bool add);
  std::int32_t upper_id(std::string_view symbol, bool add);
  // The ids of one-byte labels met so far in one table, -1 where not yet known: most labels
  // are single letters, and the table's own lookup hashes each. Holds its table, so that a
  // new table is never taken for it.
  struct ByteLabels {
    SymbolTablePtr table;
    std::int32_t ids[128];
  };
  std::int32_t label_id(ByteLabels& known, const SymbolTablePtr& table, std::string_view symbol,
                        bool add);
  ByteLabels lower_bytes_;
  ByteLabels upper_bytes_;
  bool late_tables = false;
  void add_chain_arc(std::int32_t input, std::int32_t output);
  void attach_tables(fst::StdVectorFst& network) const;
  void relabel_into_tables(fst::StdVectorFst& network);
  void unordered_combination(stack_item* group_item);
  // The current network becomes the minimal network of its relation: epsilons removed, then
  // determinised and minimised as an acceptor of pairs.
  void optimise();
  // What applyUnion united into the network it left (its plain strings and its other members),
  // so that a later union extends it and build(true) makes the minimal network straight from
  // the strings. Defined in builder_operations.cc.
  // (Shared only so that its type may stay incomplete here.)
  struct UnionMemo;
  std::shared_ptr<UnionMemo> union_memo_;
  // The memo when it still describes `network` (same object, unchanged since), else null.
  UnionMemo* memo_for(const fst::StdVectorFst& network) const;
  // Links every final state of the current network by epsilon to one new last state, left
  // non-final, so that what follows continues from a single state.
  void join_final_states();
  friend void foreach_group(Builder&, const NetworkPtr&, const UnionFunction&);
  // The members of a group of exactly two, epsilon-free when asked, with the builder's tables;
  // nulls (after the warning on standard output) for any other group.
  std::pair<NetworkPtr, NetworkPtr> pair_members(const char* operation, bool remove_epsilons);
};

// See Builder::applyUnion: folds members [first, end) of the group into a new one-state network
// that replaces the network of the member at `first`.
void foreach_child(Builder& builder, const UnionFunction& fold, int first);
// See Builder::union_groups: folds every member of the group into `accumulator`.
void foreach_group(Builder& builder, const NetworkPtr& accumulator, const UnionFunction& fold);
// Adds the member's network to `accumulator` (the library's union); members with at most one
// state add nothing.
void union_networks(const NetworkPtr& accumulator, const std::shared_ptr<stack_item>& member);
// The title line, then "<counter>:<key>=<symbol>" per symbol in table order.
void print_symbol_table(const std::string& title, const fst::SymbolTable& table);

}  // namespace tlex
}  // namespace jov
