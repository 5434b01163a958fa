// The import of a JSON result document from outside text: whatever the bytes, the import either
// fills the document or throws a standard exception whose message starts with the format's
// prefix; nothing is read past the input, and every sentence it leaves is closed by the
// finishing pass with an end-of-stream marker.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "runtime/document/analyzer_base.h"
#include "runtime/document/blackboard.h"
#include "runtime/engine/json_import.h"
#include "util/options.h"

namespace norvik = jov::norvik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes: no NUL after it for the import to lean on.
  std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
  if (size != 0) std::copy(data, data + size, text.get());
  auto analyzer = std::make_shared<norvik::AnalyzerBase>(nullptr, nullptr,
                                                         std::make_shared<jov::Options>());
  norvik::Blackboard bb(analyzer, std::make_shared<jov::Options>());
  norvik::JsonToResult result;
  result.collection = bb.document.get();
  const std::string input =
      norvik_fuzz::printable(std::string(reinterpret_cast<const char*>(data), size));
  try {
    norvik::json_to_jov_results_v2(result, text.get(), size);
  } catch (const std::exception& e) {
    FUZZ_CHECK(std::string(e.what()).rfind("Invalid nvk/json format,", 0) == 0,
               input + " failed with " + e.what());
    return 0;
  }
  result.language.clear();  // the document has no engine to switch languages with
  try {
    norvik::results_to_annotations_v2(bb, result);
  } catch (const std::exception& e) {
    FUZZ_CHECK(std::string(e.what()).rfind("Invalid nvk/json format,", 0) == 0,
               input + " failed to link with " + e.what());
    return 0;
  }
  for (norvik::Annotation* a = bb.document->front(); a != nullptr; a = a->next) {
    if (a->kind != norvik::Annotation::kSentence) continue;
    const auto* sentence = static_cast<norvik::Sentence*>(a);
    FUZZ_CHECK(sentence->collection.back() != nullptr &&
                   sentence->collection.back()->kind == norvik::Annotation::kEndOfStream,
               input + " left a sentence open");
  }
  return 0;
}
