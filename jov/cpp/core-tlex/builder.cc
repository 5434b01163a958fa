// The transducer builder's tables, arcs and group stack.
#include "core-tlex/builder.h"

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "core-tlex/builder_labels.h"
#include "core-tlex/network_ops.h"
#include "core-tlex/tlex_exception.h"

namespace jov {
namespace tlex {

namespace {

// unordered_combination cuts this prefix off again to get the bare mode, so separator types and
// modes must be joined with it exactly.
constexpr const char* kUnorderedPrefix = "unordered:";

// Expects a network without states: the state added is then 0, the start from which the chain arcs
// grow.
void add_start_state(fst::StdVectorFst& network) {
  network.SetStart(network.AddState());
}

// AddSymbol hands out keys from 0 upwards, so the order of the two calls fixes "eps" at 0, the
// label the library reads as epsilon, and "EPS" at 1.
SymbolTablePtr seeded_table(const char* name) {
  auto table = std::make_shared<fst::SymbolTable>(name);
  table->AddSymbol("eps");
  table->AddSymbol("EPS");
  return table;
}

std::int32_t find_or_add(fst::SymbolTable& table, std::string_view symbol, bool add) {
  // Find first: adding to a table that networks still share copies the whole table.
  std::int64_t id = table.Find(symbol);
  // With `add` off, a missing symbol comes back as fst::kNoSymbol, which is -1 and survives the
  // cast to 32 bits, so callers can compare with it.
  if (id == fst::kNoSymbol && add) id = table.AddSymbol(symbol);
  return static_cast<std::int32_t>(id);
}

}  // namespace

Builder::Builder() { clear(); }

Builder::~Builder() = default;


void Builder::clear() {
  union_memo_.reset();
  roots.clear();
  current = nullptr;
  add_root();
  lower_table = seeded_table("lower");
  upper_table = seeded_table("upper");
}

NetworkPtr Builder::newNetwork() const {
  auto network = std::make_shared<fst::StdVectorFst>();
  attach_tables(*network);
  return network;
}

// Only the tables are exchanged; the arcs keep their label numbers. The caller must know that
// these numbers mean the same in this builder.
NetworkPtr Builder::newNetwork(const fst::StdVectorFst& network) const {
  auto copy = std::make_shared<fst::StdVectorFst>(network);
  attach_tables(*copy);
  return copy;
}

// The network takes copies of the tables as they are now. Symbols added later are not in them, so
// this is called again before a network is joined or handed out.
void Builder::attach_tables(fst::StdVectorFst& network) const {
  network.SetInputSymbols(lower_table.get());
  network.SetOutputSymbols(upper_table.get());
}

void Builder::push_lable(const std::string& symbol) {
  push_lower_lable(symbol);
  push_upper_lable(symbol);
}

void Builder::push_upper_lable(const std::string& symbol) {
  find_or_add(*upper_table, symbol, true);
}

void Builder::push_lower_lable(const std::string& symbol) {
  find_or_add(*lower_table, symbol, true);
}

void Builder::addEpsilon() { push_lable("eps"); }

void Builder::set_read_only_tables(bool read_only) { read_only_tables = read_only; }

void Builder::set_late_tables(bool late) { late_tables = late; }

void Builder::set_lower_table(SymbolTablePtr table) { lower_table = std::move(table); }

void Builder::set_upper_table(SymbolTablePtr table) { upper_table = std::move(table); }

std::int32_t Builder::label_id(ByteLabels& known, const SymbolTablePtr& table,
                               std::string_view symbol, bool add) {
  // Only one-byte ASCII labels have a slot in `ids`: "a" uses slot 97. Empty labels, longer ones
  // and bytes from 128 up would fall outside it and go to the table.
  if (symbol.size() != 1 || static_cast<unsigned char>(symbol[0]) >= 128) {
    return find_or_add(*table, symbol, add);
  }
  // Tables are compared by pointer, so a table exchanged by clear or a setter is noticed at the
  // next lookup. The ids are then forgotten, as the same letter may have another id there.
  if (known.table != table) {
    known.table = table;
    std::fill(std::begin(known.ids), std::end(known.ids), -1);
  }
  std::int32_t& id = known.ids[static_cast<unsigned char>(symbol[0])];
  if (id < 0) {
    // Ids in a table never change; one not found is looked for again next time.
    const std::int32_t found = find_or_add(*table, symbol, add);
    if (found == fst::kNoSymbol) return found;
    id = found;
  }
  return id;
}

std::int32_t Builder::lower_id(std::string_view symbol, bool add) {
  return label_id(lower_bytes_, lower_table, symbol, add);
}

std::int32_t Builder::upper_id(std::string_view symbol, bool add) {
  return label_id(upper_bytes_, upper_table, symbol, add);
}

// The caller must have added the target state already: with states 0 to 3 the arc runs from 2 to
// 3. On a network of one state the source would be -1.
void Builder::add_chain_arc(std::int32_t input, std::int32_t output) {
  fst::StdVectorFst& network = *current->network;
  const int to = network.NumStates() - 1;
  network.AddArc(to - 1, fst::StdArc(input, output, fst::TropicalWeight::One(), to));
}

void Builder::reserve_chain(std::size_t arcs) {
  fst::StdVectorFst& network = *current->network;
  // The library takes a total, not an increment, so the present states are counted in.
  network.ReserveStates(network.NumStates() + static_cast<int>(arcs));
}

void Builder::pushArc(std::string_view lower, std::string_view upper) {
  fst::StdVectorFst& network = *current->network;
  // An optimisation that emptied the network leaves no last state to continue from.
  if (network.NumStates() == 0) throw_exception("pushArc on a network without states.");
  // The state comes before the lookups because add_chain_arc takes the last state as its target.
  network.AddState();
  const bool add = !read_only_tables;
  const std::int32_t input = lower_id(lower, add);
  if (input == fst::kNoSymbol) {
    throw std::runtime_error(
        "ERROR: tlex:builder::pushArc (lower) table is read only and label is not found[" +
        std::string(lower) + "]");
  }
  const std::int32_t output = upper_id(upper, add);
  if (output == fst::kNoSymbol) {
    throw std::runtime_error(
        "ERROR: tlex:builder::pushArc (upper) table is read only and label is not found[" +
        std::string(upper) + "]");
  }
  add_chain_arc(input, output);
}

void Builder::pushArc(std::string_view label) { pushArc(label, label); }

void Builder::pushUtf8Arc(const std::string& lower, const std::string& upper) {
  fst::StdVectorFst& network = *current->network;
  if (network.NumStates() == 0) throw_exception("pushUtf8Arc on a network without states.");
  network.AddState();
  add_chain_arc(lower_id(lower, true), upper_id(upper, true));
}

void Builder::pushArcIDs(std::int64_t input, std::int64_t output) {
  fst::StdVectorFst& network = *current->network;
  if (network.NumStates() == 0) throw_exception("pushArcIDs on a network without states.");
  network.AddState();
  // Going through the unsigned type keeps the low 32 bits: 4294967297 becomes 1, and -1 stays -1.
  add_chain_arc(static_cast<std::int32_t>(static_cast<std::uint32_t>(input)),
                static_cast<std::int32_t>(static_cast<std::uint32_t>(output)));
}

void Builder::addArc(int from, int to, const std::string& lower, const std::string& upper) {
  fst::StdVectorFst& network = *current->network;
  const int states = network.NumStates();
  if (from < 0 || from >= states || to < 0 || to >= states) {
    throw_exception("addArc between states " + std::to_string(from) + " and " +
                    std::to_string(to) + " of a network of " + std::to_string(states) +
                    " states.");
  }
  // The last state is the same afterwards, so a following pushArc continues from where it would
  // have without this arc.
  network.AddArc(from, fst::StdArc(lower_id(lower, true), upper_id(upper, true),
                                   fst::TropicalWeight::One(), to));
}

void Builder::set_final() { ops::set_last_final(*current->network); }

void Builder::set_final(int state) {
  fst::StdVectorFst& network = *current->network;
  if (state < 0 || state >= network.NumStates()) {
    throw_exception("set_final on state " + std::to_string(state) + " of a network of " +
                    std::to_string(network.NumStates()) + " states.");
  }
  network.SetFinal(state, fst::TropicalWeight::One());
}

void Builder::setProperties() {
  fst::StdVectorFst& network = *current->network;
  // The library trusts the sorted mark, so the arcs are really sorted before it is set.
  ops::sort_input_labels(network);
  // Only the mark for "is an acceptor" is cleared. Arcs may have differing input and output
  // labels, and a stale mark would let the library treat the network as an acceptor.
  network.SetProperties(0, fst::kAcceptor);
  attach_tables(network);
}

NetworkPtr Builder::simple_copy() {
  setProperties();
  return current->network;
}

stack_item* Builder::append_item(stack_item* parent) {
  auto item = std::make_shared<stack_item>();
  // A network made without tables gets them from attach_tables later, for instance in
  // append2ParentNode or setProperties.
  item->network = late_tables ? std::make_shared<fst::StdVectorFst>() : newNetwork();
  add_start_state(*item->network);
  item->parent = parent;
  // The group holds the item by shared pointer, so the raw pointer returned stays good while the
  // group grows and ends when the item leaves it.
  parent->group.push_back(item);
  return item.get();
}

void Builder::add_root() {
  auto root = std::make_shared<stack_item>();
  root->network = newNetwork();
  add_start_state(*root->network);
  // A root never has a parent: pop and the group tests rely on that.
  roots.push_back(root);
  current = root.get();
}

void Builder::push() { current = append_item(current); }

stack_item* Builder::push(stack_item* parent) { return append_item(parent); }

void Builder::pop() {
  // Read before pop_back, which may free the current item. The last member of the group is what
  // goes, so `current` must be that member; the sibling before it, or else the parent, takes over.
  stack_item* parent = current->parent;
  if (parent == nullptr) throw_exception("To many pops.");
  parent->group.pop_back();
  current = parent->group.empty() ? parent : parent->group.back().get();
}

void Builder::open_rule() {
  // Returns to the newest root from whatever depth `current` was at, so each rule becomes a
  // further member of that root's group.
  current = roots.back().get();
  push();
}

void Builder::close_rule() {
  closing_concat_group();
  set_final();
}

void Builder::open_group() {
  closing_concat_group();
  set_final();
  push();
}

void Builder::separator(const std::string& kind) {
  closing_concat_group();
  set_final();
  stack_item* parent = current->parent;
  if (parent == nullptr) throw_exception("separator outside a group.");
  // The kind is kept once for the whole group, so with mixed separators the last one decides how
  // close_group combines all members.
  parent->separator_type = kind;
  current = append_item(parent);
}

void Builder::unordered_separator(const std::string& mode) {
  if (mode == "adjacent" || mode == "shortest" || mode == "longest") {
    separator(kUnorderedPrefix + mode);
  }
}

bool Builder::orit() const {
  return current != nullptr && current->parent != nullptr &&
         current->parent->separator_type == "union";
}

bool Builder::unorderit() const {
  // Nine characters cover the word without its colon, so the test holds for each of the three
  // modes.
  return current != nullptr && current->parent != nullptr &&
         current->parent->separator_type.compare(0, 9, "unordered") == 0;
}

bool Builder::closing_concat_group() {
  if (current == nullptr || !current->concat_group) return false;
  // A continuation starts with one state, so two mean that something followed the group. In "(a)b"
  // the "b" is joined to the parent; after a bare "(a)" the empty item is dropped.
  if (current->network->NumStates() >= 2) {
    append2ParentNode();
  } else {
    pop();
  }
  return true;
}

void Builder::append2ParentNode() {
  stack_item* parent = current->parent;
  // Joins only a sole member. Groups with several must first be combined into one, and a root has
  // nothing to be joined to; both are left as they are.
  if (parent == nullptr || parent->group.size() != 1) return;
  // Concatenation continues from final states, so without this mark nothing of the second network
  // could be reached.
  ops::set_last_final(*parent->network);
  ops::set_last_final(*current->network);
  // Both sides use the builder's labels; fresh table copies keep the library's table check
  // from failing on copies taken at different times.
  attach_tables(*parent->network);
  attach_tables(*current->network);
  ops::concat(*parent->network, *current->network);
  pop();
}

void Builder::close_group(const std::string& closure) {
  closing_concat_group();
  if (orit()) {
    union_groups();
  } else if (unorderit()) {
    unordered_combination(current->parent);
  }
  // The closure must come after the members are combined and before the append: in "x(a|b)*" it
  // then repeats the union alone, not the "x" already in the parent.
  if (!closure.empty()) closure_modifier(closure);
  append2ParentNode();
  if (current == nullptr || current->concat_group) return;
  set_final();
  // What follows the group is collected in an item of its own, so that a closure on a later group
  // cannot reach back. closing_concat_group joins it to the parent at the next group, separator or
  // end of rule.
  push();
  current->concat_group = true;
}

void Builder::unordered_combination(stack_item* group_item) {
  const std::string mode = group_item->separator_type.substr(std::string(kUnorderedPrefix).size());
  const std::size_t count = group_item->group.size();
  // Checked before the group is touched. Seven members already give 5040 orderings, each built as
  // a network of its own.
  if (count > max_unordered_members) {
    throw TLEXException("ERROR: TLEX unordered group of " + std::to_string(count) +
                        " members is above the limit of " +
                        std::to_string(max_unordered_members) + " members");
  }
  // push_network_inplace appends to the current item's group, so the group item is made current
  // and its group emptied; the combined network then becomes its sole member, as append2ParentNode
  // requires.
  current = group_item;
  std::vector<std::shared_ptr<stack_item>> members = std::move(group_item->group);
  group_item->group.clear();

  // The orderings' union does not depend on the order they are listed in, so the members'
  // own order starts the sequence.
  std::vector<std::size_t> order(count);
  // next_permutation stops after the highest ordering, so only an ascending start visits them all:
  // for three members from 0 1 2 to 2 1 0, six in total.
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  Builder orderings;
  do {
    Builder sequence;
    for (std::size_t k = 0; k < count; ++k) {
      // A gap goes before every member but the first. It is one shortest-match label, any number
      // of any-token labels, or an empty group for "adjacent"; output label 0 makes the gap write
      // nothing.
      if (k > 0) {
        sequence.open_rule();
        sequence.open_group();
        if (mode == "shortest") {
          sequence.pushArcIDs(tlex::NVK_OPERATOR_SHORTEST_MATCH, 0);
          sequence.close_group("");
        } else if (mode == "longest") {
          sequence.pushArcIDs(tlex::NVK_ANY_TOKEN, 0);
          sequence.close_group("*");
        } else {
          sequence.close_group("");
        }
        sequence.close_rule();
        // Appends the gap to what precedes it, and the concat below appends the member to that, so
        // the sequence grows as A, A gap, A gap B.
        sequence.concat();
      }
      // Each ordering uses every member again, so it works on a copy and the final mark set next
      // does not reach the original.
      NetworkPtr member = sequence.newNetwork(*members[order[k]]->network);
      ops::set_last_final(*member);
      sequence.push_network(member);
      sequence.concat();
    }
    sequence.build(false);
    // The shared pointer keeps this network alive when `sequence` ends with the loop pass.
    orderings.push_network(sequence.current->network);
  } while (std::next_permutation(order.begin(), order.end()));

  orderings.applyUnion(0);
  orderings.build(false);
  push_network_inplace(orderings.current->network);
  // The closure and append in close_group work on the current item, so the combined member has to
  // be current on return.
  current = group_item->group.back().get();
  // The optimised union's last state need not be final (with "longest" it is inside the
  // any-token loop), yet the closure and the append that follow make the last state final.
  join_final_states();
}

void Builder::throw_exception(const std::string& text) const {
  throw std::runtime_error("TLEX Builder fatal error:" + text);
}

void Builder::print_stack(const std::string&) {}

}  // namespace tlex
}  // namespace jov
