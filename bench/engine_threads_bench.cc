// One engine, one loaded domain (the English sample domain built in this tree) and documents of
// English prose (paragraphs of about 1 KB) analysed and processed through the exported calls on
// 1, 2, 4 and 8 threads, each thread with its own documents: documents/s, tokens/s and the
// speed-up over one thread at each count. A plain program; the best of three rounds is kept.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/error_capture.h"
#include "api/handles.h"
#include "api/jov_api.h"
#include "fortune_paragraphs.h"
#include "runtime/document/blackboard.h"

namespace {

namespace fs = std::filesystem;
namespace norvik = jov::norvik;

constexpr std::size_t kDocuments = 200;  // per thread
const char* const kDocumentOptions = R"({"input_type":"text"})";

// Walks two levels of linked annotations: the document's own list, where annotations other than
// sentences are skipped, and then each sentence's collection, where only tokens count. It reads
// through the handle without releasing it, so the caller must still hold its reference.
std::size_t count_tokens(jov_object* result) {
  const norvik::Blackboard& document =
      *jov::api::handle_cast<jov::api::Blackboard>(result, "Result Object").blackboard;
  std::size_t tokens = 0;
  for (const norvik::Annotation* a = document.document->front(); a != nullptr; a = a->next) {
    if (a->kind != norvik::Annotation::kSentence) continue;
    const auto* sentence = static_cast<const norvik::Sentence*>(a);
    for (const norvik::Annotation* t = sentence->collection.front(); t != nullptr; t = t->next) {
      if (t->kind == norvik::Annotation::kToken) ++tokens;
    }
  }
  return tokens;
}

}  // namespace

int main() {
  // The largest thread count needs eight separate slices of 200 texts, 1,600 in all: thread 7
  // takes texts 1400 to 1599. A higher count in the loop below needs a larger factor here and in
  // the check.
  const std::vector<std::string> texts = bench::fortune_paragraphs(8 * kDocuments);
  if (texts.size() < 8 * kDocuments) {
    std::fprintf(stderr, "not enough fortune texts in %s (install fortunes)\n", bench::kFortunes);
    return 1;
  }
  std::error_code missing;
  // With the error code a missing folder is reported below instead of throwing. The canonical path
  // also has no trailing slash, so parent_path() further down gives the folder that contains the
  // pack.
  const fs::path pack = fs::canonical(NORVIK_ENGLISH_PACK_DIR, missing);
  if (missing || !fs::exists(NORVIK_SAMPLE_DOMAIN)) {
    std::fprintf(stderr, "needs the English pack %s and the sample domain %s\n",
                 NORVIK_ENGLISH_PACK_DIR, NORVIK_SAMPLE_DOMAIN);
    return 1;
  }
  const std::string engine_options = "{\"root_path\":\"" + pack.parent_path().string() +
                                     "\",\"durpak\":\"" + pack.string() + "\"}";
  jov_exception error;
  // Each step runs only if the one before gave a handle, so the single null check on the domain
  // covers all three calls, and the message printed is that of the step that failed.
  jov_object* engine = jov_api_get_engine(engine_options.c_str(), 0, &error);
  jov_object* analyzer = engine == nullptr ? nullptr
                                           : jov_api_get_analyzer(engine, R"({"language":"english"})", 0, &error);
  jov_object* domain =
      analyzer == nullptr ? nullptr : jov_api_load_domain(engine, NORVIK_SAMPLE_DOMAIN, "{}", 0, &error);
  if (domain == nullptr) {
    std::fprintf(stderr, "no engine, analyzer or domain: %s\n", error.what_);
    return 1;
  }

  // Documents [first, first + kDocuments) of the texts; the tokens they held.
  const auto run = [&](std::size_t first) {
    std::size_t tokens = 0;
    for (std::size_t i = first; i < first + kDocuments; ++i) {
      // Local to each document, so threads running this lambda at once do not write to a shared
      // error object.
      jov_exception failure;
      jov_object* result = jov_api_analyze_document(analyzer, texts[i].data(), texts[i].size(),
                                                    kDocumentOptions, 0, &failure);
      if (result == nullptr || jov_api_domain_process(domain, result, &failure) == nullptr) {
        std::fprintf(stderr, "document %zu failed: %s\n", i, failure.what_);
        std::abort();
      }
      tokens += count_tokens(result);
      // Released only after counting, which reads the document through this handle.
      jov_api_dec_ref(result, &failure);
    }
    return tokens;
  };
  run(0);  // first-use loading out of the timings

  const unsigned cores = std::thread::hardware_concurrency();
  std::printf("%u cores%s; %zu documents of about 1 KB per thread\n", cores,
              cores < 8 ? " (fewer than 8)" : "", kDocuments);
  std::printf("%-8s %10s %12s %12s %9s\n", "threads", "wall s", "documents/s", "tokens/s",
              "speed-up");
  double single = 0;
  for (int threads : {1, 2, 4, 8}) {
    double best = 1e100;
    std::size_t tokens = 0;
    for (int round = 0; round < 3; ++round) {
      // Fresh in each round, so the total is that of one pass over the texts and matches a single
      // round's time.
      std::atomic<std::size_t> counted{0};
      std::vector<std::thread> workers;
      const auto start = std::chrono::steady_clock::now();
      for (int t = 0; t < threads; ++t) {
        // The index is captured by value because the loop changes it while workers start; the
        // references stay valid because the joins come before the round's locals go away.
        workers.emplace_back([&, t] { counted += run(static_cast<std::size_t>(t) * kDocuments); });
      }
      for (std::thread& w : workers) w.join();
      best = std::min(
          best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      tokens = counted;
    }
    const double documents_per_second = threads * kDocuments / best;
    // The one-thread count must come first in the list, since every speed-up divides by this rate:
    // 800 documents in 2 s on four threads are 400 documents/s, or 4.00 over a single rate of 100.
    if (threads == 1) single = documents_per_second;
    std::printf("%-8d %10.3f %12.1f %12.0f %9.2f\n", threads, best, documents_per_second,
                tokens / best, documents_per_second / single);
  }
  jov_api_dec_ref(domain, &error);
  jov_api_dec_ref(analyzer, &error);
  jov_api_dec_ref(engine, &error);
  return 0;
}
