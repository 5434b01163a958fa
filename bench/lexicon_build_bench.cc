// The domain build's lexicon step against the plainest way to make the same lexicon row: one
// builder, one rule per entry, one union and one store. Each run is a child process, so its
// peak memory is its own. Also thread scaling, a run with 1 % pattern entries, the token
// encoder against one union of the same paths, and row writes in one transaction against one
// per row. Thread scaling is read against the first lines: the same fixed work on as many
// threads, which shows how many cores a loaded machine really gives.
//
//   lexicon_build_bench [entries ...]      (default 10000 100000; 1000000 is the large run)
//   lexicon_build_bench --once ENTRIES THREADS|plain [patterns]
//                                          (one run in this process, for a profiler)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fst/vector-fst.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/generated_lexicons.h"
#include "compiler/build/domain_database.h"
#include "compiler/build/result_store.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "core-tlex/transducer_store.h"
#include "util/options.h"

namespace {

namespace fs = std::filesystem;
namespace store = jov::tlex::serialization;
using Clock = std::chrono::steady_clock;

struct Measure {
  double seconds = 0;
  long peak_kb = 0;
};

// Runs `work` in a child; its wall time (measured in the child) and its peak resident size.
Measure in_child(const std::function<void()>& work) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    const auto start = Clock::now();
    work();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (write(pipe_ends[1], &seconds, sizeof seconds) != sizeof seconds) _exit(2);
    _exit(0);
  }
  close(pipe_ends[1]);
  Measure measure;
  if (read(pipe_ends[0], &measure.seconds, sizeof measure.seconds) != sizeof measure.seconds) {
    measure.seconds = -1;
  }
  close(pipe_ends[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  measure.peak_kb = usage.ru_maxrss;
  return measure;
}

// Entry texts: the generated word forms, every hundredth a pattern when asked.
std::vector<std::string> entry_texts(std::size_t count, bool patterns) {
  std::vector<std::string> texts;
  for (const norvik_bench::Entry& entry : norvik_bench::generate_readings(count)) {
    if (texts.empty() || texts.back() != entry.form) texts.push_back(entry.form);
    if (texts.size() == count) break;
  }
  if (patterns) {
    for (std::size_t i = 0; i < texts.size(); i += 100) texts[i] += "(s|es)?";
  }
  return texts;
}

fs::path scratch(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / "norvik-lexicon-build-bench";
  fs::create_directories(folder);
  const fs::path path = folder / name;
  fs::remove(path);
  fs::remove(path.string() + "_inc");
  return path;
}

void domain_build(const std::vector<std::string>& texts, const std::string& threads) {
  using namespace jov::compiler;
  auto options = std::make_shared<jov::Options>();
  options->add("threads", threads);
  options->add("update_lexicons", "literal");
  Blackboard blackboard(options);
  get_ctx().set_blackboard(&blackboard);
  blackboard.database =
      std::make_shared<DomainDatabase>(blackboard, scratch("domain.dom").string(), -1, true);
  {
    ResultStore result(blackboard);
    const ast::node::AssignCaptureGroup target("Thing", {});
    for (const std::string& text : texts) {
      result.store_entity("entities_literal", text, target, std::string(), 1);
    }
    result.build_lexicons();
  }
  blackboard.database->commit();
  blackboard.database.reset();
  get_ctx().set_blackboard(nullptr);
}

void plain_build(const std::vector<std::string>& texts) {
  auto builder = std::make_shared<jov::tlex::Builder>();
  for (const std::string& text : texts) {
    builder->open_rule();
    builder->open_group();
    jov::tlex::add_formatted_string(builder, text);
    builder->close_group("");
    builder->pushArc("eps", "Thing");
    builder->close_rule();
  }
  builder->applyUnion(0);
  const store::Database db = store::open_file(scratch("plain.dom"));
  store::create_cbf_table(db.get());
  store::store_fsm(builder, db, "entities_literal", std::string());
}

// The token encoder of the result store, against the same token paths in one builder with one
// union and one optimisation, and the encoder's own way (a build and a union per path) alone.
enum class Encoder { kStore, kOneUnion, kPerPath };
void encoder_paths(std::size_t count, Encoder mode) {
  using namespace jov::compiler;
  const std::vector<std::string> texts = entry_texts(count, false);
  if (mode == Encoder::kStore) {
    Blackboard blackboard(std::make_shared<jov::Options>());
    get_ctx().set_blackboard(&blackboard);
    blackboard.database =
        std::make_shared<DomainDatabase>(blackboard, scratch("encoder.dom").string(), -1, true);
    {
      ResultStore result(blackboard);
      for (const std::string& text : texts) {
        ast::node::RuleToken token;
        token.literal = text;
        result.add_token(token);
      }
      result.finalize();
    }
    blackboard.database->commit();
    blackboard.database.reset();
    get_ctx().set_blackboard(nullptr);
    return;
  }
  auto builder = std::make_shared<jov::tlex::Builder>();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ast::node::RuleToken token;
    token.literal = texts[i];
    if (mode == Encoder::kPerPath) {
      push_token_path(builder, token, i + 1);
    } else {
      push_token_rule(builder, token, i + 1);
    }
  }
  builder->applyUnion(0);
  builder->build(true);
}

void rows(std::size_t count, bool one_transaction) {
  const store::Database db = store::open_file(scratch("rows.dom"));
  store::create_cbf_table(db.get());
  const std::string data(1024, 'x');
  if (one_transaction) store::sql_exec(db.get(), "BEGIN");
  for (std::size_t i = 0; i < count; ++i) {
    store::store_binary_data(db.get(), "row" + std::to_string(i), "", data.data(), data.size());
  }
  if (one_transaction) store::sql_exec(db.get(), "COMMIT");
}

// The same fixed work on `threads` threads at once: what the machine gives for parallel work
// now, against which the builder's scaling is read.
void spin(unsigned threads) {
  std::vector<std::thread> running;
  for (unsigned i = 0; i < threads; ++i) {
    running.emplace_back([] {
      volatile std::uint64_t sum = 0;
      for (std::uint64_t k = 0; k < 200000000u; ++k) sum = sum + k;
    });
  }
  for (std::thread& thread : running) thread.join();
}

void report(const char* what, const Measure& measure, const Measure& base) {
  std::printf("  %-34s %9.3f s  %8ld KB peak   %5.2fx time  %5.2fx memory\n", what,
              measure.seconds, measure.peak_kb, measure.seconds / base.seconds,
              static_cast<double>(measure.peak_kb) / static_cast<double>(base.peak_kb));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--once") {
    const std::vector<std::string> texts =
        entry_texts(std::strtoul(argv[2], nullptr, 10), argc >= 5);
    const auto start = Clock::now();
    if (std::string(argv[3]) == "plain") {
      plain_build(texts);
    } else {
      domain_build(texts, argv[3]);
    }
    std::printf("%.3f s\n", std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
  }
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {10000, 100000};
  const char* const kThreads[] = {"2", "4", "6", "8"};
  {
    std::printf("machine: the same work per thread, all threads at once\n");
    const Measure one = in_child([] { spin(1); });
    report("1 thread (base)", one, one);
    for (const char* threads : kThreads) {
      const Measure many = in_child([&] { spin(std::strtoul(threads, nullptr, 10)); });
      const std::string label = std::string(threads) + " threads";
      report(label.c_str(), many, one);
      std::printf("  %-34s %5.2fx the work of 1 thread per second\n", "",
                  std::strtod(threads, nullptr) * one.seconds / many.seconds);
    }
  }
  for (const std::size_t size : sizes) {
    for (const bool patterns : {false, true}) {
      const std::vector<std::string> texts = entry_texts(size, patterns);
      std::printf("%zu entries%s\n", texts.size(), patterns ? ", 1 % patterns" : "");
      const Measure base = in_child([&] { plain_build(texts); });
      report("one builder, one union (base)", base, base);
      const Measure one = in_child([&] { domain_build(texts, "1"); });
      report("build_lexicons, 1 thread", one, base);
      for (const char* threads : kThreads) {
        const Measure many = in_child([&] { domain_build(texts, threads); });
        const std::string label = std::string("build_lexicons, ") + threads + " threads";
        report(label.c_str(), many, base);
        std::printf("  %-34s %5.2fx faster than 1 thread\n", "", one.seconds / many.seconds);
      }
    }
  }
  using jov::compiler::ast::node::RuleToken;
  for (const std::size_t count : {1000u, 10000u}) {
    std::printf("token encoder, %u paths\n", static_cast<unsigned>(count));
    const Measure base = in_child([&] { encoder_paths(count, Encoder::kOneUnion); });
    report("one union, one build (base)", base, base);
    report("result store's encoder", in_child([&] { encoder_paths(count, Encoder::kStore); }),
           base);
    report("a build and a union per path, alone",
           in_child([&] { encoder_paths(count, Encoder::kPerPath); }), base);
  }
  std::printf("2000 rows of 1 KB\n");
  const Measure together = in_child([] { rows(2000, true); });
  report("one transaction (base)", together, together);
  report("one transaction per row", in_child([] { rows(2000, false); }), together);
  return 0;
}
