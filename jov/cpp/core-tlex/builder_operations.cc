// The builder's operations on finished groups: unions, concatenation, closures, optimisation,
// two-network operations, symbol-table merging, files and debug prints.
#include <fst/fst.h>
#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include <memory>
#include <stdexcept>

#include "core-tlex/builder.h"
#include "core-tlex/network_ops.h"
#include "core-tlex/tlex_exception.h"
#include "util/output.h"
#include "util/string_utils.h"

namespace jov {
namespace tlex {

namespace {

stack_item* group_of(const Builder& builder) {
  return builder.current == nullptr ? nullptr : builder.current->parent;
}

TLEXException repetition_limit_error(const std::string& count) {
  return TLEXException("ERROR: TLEX Closure out_of_range: the count " + count +
                       " is above the limit of " + std::to_string(Builder::max_repetitions) +
                       " repetitions");
}

// One count of a closure text: an unsigned decimal number (leading blanks allowed, text after
// the digits ignored), at most max_repetitions.
std::uint32_t parse_count(const std::string& text) {
  unsigned long count = 0;
  try {
    count = std::stoul(text);
  } catch (const std::invalid_argument&) {
    throw std::runtime_error("ERROR: TLEX Closure invalid_argument, could not convert value");
  } catch (const std::out_of_range&) {
    throw repetition_limit_error(text);
  }
  // A leading minus sign converts to a huge value and is rejected here too.
  if (count > Builder::max_repetitions) throw repetition_limit_error(text);
  return static_cast<std::uint32_t>(count);
}

}  // namespace

namespace {

// Unites `member` into `accumulator`, both labelled with this builder's tables. The library
// would compare the two tables' checksums, which it recomputes over every symbol once a table
// has changed: uniting one member after each new label would cost the square of the labels.
// The accumulator leaves its tables aside for the union instead, and takes them back.
void unite(fst::StdVectorFst& accumulator, const fst::StdVectorFst& member) {
  std::unique_ptr<fst::SymbolTable> input;
  std::unique_ptr<fst::SymbolTable> output;
  if (accumulator.InputSymbols() != nullptr) input.reset(accumulator.InputSymbols()->Copy());
  if (accumulator.OutputSymbols() != nullptr) output.reset(accumulator.OutputSymbols()->Copy());
  accumulator.SetInputSymbols(nullptr);
  accumulator.SetOutputSymbols(nullptr);
  ops::union_into(accumulator, member);
  accumulator.SetInputSymbols(input.get());
  accumulator.SetOutputSymbols(output.get());
}

}  // namespace

void union_networks(const NetworkPtr& accumulator, const std::shared_ptr<stack_item>& member) {
  fst::StdVectorFst& network = *member->network;
  if (network.NumStates() <= 1) return;
  network.SetInputSymbols(accumulator->InputSymbols());
  network.SetOutputSymbols(accumulator->OutputSymbols());
  unite(*accumulator, network);
}

void foreach_child(Builder& builder, const UnionFunction& fold, int first) {
  stack_item* group = group_of(builder);
  if (group == nullptr || group->group.size() < 2) return;
  const int size = static_cast<int>(group->group.size());
  if (first < 0 || first >= size) return;
  builder.set_final();
  NetworkPtr accumulator = builder.newNetwork();
  accumulator->SetStart(accumulator->AddState());
  for (int i = first; i < size; ++i) fold(accumulator, group->group[i]);
  for (int pops = size - first - 1; pops > 0; --pops) builder.pop();
  builder.current->network = accumulator;
}

void foreach_group(Builder& builder, const NetworkPtr& accumulator, const UnionFunction& fold) {
  stack_item* group = group_of(builder);
  if (group == nullptr || group->group.size() <= 1) return;
  builder.set_final();
  for (const auto& member : group->group) fold(accumulator, member);
  for (std::size_t pops = group->group.size() - 1; pops > 0; --pops) builder.pop();
  builder.current->network = accumulator;
  builder.optimise();
  builder.join_final_states();
}

void Builder::join_final_states() {
  push();
  pushUtf8Arc("eps", "eps");
  stack_item* joint = current;
  if (joint->parent->group.size() == 1) {
    attach_tables(*joint->parent->network);
    attach_tables(*joint->network);
    ops::concat(*joint->parent->network, *joint->network);
  }
  pop();
}

namespace {

// What a union memo checks to tell that its network is as the union left it: a pushed or added
// arc, a closure, a concatenation or a new final state all change it.
struct Fingerprint {
  int states = 0;
  std::size_t arcs = 0;
  std::size_t finals = 0;
  int start = -1;
  bool operator==(const Fingerprint& other) const {
    return states == other.states && arcs == other.arcs && finals == other.finals &&
           start == other.start;
  }
};

Fingerprint fingerprint(const fst::StdVectorFst& network) {
  Fingerprint print;
  print.states = network.NumStates();
  print.start = network.Start();
  for (int state = 0; state < print.states; ++state) {
    print.arcs += network.NumArcs(state);
    if (network.Final(state) != fst::TropicalWeight::Zero()) ++print.finals;
  }
  return print;
}

}  // namespace

struct Builder::UnionMemo {
  const fst::StdVectorFst* network = nullptr;
  Fingerprint print;
  ops::PairStrings strings;          // every plain member united so far
  std::vector<NetworkPtr> general;   // every other member united so far (kept, not copied)
};

Builder::UnionMemo* Builder::memo_for(const fst::StdVectorFst& network) const {
  if (union_memo_ == nullptr || union_memo_->network != &network) return nullptr;
  if (!(union_memo_->print == fingerprint(network))) return nullptr;
  return union_memo_.get();
}

// The union of foreach_child with union_networks, made cheaper without changing the relation:
// members that are plain chains (most lexicon lines) become one minimal network of their pair
// strings, and a network left by an earlier union is extended in place instead of copied, so
// uniting in batches costs what one union does. The memo keeps what was united, for build.
void Builder::applyUnion(int first) {
  stack_item* group = current == nullptr ? nullptr : current->parent;
  if (group == nullptr || group->group.size() < 2) return;
  const int size = static_cast<int>(group->group.size());
  if (first < 0 || first >= size) return;
  set_final();

  NetworkPtr& head = group->group[static_cast<std::size_t>(first)]->network;
  UnionMemo* memo = memo_for(*head);
  // Nobody else may see the network change; a copy of it serves otherwise.
  if (memo != nullptr && head.use_count() > 1) head = newNetwork(*head);
  std::unique_ptr<UnionMemo> fresh;
  if (memo == nullptr) {
    fresh = std::make_unique<UnionMemo>();
    memo = fresh.get();
  }

  ops::PairStrings strings;
  std::vector<NetworkPtr> others;
  for (int i = memo == fresh.get() ? first : first + 1; i < size; ++i) {
    const NetworkPtr& network = group->group[static_cast<std::size_t>(i)]->network;
    if (network->NumStates() <= 1) continue;  // adds nothing, as in union_networks
    strings.begins.push_back(strings.symbols.size());
    if (!ops::chain_pairs(*network, strings.symbols)) {
      strings.begins.pop_back();
      others.push_back(network);
    }
  }

  NetworkPtr accumulator;
  if (memo != fresh.get()) {
    accumulator = head;
    attach_tables(*accumulator);
  } else {
    accumulator = newNetwork();
    accumulator->SetStart(accumulator->AddState());
  }
  if (!strings.begins.empty()) {
    auto plain = std::make_shared<fst::StdVectorFst>();
    std::vector<std::uint32_t> order;
    ops::string_set_network(strings, *plain, &order);
    if (memo == fresh.get() && accumulator->NumStates() == 1) {
      // The minimal network of the plain members is the whole of the union so far. Its start
      // has no arcs in and its last state is the final sink, as a union's needs.
      accumulator = plain;
      attach_tables(*accumulator);
    } else {
      unite(*accumulator, *plain);
    }
    // Kept in the order taken, one run of the memo's strings: the build merges the runs
    // instead of sorting every string again.
    ops::PairStrings& kept = memo->strings;
    kept.runs.push_back(kept.begins.size());
    for (std::uint32_t i : order) {
      const std::size_t begin = strings.begins[i];
      const std::size_t end = i + 1 < strings.begins.size() ? strings.begins[i + 1]
                                                            : strings.symbols.size();
      kept.begins.push_back(kept.symbols.size());
      kept.symbols.insert(kept.symbols.end(),
                          strings.symbols.begin() + static_cast<std::ptrdiff_t>(begin),
                          strings.symbols.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  for (const NetworkPtr& other : others) {
    other->SetInputSymbols(accumulator->InputSymbols());
    other->SetOutputSymbols(accumulator->OutputSymbols());
    unite(*accumulator, *other);
    memo->general.push_back(other);
  }
  // The members after the first go in the order they were made, which frees their memory
  // faster than popping them one by one from the end.
  group->group.erase(group->group.begin() + first + 1, group->group.end());
  current = group->group.back().get();
  current->network = accumulator;
  if (fresh != nullptr) union_memo_ = std::move(fresh);
  union_memo_->network = accumulator.get();
  union_memo_->print = fingerprint(*accumulator);
}

void Builder::union_groups() { foreach_group(*this, newNetwork(), union_networks); }

void Builder::concat() {
  stack_item* group = group_of(*this);
  if (group == nullptr || group->group.size() < 2) return;
  fst::StdVectorFst& before = *group->group[group->group.size() - 2]->network;
  fst::StdVectorFst& last = *group->group.back()->network;
  attach_tables(before);
  attach_tables(last);
  ops::concat(before, last);
  pop();
}

void Builder::swap() {
  stack_item* group = group_of(*this);
  if (group != nullptr && group->group.size() == 2) std::swap(group->group[0], group->group[1]);
}

void Builder::closure(group_modifiers_type kind) {
  set_final();
  switch (kind) {
    case star:
      ops::closure(*current->network, false);
      break;
    case plus:
      ops::closure(*current->network, true);
      break;
    case optional:
      closure(0, 1);
      break;
  }
}

void Builder::closure(std::uint32_t count) { closure(count, count); }

void Builder::closure(std::uint32_t minimum, std::uint32_t maximum) {
  if (maximum < minimum) {
    throw std::runtime_error("ERROR: first range should be bigger then the second value");
  }
  if (maximum > max_repetitions) throw repetition_limit_error(std::to_string(maximum));
  if (current->network->NumStates() == 0) {
    // Nothing to repeat (a group of empty members): no words, or with a minimum of 0 only the
    // empty word.
    if (minimum == 0) {
      NetworkPtr empty_word = newNetwork();
      empty_word->SetStart(empty_word->AddState());
      empty_word->SetFinal(0, fst::TropicalWeight::One());
      current->network = empty_word;
    }
    return;
  }
  const std::uint64_t unit_states = static_cast<std::uint64_t>(current->network->NumStates());
  if (unit_states * maximum > max_repetition_states) {
    throw TLEXException("ERROR: TLEX Closure out_of_range: " + std::to_string(maximum) +
                        " copies of " + std::to_string(unit_states) +
                        " states are above the limit of " +
                        std::to_string(max_repetition_states) + " states");
  }
  set_final();
  NetworkPtr result = newNetwork(*current->network);
  NetworkPtr unit = newNetwork(*current->network);
  // Every final state of the first i copies stays final once i reaches the minimum, not only
  // the last state: a unit may end in several states.
  std::vector<std::pair<int, fst::TropicalWeight>> finals;
  if (minimum == 0) finals.emplace_back(0, fst::TropicalWeight::One());
  for (std::uint32_t i = 1; i < maximum; ++i) {
    if (i >= minimum) {
      for (int state = 0; state < result->NumStates(); ++state) {
        const fst::TropicalWeight weight = result->Final(state);
        if (weight != fst::TropicalWeight::Zero()) finals.emplace_back(state, weight);
      }
    }
    ops::concat(*result, *unit);
  }
  ops::set_last_final(*result);
  for (const auto& final : finals) result->SetFinal(final.first, final.second);
  current->network = result;
}

void Builder::closure_modifier(const std::string& closure_text) {
  if (closure_text == "+") return closure(plus);
  if (closure_text == "*") return closure(star);
  if (closure_text == "?") return closure(optional);
  const std::vector<std::string> parts = jov::string::split_vector(closure_text, ',', false);
  if (parts.size() == 1) return closure(parse_count(parts[0]));
  if (parts.size() == 2) {
    const std::uint32_t minimum = parse_count(parts[0]);
    return closure(minimum, parse_count(parts[1]));
  }
  throw std::runtime_error("ERROR: Invalid iterator type or range");
}

void Builder::determinize() {
  // A chain is deterministic already: determinising it as an acceptor of pairs (a true epsilon
  // being a pair like any other) gives the same states and arcs. Lexicon rules are chains,
  // built one at a time.
  std::vector<ops::PairSymbol> pairs;
  if (ops::chain_pairs(*current->network, pairs)) {
    attach_tables(*current->network);
    return;
  }
  NetworkPtr result = newNetwork();
  ops::determinize(*current->network, *result, 1);
  attach_tables(*result);
  current->network = result;
}

void Builder::minimize() { ops::minimize(*current->network); }

void Builder::removeEpsilon() { ops::rm_epsilon(*current->network); }

void Builder::reverse() {
  NetworkPtr result = newNetwork();
  ops::reverse(*current->network, *result);
  attach_tables(*result);
  current->network = result;
}

void Builder::invert() {
  union_memo_.reset();  // its strings hold the labels on their old sides
  // The labels change sides together with their tables, so the network keeps its meaning.
  ops::invert(*current->network);
  std::swap(lower_table, upper_table);
  attach_tables(*current->network);
}

void Builder::optimise() {
  // Epsilons go first: determinised as ordinary pairs they keep apart members that unions
  // reached through epsilon chains of different depths, and the result is neither minimal nor
  // deterministic at its start.
  if (ops::has_epsilons(*current->network)) removeEpsilon();
  setProperties();
  if (!ops::deterministic_on_pairs(*current->network)) determinize();
  setProperties();
  minimize();
}

fst::StdVectorFst* Builder::build(bool optimise_network) {
  setProperties();
  const UnionMemo* memo = memo_for(*current->network);
  // A union of plain strings only is made again as their minimal network, which is
  // deterministic too: far cheaper than determinising the union.
  if (!optimise_network && memo != nullptr && memo->general.empty()) optimise_network = true;
  if (optimise_network) {
    if (memo != nullptr) {
      // The same relation, made straight from what was united: the strings' minimal network,
      // and the general members, if any, united with it and optimised.
      std::shared_ptr<UnionMemo> taken = std::move(union_memo_);
      NetworkPtr network = newNetwork();
      // The union's network goes first, so that the new one takes its memory.
      current->network = network;
      ops::string_set_network(taken->strings, *network);
      taken->strings = ops::PairStrings();
      if (!taken->general.empty()) {
        if (network->NumStates() == 1 && network->Final(0) == fst::TropicalWeight::Zero()) {
          network->DeleteStates();  // no strings: nothing to unite with
        }
        for (const NetworkPtr& other : taken->general) {
          other->SetInputSymbols(network->InputSymbols());
          other->SetOutputSymbols(network->OutputSymbols());
          if (network->NumStates() == 0) {
            *network = *other;
            attach_tables(*network);
          } else {
            unite(*network, *other);
          }
        }
        taken.reset();
        optimise();
      }
    } else {
      optimise();
    }
  } else {
    determinize();
  }
  setProperties();
  return current->network.get();
}

std::pair<NetworkPtr, NetworkPtr> Builder::pair_members(const char* operation,
                                                       bool remove_epsilons) {
  stack_item* group = group_of(*this);
  if (group == nullptr || group->group.size() != 2) {
    output::out() << "Warning : FstBuilderCommands : " << operation
                  << " : Only works on a group of 2 networks.";
    return {};
  }
  std::pair<NetworkPtr, NetworkPtr> members(group->group[0]->network, group->group[1]->network);
  for (const NetworkPtr& member : {members.first, members.second}) {
    if (remove_epsilons) ops::rm_epsilon(*member);
    attach_tables(*member);
  }
  return members;
}

void Builder::compose() {
  const auto members = pair_members("compose", true);
  if (members.first == nullptr) return;
  stack_item* result = push(current->parent);
  ops::compose(*members.first, *members.second, *result->network);
  attach_tables(*result->network);
}

void Builder::intersect() {
  const auto members = pair_members("intersect", false);
  if (members.first == nullptr) return;
  // Kept as a third member, as compose keeps its result.
  stack_item* result = push(current->parent);
  ops::intersect(*members.first, *members.second, *result->network);
  attach_tables(*result->network);
}

void Builder::difference() {
  const auto members = pair_members("difference", true);
  if (members.first == nullptr) return;
  push();
  ops::difference(*members.first, *members.second, *current->network, 0);
  attach_tables(*current->network);
}

void Builder::replace(const std::string& label) {
  const auto members = pair_members("replace", true);
  if (members.first == nullptr) return;
  current = push(current->parent);
  std::vector<std::pair<std::int32_t, const fst::StdVectorFst*>> parts{{1, members.first.get()}};
  const std::int64_t id = lower_table->Find(label);
  // A label the table lacks labels no arc, so there is nothing to replace.
  if (id != fst::kNoSymbol) parts.emplace_back(static_cast<std::int32_t>(id), members.second.get());
  ops::replace(parts, *current->network);
  attach_tables(*current->network);
}

LabelPairs Builder::merge_tables(fst::SymbolTable& target, const fst::SymbolTable& source) {
  LabelPairs pairs;
  for (std::int64_t key = 0;; ++key) {
    const std::string symbol = source.Find(key);
    if (symbol.empty()) break;
    std::int64_t id = target.Find(symbol);
    if (id == fst::kNoSymbol) id = target.AddSymbol(symbol);
    pairs.emplace_back(static_cast<std::int32_t>(key), static_cast<std::int32_t>(id));
  }
  return pairs;
}

void Builder::relabel_into_tables(fst::StdVectorFst& network) {
  if (network.InputSymbols() == nullptr || network.OutputSymbols() == nullptr) {
    throw_exception("push_network of a network without input and output symbol tables.");
  }
  LabelPairs input = merge_tables(*lower_table, *network.InputSymbols());
  LabelPairs output = merge_tables(*upper_table, *network.OutputSymbols());
  const auto unchanged = [](const LabelPairs& pairs) {
    for (const auto& pair : pairs) {
      if (pair.first != pair.second) return false;
    }
    return true;
  };
  if (!unchanged(input) || !unchanged(output)) ops::relabel(network, input, output);
}

void Builder::push_network(NetworkPtr network) {
  relabel_into_tables(*network);
  stack_item* root = roots.front().get();
  auto item = std::make_shared<stack_item>();
  item->network = std::move(network);
  item->parent = root;
  root->group.push_back(item);
  current = item.get();
}

void Builder::push_network_inplace(NetworkPtr network) {
  relabel_into_tables(*network);
  auto item = std::make_shared<stack_item>();
  item->network = std::move(network);
  item->parent = current;
  current->group.push_back(item);
}

bool Builder::read_fst(const std::string& path) {
  std::unique_ptr<fst::StdVectorFst> network = ops::read(path);
  if (network == nullptr) return false;
  push_network(NetworkPtr(network.release()));
  return true;
}

void Builder::read(const std::string& path) {
  if (!read_fst(path)) throw std::runtime_error("Could not read from stream. [" + path + "]");
}

bool Builder::write(const std::string& path) {
  // The network's own table copies may predate symbols added since; a file written with them
  // could not be read back correctly.
  attach_tables(*current->network);
  return ops::write(*current->network, path);
}

void Builder::save(const std::string& path) {
  if (!write(path)) throw std::runtime_error("Could not save the " + path + ".");
}

void Builder::raw_save(const std::string& path) { save(path); }

void Builder::write(std::ostream& stream) {
  build(true);
  if (!ops::write_with_tables(*current->network, stream)) {
    throw std::runtime_error("Could not save to stream.");
  }
}

bool Builder::write(std::ostream& stream, const fst::FstWriteOptions& options) {
  return ops::write(*current->network, stream, options);
}

void print_symbol_table(const std::string& title, const fst::SymbolTable& table) {
  output::out() << title << '\n';
  int counter = 0;
  for (const auto& entry : table) {
    output::out() << counter++ << ':' << entry.Label() << '=' << entry.Symbol() << '\n';
  }
}

void Builder::print_lower(const std::string& title) {
  current->network->SetInputSymbols(lower_table.get());
  print_symbol_table(title, *lower_table);
}

void Builder::print_upper(const std::string& title) {
  current->network->SetOutputSymbols(upper_table.get());
  print_symbol_table(title, *upper_table);
}

void Builder::print_stack_item(int depth, const std::shared_ptr<stack_item>& item) {
  output::out() << std::string(static_cast<std::size_t>(depth) * 2, ' ')
                << static_cast<const void*>(item.get())
                << "_separator_type:" << item->separator_type << " group_size:" << std::dec
                << item->group.size() << std::endl;
  for (const auto& member : item->group) print_stack_item(depth + 1, member);
}

}  // namespace tlex
}  // namespace jov
