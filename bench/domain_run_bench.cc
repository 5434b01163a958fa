// Documents/s of a whole domain run (token encoding, the conjecture step, the matching driver
// and insertion, through domain_match_rules) over English paragraphs analysed with the pack
// (untimed), for generated rule sets of the rule matching bench marked "rt=2", so that the
// forward matcher takes them unless NORVIK_OPTIMIZATION_LEVEL is 0. The level is read once at
// start-up, so the program runs itself with the level 0 and 1 in turn, NORVIK_BENCH_REPEATS
// times, and prints each level's best rate and their ratio, with the preselection's accept rate (every rule asked once per sentence)
// and the driver's passes per sentence, counted on a separate untimed run, and the concepts
// each level inserted and the rules the forward matcher took as checks. It fails when a size
// inserts no concept or the levels insert different counts.
//
//   domain_run_bench [rules ...]   (default 10 100 1000)
//   NORVIK_ENGLISH_PACK       the pack folder (default: the build tree's lang/english)
//   NORVIK_BENCH_DOCUMENTS    the paragraphs of about 1 KB, one document each (default 200)
//   NORVIK_BENCH_ROUNDS       timed runs per size and process, the fastest kept (default 3)
//   NORVIK_BENCH_REPEATS      processes per level (default 3)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/fortune_paragraphs.h"
#include "bench/rule_sets.h"
#include "runtime/engine/domain/document_run.h"
#include "runtime/rules/matching_driver.h"

extern char** environ;

namespace {

using namespace bench;  // NOLINT: the shared generator and domain of the rule benchmarks

struct Result {
  double documents_per_second = 0;
  double accept_rate = 0;
  double passes = 0;  // per sentence
  std::size_t concepts = 0;
  std::size_t forward = 0;  // rules the forward matcher took
};

std::size_t env_size(const char* name, std::size_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoul(value, nullptr, 10) : fallback;
}

using Documents = std::vector<std::unique_ptr<Analysed>>;

Documents analyse(const std::shared_ptr<jov::norvik::LanguageModule>& module,
                  const std::vector<std::string>& paragraphs) {
  Documents documents;
  for (const std::string& p : paragraphs) documents.push_back(std::make_unique<Analysed>(module, p));
  return documents;
}

std::vector<Sentence*> sentences_of(const Documents& documents) {
  std::vector<Sentence*> all;
  for (const auto& d : documents) all.insert(all.end(), d->sentences.begin(), d->sentences.end());
  return all;
}

// One size at this process's level: the counts on one analysis, then the timed runs, each on
// a fresh one.
Result run_size(std::size_t size, const std::shared_ptr<jov::norvik::LanguageModule>& module,
                const std::vector<std::string>& paragraphs, const fs::path& folder,
                std::size_t rounds) {
  Documents documents = analyse(module, paragraphs);
  std::vector<Sentence*> sentences = sentences_of(documents);
  const std::vector<Rule> rules = generate(size, sentences);
  Domain domain = make_domain(rules, folder / ("rules" + std::to_string(size) + ".dom"), "rt=2");
  domain.facade->rule_collections.emplace_back("grammar", *domain.collection);
  domain.facade->rule_collections.back().second.last_of_namespace = true;

  Result result;
  for (const auto& rule : domain.collection->rules) {
    result.forward += dynamic_cast<jov::norvik::matcher::forward::RuleFacade*>(rule.get()) ? 1 : 0;
  }
  std::size_t passes = 0;
  std::size_t asked = 0;
  std::size_t accepted = 0;
  for (const auto& d : documents) {
    jov::norvik::Blackboard& bb = d->doc->bb;
    jov::norvik::encode_stream(*bb.document, *domain.facade);
    for (const Sentence* s : d->sentences) {
      for (const auto& rule : domain.collection->rules) {
        accepted += rule->is_candidate(s) ? 1 : 0;
        ++asked;
      }
    }
    const auto executor = jov::norvik::create_matcher(bb, domain.facade, *bb.collector);
    CountingExecutor counting(*executor);
    jov::norvik::match_rules_on_document(bb, *domain.collection, *bb.document, counting);
    passes += counting.passes;
  }
  result.accept_rate = asked ? static_cast<double>(accepted) / static_cast<double>(asked) : 0;
  result.passes = sentences.empty() ? 0
                                    : static_cast<double>(passes) /
                                          static_cast<double>(sentences.size());

  double best = 0;
  for (std::size_t round = 0; round < rounds; ++round) {
    documents = analyse(module, paragraphs);
    sentences = sentences_of(documents);
    const std::size_t before = concepts_in(sentences);
    const auto start = Clock::now();
    for (const auto& d : documents) jov::norvik::domain_match_rules(d->doc->bb, domain.facade);
    const double elapsed = seconds_since(start);
    if (round == 0 || elapsed < best) best = elapsed;
    result.concepts = concepts_in(sentences) - before;
  }
  result.documents_per_second = static_cast<double>(paragraphs.size()) / best;
  return result;
}

// The child: one "row" line per size.
int child(const std::vector<std::size_t>& sizes) {
  const std::vector<std::string> paragraphs =
      fortune_paragraphs(env_size("NORVIK_BENCH_DOCUMENTS", 200));
  if (paragraphs.empty()) {
    std::fprintf(stderr, "no fortune texts in %s\n", kFortunes);
    return 1;
  }
  const auto module = pack();
  const fs::path folder = fs::temp_directory_path() /
                          ("norvik_domain_run_bench_" + std::to_string(getpid()));
  const std::size_t rounds = std::max<std::size_t>(1, env_size("NORVIK_BENCH_ROUNDS", 3));
  for (const std::size_t size : sizes) {
    const Result r = run_size(size, module, paragraphs, folder, rounds);
    std::printf("row %zu %zu %.3f %.8f %.4f %zu %zu\n", size, paragraphs.size(),
                r.documents_per_second, r.accept_rate, r.passes, r.concepts, r.forward);
    std::fflush(stdout);
  }
  std::error_code error;
  fs::remove_all(folder, error);
  return 0;
}

// Runs this program with --child and the level set, no shell between; its rows by size.
std::map<std::size_t, Result> run_child(const char* level, const std::vector<std::size_t>& sizes,
                                        std::size_t* documents) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "NORVIK_OPTIMIZATION_LEVEL=", 26) != 0) env_text.emplace_back(*e);
  }
  env_text.push_back(std::string("NORVIK_OPTIMIZATION_LEVEL=") + level);
  std::vector<std::string> arg_text{"/proc/self/exe", "--child"};
  for (const std::size_t s : sizes) arg_text.push_back(std::to_string(s));
  std::vector<char*> env;
  std::vector<char*> args;
  for (std::string& e : env_text) env.push_back(e.data());
  for (std::string& a : arg_text) args.push_back(a.data());
  env.push_back(nullptr);
  args.push_back(nullptr);

  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args.data(), env.data()) != 0) {
    std::fprintf(stderr, "cannot start the level %s run\n", level);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::map<std::size_t, Result> rows;
  FILE* out = fdopen(pipe_ends[0], "r");
  char line[512];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    std::size_t size = 0;
    Result r;
    if (std::sscanf(line, "row %zu %zu %lf %lf %lf %zu %zu", &size, documents,
                    &r.documents_per_second, &r.accept_rate, &r.passes, &r.concepts,
                    &r.forward) == 7) {
      rows[size] = r;
    }
  }
  std::fclose(out);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the level %s run failed\n", level);
    std::exit(1);
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  bool is_child = false;
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--child") {
      is_child = true;
      continue;
    }
    sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  }
  if (sizes.empty()) sizes = {10, 100, 1000};
  if (is_child) return child(sizes);

  // The levels' processes alternate, the fastest of each kept, so that a change of the
  // machine's load during one of them does not make the ratio.
  std::size_t documents = 0;
  std::map<std::size_t, Result> level0;
  std::map<std::size_t, Result> level1;
  const std::size_t repeats = std::max<std::size_t>(1, env_size("NORVIK_BENCH_REPEATS", 3));
  for (std::size_t n = 0; n < repeats; ++n) {
    for (const char* level : {"0", "1"}) {
      std::map<std::size_t, Result>* kept = level[0] == '0' ? &level0 : &level1;
      for (const auto& [size, r] : run_child(level, sizes, &documents)) {
        const auto found = kept->find(size);
        if (found == kept->end() || found->second.documents_per_second < r.documents_per_second) {
          (*kept)[size] = r;
        }
      }
    }
  }
  std::printf("%zu documents of about 1 KB (analysis untimed)\n", documents);
  std::printf("%7s %12s %12s %8s %9s %9s %10s %10s %9s %9s\n", "rules", "docs/s L0",
              "docs/s L1", "L1/L0", "accept", "passes", "concepts0", "concepts1", "forward0",
              "forward1");
  for (const std::size_t size : sizes) {
    const Result& a = level0.at(size);
    const Result& b = level1.at(size);
    std::printf("%7zu %12.1f %12.1f %7.2fx %8.3f%% %9.2f %10zu %10zu %9zu %9zu\n", size,
                a.documents_per_second, b.documents_per_second,
                b.documents_per_second / a.documents_per_second, 100 * a.accept_rate, a.passes,
                a.concepts, b.concepts, a.forward, b.forward);
  }
  // Rates of runs that find nothing, or find different things, measure no real work.
  int status = 0;
  for (const std::size_t size : sizes) {
    const std::size_t found0 = level0.at(size).concepts;
    const std::size_t found1 = level1.at(size).concepts;
    if (found0 == 0 || found0 != found1) {
      std::fprintf(stderr, "%zu rules: the levels inserted %zu and %zu concepts\n", size, found0,
                   found1);
      status = 1;
    }
  }
  return status;
}
