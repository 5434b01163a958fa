// Stored transducer rows read back from a database whose blob bytes are the input: get_fsm
// never throws and gives either no network or a sound one, which stores and reads back equal.
// The first byte is the length of the attribute text that precedes the blob.
#include <fst/equal.h>
#include <fst/vector-fst.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core-tlex/transducer_store.h"
#include "fuzz_check.h"

namespace {

namespace store = jov::tlex::serialization;
using norvik_fuzz::printable;

// The in-memory database is opened and its table created on the first call, and the same database
// serves all later inputs of the process. Rows therefore outlive an input, and each run stores
// again under the same two names.
const store::Database& database() {
  static const store::Database db = [] {
    store::Database opened = store::open_file(":memory:");
    store::create_cbf_table(opened.get());
    return opened;
  }();
  return db;
}

// Sound means no error bit, a start state in range (or none when there are no states), and arcs
// that lead to existing states. With 3 states, a target of 2 passes and 3 fails.
void check_network(const fst::StdVectorFst& network, const std::string& bytes) {
  // Passing false reads the property bits already recorded and computes nothing.
  FUZZ_CHECK(network.Properties(fst::kError, false) == 0, printable(bytes));
  const int states = network.NumStates();
  FUZZ_CHECK(states == 0 ? network.Start() == fst::kNoStateId
                         : network.Start() >= 0 && network.Start() < states,
             printable(bytes));
  for (int state = 0; state < states; ++state) {
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
      const fst::StdArc& arc = arcs.Value();
      FUZZ_CHECK(arc.nextstate >= 0 && arc.nextstate < states, printable(bytes));
      FUZZ_CHECK(arc.ilabel != fst::kNoLabel && arc.olabel != fst::kNoLabel, printable(bytes));
    }
  }
}

// Two missing tables are equal, one missing is not. With equal counts, finding each label of `a`
// with the same symbol in `b` is enough, whatever order the entries are in.
bool same_table(const fst::SymbolTable* a, const fst::SymbolTable* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->NumSymbols() != b->NumSymbols()) return false;
  for (const auto& item : *a) {
    if (b->Find(item.Label()) != item.Symbol()) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Capping at size - 1 keeps the text inside the input: a first byte of 40 asks for 40 % 32 = 8
  // bytes, but an input of 4 bytes gives 3 and an empty blob.
  const std::size_t attribute_size = std::min<std::size_t>(data[0] % 32, size - 1);
  const std::string attributes(reinterpret_cast<const char*>(data) + 1, attribute_size);
  const std::string blob(reinterpret_cast<const char*>(data) + 1 + attribute_size,
                         size - 1 - attribute_size);
  const store::Database& db = database();
  store::store_binary_data(db.get(), "fuzz_row", attributes, blob.data(), blob.size());

  std::pair<std::string, jov::tlex::NetworkPtr> row;
  try {
    row = store::get_fsm_attr(db, "fuzz_row");
  } catch (const std::exception& e) {
    norvik_fuzz::fail(e.what(), "get_fsm_attr of " + printable(blob));
  }
  // Checked before the early return below, so the attributes must survive even when the blob gives
  // no network.
  FUZZ_CHECK(row.first == attributes, printable(attributes) + " came back as " + printable(row.first));
  if (blob.empty()) FUZZ_CHECK(row.second == nullptr, "an empty blob read as a network");
  if (row.second == nullptr) return 0;

  const fst::StdVectorFst& network = *row.second;
  check_network(network, blob);

  // What was read stores and reads back as the same network with the same tables.
  try {
    store::store_fsm(network, db, "fuzz_copy", attributes);
  } catch (const std::exception& e) {
    norvik_fuzz::fail(e.what(), "store_fsm of what get_fsm read from " + printable(blob));
  }
  // Outside the try blocks, so an exception here ends the run as an uncaught one.
  const jov::tlex::NetworkPtr again = store::get_fsm(db, "fuzz_copy");
  FUZZ_CHECK(again != nullptr, "stored copy did not read back: " + printable(blob));
  FUZZ_CHECK(fst::Equal(network, *again), printable(blob));
  FUZZ_CHECK(same_table(network.InputSymbols(), again->InputSymbols()) &&
                 same_table(network.OutputSymbols(), again->OutputSymbols()),
             printable(blob));
  return 0;
}
