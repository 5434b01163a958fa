// HMM tables and containers from arbitrary bytes: every table holds only finite probabilities
// that are not negative, or its reader throws a jov::Exception naming the entry and the line; a
// container gives a model or a jov::Exception naming the file, never a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "runtime/language/core/hmm_resource.h"
#include "util/exception.h"

namespace {

namespace hmm = jov::norvik::core::hmm;
namespace fs = std::filesystem;
using norvik_fuzz::printable;

// Stands in for a file name when tables are read straight from memory; check_error later searches
// the message for this exact text.
const char* const kWhere = "fuzz.hmm [table]";

// Takes any table whose entries keep the probability in `second`. Infinity passes `>= 0`, so the
// isfinite test is what stops it; zero is accepted.
template <typename Table>
void check_values(const Table& table, const std::string& text) {
  for (const auto& entry : table) {
    FUZZ_CHECK(std::isfinite(entry.second) && entry.second >= 0,
               "bad probability " + std::to_string(entry.second) + " from " + printable(text));
  }
}

void check_error(const jov::Exception& e, const std::string& name, const std::string& text) {
  FUZZ_CHECK(std::string(e.what()).find(name) != std::string::npos,
             std::string("error names no file: ") + e.what() + "\n  for " + printable(text));
}

// `Table` appears only in the body, so callers must spell it out, while `Load` is deduced. After a
// jov::Exception the partly filled table is dropped unchecked; any other exception leaves the
// target and counts as a crash.
template <typename Table, typename Load>
void check_table(const std::vector<char>& bytes, const std::string& text, Load load) {
  Table table;
  try {
    load(table, bytes, kWhere);
  } catch (const jov::Exception& e) {
    check_error(e, kWhere, text);
    return;
  }
  check_values(table, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<char> bytes(text.begin(), text.end());
  // The same bytes go to each reader in turn, each with a fresh table, so one rejecting them does
  // not keep the others from running.
  check_table<std::unordered_map<std::string, float>>(bytes, text, hmm::detail::load_emission_table);
  check_table<std::unordered_map<uint32_t, float>>(bytes, text,
                                                    hmm::detail::load_probalitity_table);
  check_table<hmm::TransitionTableResource>(bytes, text, hmm::detail::load_transition_table);

  // Static, so all runs in the process reuse one folder and one path.
  static const norvik_fuzz::ScratchFolder scratch("norvik_hmm_fuzz_");
  static const std::string file = (scratch.path() / "fuzz.hmm").string();
  // The temporary stream closes at the end of this statement, so the bytes are on disk before load
  // opens the file; trunc drops the tail of a longer earlier input.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  try {
    const hmm::Resource resource = hmm::load(file);
    check_values(resource.emission, text);
    // `logs` may be null, and its entries hold `probability` instead of `second`, so check_values
    // cannot walk them.
    if (resource.logs != nullptr) {
      for (const auto& e : resource.logs->emissions) {
        FUZZ_CHECK(std::isfinite(e.probability) && e.probability >= 0,
                   "bad probability " + std::to_string(e.probability) + " from " + printable(text));
      }
    }
    check_values(resource.start, text);
    check_values(resource.transition, text);
  } catch (const jov::Exception& e) {
    check_error(e, file, text);
  }
  return 0;
}
