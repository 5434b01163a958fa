// Saved networks from arbitrary bytes: both readers (the lookup-only one and the one that keeps
// the network) give a network or nothing, never a crash, an escaping exception or a read of
// more memory than the bytes can describe; what they read answers lookups.
#include <fst/vector-fst.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core-tlex/network_ops.h"
#include "core-tlex/tlex.h"
#include "core-tlex/word_lookup.h"
#include "fuzz_check.h"

namespace {

using jov::tlex::TLex;

// A lookup over a damaged network may refuse a bad arc (its contract), never crash.
void look_up(const std::shared_ptr<TLex>& lexicon) {
  if (lexicon == nullptr) return;
  try {
    jov::tlex::WordLookup lookup(lexicon, nullptr);
    for (const char* word : {"a", "work", "", "\xC3\xA9"}) lookup.up(std::string(word));
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  look_up(TLex::read(bytes, size));
  look_up(TLex::read_direct(bytes, size));
  std::unique_ptr<jov::tlex::ops::Network> network = jov::tlex::ops::read(bytes, size);
  if (network != nullptr) {
    FUZZ_CHECK(network->NumStates() >= 0, "negative state count");
  }
  return 0;
}
