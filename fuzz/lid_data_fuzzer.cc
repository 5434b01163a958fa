// Language-identification data from arbitrary bytes as "lid.fst": the reader gives a
// transducer with both label tables, which answers lookups, or its documented error; never a
// crash, another exception or a read of more memory than the file can describe.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core-tlex/tlex.h"
#include "core-tlex/word_lookup.h"
#include "fuzz_check.h"
#include "runtime/language/lid_data.h"
#include "util/exception.h"

namespace {

namespace fs = std::filesystem;

// An engine root of this process: <root>/durpak holds the file.
const fs::path& root() {
  static const fs::path path = [] {
    static const norvik_fuzz::ScratchFolder scratch("norvik_lid_fuzz_");
    const fs::path at = scratch.path();
    fs::create_directories(at / "durpak");
    return at;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::ofstream(root() / "durpak" / "lid.fst", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::shared_ptr<jov::tlex::TLex> lexicon;
  try {
    lexicon = jov::lid::read_language_identifier_data(root().string(), {});
  } catch (const jov::Exception& e) {
    // The refusal names the file that does not read after this start.
    const std::string start = "Could not load language identification data. [lid.fst]";
    FUZZ_CHECK(std::string(e.what()).compare(0, start.size(), start) == 0,
               std::string("unexpected error: ") + e.what());
    return 0;
  }
  FUZZ_CHECK(lexicon != nullptr, "no data and no error");
  FUZZ_CHECK(!lexicon->input_labels().empty() && !lexicon->output_labels().empty(),
             "data without label tables");
  try {
    jov::tlex::WordLookup lookup(lexicon, nullptr);
    for (const char* word : {"the", "und", "", "\xC3\xA9t\xC3\xA9"}) lookup.up(std::string(word));
  } catch (const std::exception&) {
    // A damaged arc is refused by the lookup (its contract).
  }
  return 0;
}
