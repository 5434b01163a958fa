// Tokenizer cache files from arbitrary bytes, newer than their rule file: the check never
// hands ICU bytes it has not verified, so it never crashes; it leaves an image that ICU accepts
// and that walks a text to its end.
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/core/tokenizer_cache.h"

namespace {

namespace fs = std::filesystem;

// A small rule file in a folder of this process, older than any cache written later.
const fs::path& rules() {
  static const fs::path path = [] {
    static const norvik_fuzz::ScratchFolder scratch("norvik_tokenizer_cache_fuzz_");
    const fs::path folder = scratch.path();
    const fs::path file = folder / "fuzz.rules";
    std::ofstream(file) << "$Letter = [\\p{L}];\n!!forward;\n$Letter+ {200};\n[^\\p{L}] {100};\n";
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24));
    return file;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string cache = rules().string() + "_cache";
  std::ofstream(cache, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  jov::norvik::LanguageModuleData module("fuzz");
  jov::norvik::check_tokenizer_cache_file(rules(), "fuzz", module);
  FUZZ_CHECK(module.tokenizer_rules != nullptr && module.tokenizer_rules_size > 0,
             "no image after the check");
  UErrorCode status = U_ZERO_ERROR;
  icu::RuleBasedBreakIterator iterator(module.tokenizer_rules,
                                       static_cast<uint32_t>(module.tokenizer_rules_size), status);
  FUZZ_CHECK(U_SUCCESS(status), "ICU refuses the image left by the check");
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8("ab 12 cd");
  iterator.setText(text);
  int boundaries = 0;
  while (iterator.next() != icu::BreakIterator::DONE) {
    FUZZ_CHECK(++boundaries <= text.length(), "the image's iterator does not end");
  }
  return 0;
}
