// Loading a domain file one of whose rows is the input: a sound domain is written once, and each
// input replaces one row of a copy (the first byte picks the row, the second the length of the
// attribute text before the row's bytes). The load either succeeds, refuses the file or raises
// an error; the loaded rules then answer preselection. Nothing else (a crash, a hang).
#include <fst/vector-fst.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core-tlex/transducer_store.h"
#include "fuzz_check.h"
#include "runtime/document/annotation.h"
#include "runtime/engine/domain/file_loading.h"
#include "runtime/rules/tests/dom_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace store = jov::tlex::serialization;
using jov::norvik::testing::DomWriter;
using jov::norvik::testing::make_chain;
using jov::norvik::testing::make_graph;
using jov::norvik::testing::rule_id;
using norvik_fuzz::printable;

// The stored rules and the sentence tested at the end share these two labels, so a change here
// must also reach the "tlb" text in folder(), where 268435461 is kA in decimal.
constexpr std::uint32_t kA = 0x10000005u;
constexpr std::uint32_t kB = 0x10000007u;

const std::string& plain_rule() {
  static const std::string id = rule_id("grammar", "plain");
  return id;
}
const std::string& forward_rule() {
  static const std::string id = rule_id("entities", "forward", "G-1");
  return id;
}

// The rows an input can replace.
const std::vector<std::string>& rows() {
  // A bitset row is named after its rule, with "bitset_" in place of the id's first five
  // characters. The order matters to saved inputs: with eleven names, a first byte of 12 picks
  // index 1, the plain rule's bitset row.
  static const std::vector<std::string> names = {
      plain_rule(),
      "bitset_" + plain_rule().substr(5),
      forward_rule(),
      "bitset_" + forward_rule().substr(5),
      "token_encoder",
      "uniq_concept_map",
      "uniq_capture_map",
      "uniq_concept_definitions",
      "sdk_version",
      "entities_literal",
      "lexicon_info",
  };
  return names;
}

// A lexicon of the word "ab" with its symbol tables.
fst::StdVectorFst lexicon() {
  fst::StdVectorFst network;
  fst::SymbolTable symbols("symbols");
  // The first symbol gets key 0, which OpenFst reserves for epsilon, so "a" and "b" become 1 and
  // 2. Without this entry "a" would itself be read as epsilon.
  symbols.AddSymbol("eps");
  const int a = static_cast<int>(symbols.AddSymbol("a"));
  const int b = static_cast<int>(symbols.AddSymbol("b"));
  for (int i = 0; i < 3; ++i) network.AddState();
  network.SetStart(0);
  network.AddArc(0, fst::StdArc(a, a, 0, 1));
  network.AddArc(1, fst::StdArc(b, b, 0, 2));
  network.SetFinal(2, 0);
  // The network keeps its own copy of the table, so the local one may go out of scope on return.
  network.SetInputSymbols(&symbols);
  network.SetOutputSymbols(&symbols);
  return network;
}

// Builds base.dom on the first call and returns the same folder from then on. The scratch object
// is static so that it outlives the initialiser that creates it.
const fs::path& folder() {
  static const fs::path path = [] {
    static const norvik_fuzz::ScratchFolder scratch("dom_rows_fuzz.");
    fs::path made = scratch.path();
    DomWriter writer(made / "base.dom");
    writer.rule(plain_rule(), "debug_info=p", make_graph(3, {{0, kA, 1}, {1, kB, 2}}, {2}),
                make_graph(3, {{0, kA, 1}, {1, kA, 0}, {1, kB, 2}}, {2}),
                "{\"tlb\":[268435461]}");
    writer.rule(forward_rule(), "rt=2", make_chain({0x60000001u, kA, kB, 0x70000001u}),
                make_graph(1, {}, {0}));
    writer.ids("uniq_concept_map", {{"Person", 3}, {"Place", 4}});
    writer.ids("uniq_capture_map", {{"Person", 1}, {"$tmp", 2}});
    jov::compiler::AttributeCollectionMap definitions;
    definitions["Person"] = {{"scope", std::string("people")}};
    writer.definitions(definitions);
    writer.text("lexicon_info", "{\"entities_literal\":{\"words\":1}}");
    writer.version();
    // The writer's rows are committed before the file is opened again for the two networks, and
    // the inner block drops that handle before anyone copies the file.
    writer.commit();
    {
      store::Database db = store::open_file(made / "base.dom");
      store::store_fsm(lexicon(), db, "entities_literal", "input=literal");
      store::store_fsm(make_chain({kA}), db, "token_encoder", "");
    }
    return made;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string& row = rows()[data[0] % rows().size()];
  // The size check above keeps size - 2 from wrapping. With size 20 and a second byte of 37, the
  // attributes take 5 bytes and the row 13; with size 6 they take all 4 and the row is empty.
  const std::size_t attribute_size = std::min<std::size_t>(data[1] % 32, size - 2);
  const std::string attributes(reinterpret_cast<const char*>(data) + 2, attribute_size);
  const std::string bytes(reinterpret_cast<const char*>(data) + 2 + attribute_size,
                          size - 2 - attribute_size);
  const fs::path base = folder() / "base.dom";
  const fs::path path = folder() / "x.dom";
  // Starting from the sound file each time keeps one input's row from leaking into the next run.
  fs::copy_file(base, path, fs::copy_options::overwrite_existing);
  {
    // The block ends the handle's life before load_domain opens the same path.
    store::Database db = store::open_file(path);
    store::store_binary_data(db.get(), row, attributes, bytes.data(), bytes.size());
  }

  jov::norvik::DomainFacade domain("x");
  bool loaded = false;
  try {
    loaded = jov::norvik::load_domain(domain, {folder().string()}, path.string());
  } catch (const std::exception&) {
    return 0;
  }
  if (!loaded) return 0;
  jov::norvik::Sentence sentence(0, 1);
  // These are the labels on the plain rule's path from start to final state.
  sentence.encoded_bits = {kA, kB};
  for (const auto& [name, collection] : domain.rule_collections) {
    for (const auto& rule : collection.rules) {
      FUZZ_CHECK(rule != nullptr, row + " of " + printable(bytes) + ": a null rule in " + name);
      // The answer is ignored, and an error from one rule does not keep the remaining rules from
      // being asked.
      try {
        rule->is_candidate(&sentence);
      } catch (const std::exception&) {
      }
    }
  }
  return 0;
}
