// The analysis pipeline over the English pack on arbitrary bytes (splitting, tokenising, lookup,
// tagging) and language identification of the same bytes: never a crash or an error, and the
// result's annotations lie inside the text. The pack is NORVIK_ENGLISH_PACK (fuzz/run passes
// the test tree's) or this tree's; without one every input is passed over.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "util/utf8.h"
#include "pack_run.h"

namespace {

namespace english = jov::norvik::english;
using norvik_fuzz::printable;

struct Pack {
  jov_object* engine = nullptr;
  jov_object* lid = nullptr;
};

// Loaded once: the engine and identifier live as long as the process.
const Pack& pack() {
  static const Pack loaded = [] {
    Pack p;
    const std::filesystem::path folder = english::pack_folder();
    if (!english::has_pack(folder)) {
      std::fprintf(stderr, "pack_analysis: no English pack in %s, inputs passed over\n",
                   folder.c_str());
      return p;
    }
    jov_exception error;
    p.engine = english::pack_engine(folder, error);
    FUZZ_CHECK(p.engine != nullptr, std::string("the pack does not load: ") + error.what_);
    p.lid = jov_api_get_lid_engine(p.engine, "{}", 0, &error);
    FUZZ_CHECK(p.lid != nullptr, std::string("no identifier: ") + error.what_);
    return p;
  }();
  return loaded;
}

void check_inside(const nlohmann::json& result, std::size_t size, const std::string& text) {
  FUZZ_CHECK(result.is_object() && result.contains("sentences"),
             "no sentences for " + printable(text));
  for (const nlohmann::json& sentence : result.at("sentences")) {
    FUZZ_CHECK(sentence.is_array() && sentence.size() > 3, "odd sentence for " + printable(text));
    for (const nlohmann::json& item : sentence.at(3)) {
      const long long begin = item.at(1).get<long long>();
      const long long end = item.at(2).get<long long>();
      FUZZ_CHECK(0 <= begin && begin <= end && end <= static_cast<long long>(size),
                 "annotation " + item.dump() + " outside " + printable(text));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Pack& p = pack();
  if (p.engine == nullptr) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const english::PackRun run = english::run_pack(p.engine, p.lid, text);
  // Bytes that are not UTF-8 are refused with this error, by design; any other error is a fault.
  if (!run.error.empty() && run.error.rfind("Invalid utf8 character.", 0) == 0 &&
      !jov::string::unicode::is_utf8(text)) {
    return 0;
  }
  FUZZ_CHECK(run.error.empty(), run.error + " for " + printable(text));
  check_inside(nlohmann::json::parse(run.result), size, text);
  return 0;
}
