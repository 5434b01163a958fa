// Per-document latency of the exported interface (analyse, result JSON, release) on paragraphs
// of about 1 KB of English prose with the English pack built in this tree, on 1, 2 and 8
// threads, against the runtime analyzer and printer called directly on the same texts in the
// same run (the floor: the options are read once there and copied per document, not parsed). A plain program: each
// thread analyses every paragraph; the best of eight rounds is kept, alternating which way goes first.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/error_capture.h"
#include "api/handles.h"
#include "api/jov_api.h"
#include "runtime/document/blackboard.h"
#include "runtime/engine/analyzer.h"
#include "runtime/engine/result_json.h"
#include "util/options.h"
#include "fortune_paragraphs.h"

namespace {

namespace fs = std::filesystem;
namespace norvik = jov::norvik;

constexpr std::size_t kParagraphs = 400;
// Many rounds: on a loaded machine single rounds vary by 3x.
constexpr int kRounds = 8;
const char* const kDocumentOptions = R"({"input_type":"text"})";

// Seconds of wall time for `threads` threads each running `body` over every paragraph.
template <typename Body>
double wall(int threads, const std::vector<std::string>& texts, const Body& body) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (const std::string& text : texts) body(text);
    });
  }
  for (std::thread& w : workers) w.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::vector<std::string> texts = bench::fortune_paragraphs(kParagraphs);
  if (texts.empty()) {
    std::fprintf(stderr, "no fortune texts in %s (install fortunes)\n", bench::kFortunes);
    return 1;
  }
  std::error_code missing;
  const fs::path pack = fs::canonical(NORVIK_ENGLISH_PACK_DIR, missing);
  if (missing) {
    std::fprintf(stderr, "the English pack is missing: %s\n", NORVIK_ENGLISH_PACK_DIR);
    return 1;
  }
  const std::string engine_options = "{\"root_path\":\"" + pack.parent_path().string() +
                                     "\",\"durpak\":\"" + pack.string() + "\"}";
  jov_exception error;
  jov_object* engine = jov_api_get_engine(engine_options.c_str(), 0, &error);
  jov_object* analyzer =
      engine == nullptr ? nullptr : jov_api_get_analyzer(engine, R"({"language":"english"})", 0, &error);
  if (analyzer == nullptr) {
    std::fprintf(stderr, "no English analyzer: %s\n", error.what_);
    return 1;
  }
  // The same runtime analyzer the handle holds.
  const std::shared_ptr<norvik::Analyzer> runtime =
      jov::api::handle_cast<jov::api::Analyzer>(analyzer, "Analyzer").analyzer;
  // Read once; each document gets its own copy, as the document writes its language into it.
  const jov::Options options(kDocumentOptions);

  const auto direct = [&](const std::string& text) {
    norvik::Blackboard blackboard(runtime, std::shared_ptr<jov::IOptions>(options.clone()));
    runtime->generate(blackboard, text.data(), text.size());
    std::ostringstream out;
    norvik::stream_json_api_format(blackboard, out);
    std::string printed = out.str();
    if (printed.empty()) std::abort();
  };
  const auto exported = [&](const std::string& text) {
    jov_exception failure;
    jov_object* result = jov_api_analyze_document(analyzer, text.data(), text.size(),
                                                  kDocumentOptions, 0, &failure);
    size_t len = 0;
    if (result == nullptr || jov_api_get_result_json_buffer(result, &len, &failure) == nullptr ||
        len == 0) {
      std::fprintf(stderr, "analysis failed: %s\n", failure.what_);
      std::abort();
    }
    jov_api_dec_ref(result, &failure);
  };

  std::size_t bytes = 0;
  for (const std::string& t : texts) bytes += t.size();
  std::printf("%zu paragraphs, %zu bytes on average; %u hardware threads\n", texts.size(),
              bytes / texts.size(), std::thread::hardware_concurrency());
  direct(texts.front());  // first-use loading out of the timings
  exported(texts.front());
  std::printf("%-8s %14s %14s %8s\n", "threads", "direct us/doc", "api us/doc", "x_direct");
  for (int threads : {1, 2, 8}) {
    double best_direct = 1e100, best_api = 1e100;
    for (int round = 0; round < kRounds; ++round) {
      // Alternating which goes first, so neither always runs on a warmer cache.
      if (round % 2 == 1) best_api = std::min(best_api, wall(threads, texts, exported));
      best_direct = std::min(best_direct, wall(threads, texts, direct));
      if (round % 2 == 0) best_api = std::min(best_api, wall(threads, texts, exported));
    }
    // Each thread ran every paragraph in turn: the latency of one document is the wall time
    // over the paragraph count.
    const double per_direct = best_direct / texts.size() * 1e6;
    const double per_api = best_api / texts.size() * 1e6;
    std::printf("%-8d %14.1f %14.1f %8.3f\n", threads, per_direct, per_api, per_api / per_direct);
  }
  jov_api_dec_ref(analyzer, &error);
  jov_api_dec_ref(engine, &error);
  return 0;
}
