// The domain build's lexicon step against the plainest way to make the same lexicon row: one
// builder, one rule per entry, one union and one store. Each run is a child process, so its
// peak memory is its own. Also thread scaling, a run with 1 % pattern entries, the token
// encoder against one union of the same paths, and row writes in one transaction against one
// per row. Thread scaling is read against the first lines: the same fixed work on as many
// threads, which shows how many cores a loaded machine really gives.
//
//   lexicon_build_bench [--rounds N] [--no-encoder] [entries ...]
//                                          (default 3 rounds, 10000 100000; 1000000 is the
//                                          large run)
//   lexicon_build_bench --once ENTRIES THREADS|plain|encoder [patterns]
//                                          (one run in this process, for a profiler)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fst/vector-fst.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Runs `prepare`, then `work` in a child; the wall time of `work` (measured in the child) and
// the child's peak resident size. The parent stays small, so that the peak is the child's own.
Measure in_child(const std::function<void()>& work, const std::function<void()>& prepare = {}) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    if (prepare) prepare();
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
      for (std::uint64_t k = 0; k < 1000000000u; ++k) sum = sum + k;
    });
  }
  for (std::thread& thread : running) thread.join();
}

// Each run `rounds` times, the runs taking turns so that a change in the machine's load falls
// on all of them; the fastest time of each and the largest peak.
std::vector<Measure> best_of(int rounds, const std::vector<std::function<void()>>& runs,
                             const std::function<void()>& prepare = {}) {
  std::vector<Measure> best(runs.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const Measure measure = in_child(runs[i], prepare);
      if (round == 0 || measure.seconds < best[i].seconds) best[i].seconds = measure.seconds;
      best[i].peak_kb = std::max(best[i].peak_kb, measure.peak_kb);
    }
  }
  return best;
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
    } else if (std::string(argv[3]) == "encoder") {
      encoder_paths(texts.size(), Encoder::kOneUnion);
    } else {
      domain_build(texts, argv[3]);
    }
    std::printf("%.3f s\n", std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
  }
  std::vector<std::size_t> sizes;
  int rounds = 3;
  bool encoder = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--no-encoder") {
      encoder = false;
    } else {
      sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    }
  }
  if (sizes.empty()) sizes = {10000, 100000};
  const std::vector<std::string> threads = {"2", "4", "6", "8"};
  {
    std::printf("machine: the same work per thread, all threads at once (best of %d)\n", rounds);
    std::vector<std::function<void()>> runs = {[] { spin(1); }};
    for (const std::string& count : threads) {
      runs.push_back([count] { spin(static_cast<unsigned>(std::stoul(count))); });
    }
    const std::vector<Measure> best = best_of(rounds, runs);
    report("1 thread (base)", best[0], best[0]);
    for (std::size_t i = 0; i < threads.size(); ++i) {
      report((threads[i] + " threads").c_str(), best[i + 1], best[0]);
      std::printf("  %-34s %5.2fx the work of 1 thread per second\n", "",
                  std::stod(threads[i]) * best[0].seconds / best[i + 1].seconds);
    }
  }
  for (const std::size_t size : sizes) {
    for (const bool patterns : {false, true}) {
      // Made once in a child of their own and read by each child before its clock starts, so
      // that neither the parent nor the peaks carry the generator's memory.
      const std::string listing = scratch("texts.txt").string();
      in_child([&] {
        std::ofstream out(listing);
        for (const std::string& text : entry_texts(size, patterns)) out << text << '\n';
      });
      std::vector<std::string> texts;
      const auto prepare = [&texts, &listing] {
        std::ifstream in(listing);
        for (std::string line; std::getline(in, line);) texts.push_back(line);
      };
      std::printf("%zu entries%s (best of %d)\n", size, patterns ? ", 1 % patterns" : "",
                  rounds);
      std::vector<std::function<void()>> runs = {[&] { plain_build(texts); },
                                                 [&] { domain_build(texts, "1"); }};
      for (const std::string& count : threads) {
        runs.push_back([&texts, count] { domain_build(texts, count); });
      }
      const std::vector<Measure> best = best_of(rounds, runs, prepare);
      report("one builder, one union (base)", best[0], best[0]);
      report("build_lexicons, 1 thread", best[1], best[0]);
      for (std::size_t i = 0; i < threads.size(); ++i) {
        report(("build_lexicons, " + threads[i] + " threads").c_str(), best[i + 2], best[0]);
        std::printf("  %-34s %5.2fx faster than 1 thread\n", "",
                    best[1].seconds / best[i + 2].seconds);
      }
    }
  }
  for (const std::size_t count : {1000u, 10000u}) {
    if (!encoder) break;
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
