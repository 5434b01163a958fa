// Rule matching throughput over about 1 MB of English text analysed with the English pack
// (untimed): the token encoding, then one rule collection's preselection, matching and
// insertion, for generated rule sets. Each rule is a sequence of one to four words taken
// from the text; one in five of three words or more has an any-token in the middle, one in
// seven tests a property of its last token. The rules are transducer rules written to a domain
// file by the test fixture writer; the encoder holds one literal path per word, built as the
// domain build builds it.
//
// Encoding and matching 1 MB with few rules takes tens of milliseconds, less than a shared
// machine's load moves a single timing by. So every size is measured in rounds, all sizes once
// a round in turns (forward, then backward), and a round's figure is the mean over enough
// passes to take NORVIK_BENCH_MEASURE_MS, each pass on a freshly analysed copy of the text.
// Per size it prints tokens/s of encoding and matching and the time of each step (its median
// round), the driver's passes and candidate rules run per sentence, the preselection alone
// (every rule asked once per sentence) with its accept rate, the same answers through the
// collection's index of its rules (what the driver's pools ask), the concepts inserted, and a
// plain scan (a hash of first words, then the following tokens compared, at every token) with
// its match count and its distinct spans as a check. Then the best, median and worst round of
// each size in this thread's CPU time (which leaves out waiting for a CPU), with its ratio to
// the smallest size's in the same round, and the median of those ratios in wall time; the
// ratios of each size's times to the smallest size's, and of encoding and matching to the
// plain scan, and whether the targets are met (on the medians): absent rules within 1.2x of 10
// rules' time, 1,000 and 10,000 text rules within 3x the plain scan. The every-rule
// preselection is left out above 1,000 rules.
//
//   rule_matching_bench [--absent] [--dump FOLDER] [rules ...]
//     (default 10 100 1000 10000, and 100000 with --absent)
//
// With --absent each set holds ten rules of the text and rules of words the text lacks, so
// the sizes differ only in rules that cannot match.
//   NORVIK_ENGLISH_PACK       the pack folder (default: the build tree's lang/english)
//   NORVIK_BENCH_BYTES        the text size (default 1000000)
//   NORVIK_BENCH_ROUNDS       rounds (default 5)
//   NORVIK_BENCH_MEASURE_MS   the least time of one size's round (default 300)
//
// Instruction counts instead of times, for one pass of each size:
//   valgrind --tool=callgrind --collect-atstart=no rule_matching_bench --absent 10 10000
// dumps "rules N encode" and "rules N match" for each size (callgrind_annotate reads them).
// With NORVIK_BENCH_WARM=1 an uncounted pass on another copy of the text comes first, so the
// counted one finds the token encodings the thread keeps, as the timed rounds do.
#include <time.h>
#include <unistd.h>

#include <fst/vector-fst.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "compiler/build/result_store.h"
#include "core-tlex/builder.h"
#include "core-tlex/transducer_store.h"
#include "lang/english/tests/english_pack.h"
#include "runtime/engine/domain/facade.h"
#include "runtime/rules/candidate_execution.h"
#include "runtime/rules/matching_driver.h"
#include "runtime/rules/rule_facade.h"
#include "runtime/rules/tests/dom_fixture.h"
#include "runtime/rules/token_encoder.h"

#include "bench/callgrind_marks.h"
#include "bench/rule_sets.h"

namespace {

using namespace bench;  // NOLINT: the shared generator and domain of the rule benchmarks

// The ten rules of the text, then rules whose words are nowhere in it (letters no English
// word has in that order): what the preselection must keep cheap. Rules after the first
// kNewWordRules take their words from those before, so that above that size the sets differ
// only in rules (the encoder stops growing, and so does the time to build it, which the
// fixture writer's one-path-at-a-time union makes quadratic).
constexpr std::size_t kNewWordRules = 10000;

std::vector<Rule> generate_absent(std::size_t count, const std::vector<Sentence*>& sentences) {
  std::vector<Rule> rules = generate(std::min<std::size_t>(count, 10), sentences);
  std::mt19937 random(17);
  std::vector<std::string> vocabulary;
  while (rules.size() < count) {
    Rule rule;
    for (std::size_t length = 1 + random() % 4; length > 0; --length) {
      if (rules.size() < kNewWordRules) {
        std::string word = "qx";
        for (int i = 0; i < 4; ++i) word += static_cast<char>('a' + random() % 26);
        vocabulary.push_back(word);
        rule.words.push_back(word);
      } else {
        rule.words.push_back(vocabulary[random() % vocabulary.size()]);
      }
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

// For the peer comparison (bench/peers/compare-rule-matching): the tokens one sentence a
// line, and the rules one a line ("_" for the any-token, property tests left out).
void write_tokens(const std::vector<Sentence*>& sentences, const fs::path& folder) {
  fs::create_directories(folder);
  std::ofstream out(folder / "tokens.txt", std::ios::binary);
  for (const Sentence* s : sentences) {
    const std::vector<const Token*> tokens = tokens_of(s);
    for (std::size_t i = 0; i < tokens.size(); ++i) out << (i ? " " : "") << tokens[i]->literal;
    out << '\n';
  }
}

void write_rules(const std::vector<Rule>& rules, const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  for (const Rule& rule : rules) {
    for (std::size_t i = 0; i < rule.words.size(); ++i) {
      out << (i ? " " : "") << (rule.words[i].empty() ? "_" : rule.words[i]);
    }
    out << '\n';
  }
}

// The plain scan: rules by first word; at every token each rule of its literal is compared
// with the tokens that follow. Returns the matches; with `spans`, also the distinct (capture,
// first token, length) triples, which is what the collector can insert (it refuses a second
// concept of one uri over one span).
std::size_t plain_scan(const std::vector<Rule>& rules, const std::vector<Sentence*>& sentences,
                       std::set<std::tuple<std::size_t, const Token*, std::size_t>>* spans =
                           nullptr) {
  std::unordered_map<std::string, std::vector<std::size_t>> by_first;
  for (std::size_t n = 0; n < rules.size(); ++n) by_first[rules[n].words.front()].push_back(n);
  std::size_t matches = 0;
  std::vector<const Token*> tokens;
  for (const Sentence* s : sentences) {
    tokens = tokens_of(s);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const auto found = by_first.find(tokens[i]->literal);
      if (found == by_first.end()) continue;
      for (const std::size_t r : found->second) {
        const Rule& rule = rules[r];
        const std::size_t n = rule.words.size();
        if (i + n > tokens.size()) continue;
        bool same = true;
        for (std::size_t k = 1; k < n && same; ++k) {
          same = rule.words[k].empty() || rule.words[k] == tokens[i + k]->literal;
        }
        if (same && !rule.property.empty()) {
          same = tokens[i + n - 1]->properties.count(rule.property) != 0;
        }
        if (!same) continue;
        ++matches;
        if (spans != nullptr) spans->emplace(r % kConcepts, tokens[i], n);
      }
    }
  }
  return matches;
}

constexpr std::size_t kScanLimit = 1000;

struct Row {
  std::size_t rules = 0;
  double encode = 0, match = 0, preselect = 0, indexed = 0, plain = 0;
  double accept_rate = 0;
  double passes = 0, run = 0;  // per sentence: executor calls, candidate rules run
  std::size_t concepts = 0, plain_matches = 0, plain_spans = 0;
};

// One size's rules and domain, and its rounds' measurements: each the mean per pass of
// `passes` encode + match passes, every pass on a freshly analysed copy of the text (untimed).
struct Sized {
  std::size_t size = 0;
  std::vector<Rule> rules;
  Domain domain;
  Row row;
  int passes = 1;
  std::vector<std::pair<double, double>> rounds;  // (encode, match) seconds per pass
  std::vector<double> cpu_rounds;                 // CPU seconds of both per pass
  std::vector<double> plain_rounds;               // seconds per plain scan
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? std::nan("") : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double total(const std::pair<double, double>& round) { return round.first + round.second; }

std::size_t env_count(const char* name, std::size_t otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoul(value, nullptr, 10) : otherwise;
}

// CPU seconds of this thread: unlike the wall clock, it leaves out the time the thread waits
// for a CPU on a machine with more work than CPUs.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// One encode + match pass over an analysed copy of the text.
struct Pass {
  double encode = 0, match = 0;        // seconds
  double cpu = 0;                      // CPU seconds of this thread, both steps
  std::size_t passes = 0, candidates = 0;  // the driver's executor calls, candidates run
};

// Encodes and matches one analysed copy of the text. Under callgrind (started with
// --collect-atstart=no) only these two steps are counted, and with `dump_name` each is dumped
// on its own: instruction counts, which the machine's load cannot move.
Pass encode_and_match(Analysed& sample, const Domain& domain, const std::string& dump_name) {
  jov::norvik::Blackboard& bb = sample.doc->bb;
  const bool counted = !dump_name.empty();
  Pass pass;
  if (counted) CALLGRIND_TOGGLE_COLLECT;
  const double cpu_start = cpu_seconds();
  auto start = Clock::now();
  jov::norvik::encode_stream(*bb.document, *domain.facade);
  pass.encode = seconds_since(start);
  if (counted) {
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT((dump_name + " encode").c_str());
    CALLGRIND_TOGGLE_COLLECT;
  }
  start = Clock::now();
  const auto executor = jov::norvik::create_matcher(bb, domain.facade, *bb.collector);
  CountingExecutor counting(*executor);
  jov::norvik::match_rules_on_document(bb, *domain.collection, *bb.document, counting);
  pass.match = seconds_since(start);
  pass.cpu = cpu_seconds() - cpu_start;
  if (counted) {
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT((dump_name + " match").c_str());
  }
  pass.passes = counting.passes;
  pass.candidates = counting.candidates;
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  bool absent = false;
  fs::path dump;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--absent") {
      absent = true;
      continue;
    }
    if (std::string(argv[i]) == "--dump" && i + 1 < argc) {
      dump = argv[++i];
      continue;
    }
    sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  }
  if (sizes.empty()) {
    sizes = {10, 100, 1000, 10000};
    if (absent) sizes.push_back(100000);
  }
  // Under callgrind the first pass of each size is counted and nothing is timed.
  const bool counting = RUNNING_ON_VALGRIND != 0;
  const bool warm = env_count("NORVIK_BENCH_WARM", 0) != 0;
  const std::size_t rounds =
      counting ? 0 : std::max<std::size_t>(1, env_count("NORVIK_BENCH_ROUNDS", 5));
  const double measure = 1e-3 * static_cast<double>(env_count("NORVIK_BENCH_MEASURE_MS", 300));
  const std::string text = corpus(env_count("NORVIK_BENCH_BYTES", 1000000));
  const auto module = pack();
  const fs::path folder = fs::temp_directory_path() / ("norvik_rule_matching_bench_" +
                                                       std::to_string(getpid()));

  const auto analysis_start = Clock::now();
  auto sample = std::make_unique<Analysed>(module, text);
  const double analysis = seconds_since(analysis_start);
  std::size_t token_count = 0;
  for (const Sentence* s : sample->sentences) token_count += tokens_of(s).size();
  if (!dump.empty()) write_tokens(sample->sentences, dump);
  std::printf("%zu bytes, %zu sentences, %zu tokens (analysis %.2f s, untimed)\n", text.size(),
              sample->sentences.size(), token_count, analysis);
  std::fflush(stdout);

  // Each size's domain, and one pass over the text that gives its counts and how many passes
  // make one measurement of at least `measure` seconds.
  std::vector<Sized> sized(sizes.size());
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    Sized& one = sized[k];
    one.size = sizes[k];
    if (!sample) sample = std::make_unique<Analysed>(module, text);
    one.rules = absent ? generate_absent(one.size, sample->sentences)
                       : generate(one.size, sample->sentences);
    if (!dump.empty()) {
      write_rules(one.rules, dump / ("rules-" + std::to_string(one.size) + ".txt"));
    }
    one.domain = make_domain(one.rules, folder / ("rules" + std::to_string(one.size) + ".dom"));
    Row& row = one.row;
    row.rules = one.size;
    if (counting && warm) {
      // What the timed rounds see: the encodings the thread keeps, made by an earlier pass.
      Analysed earlier(module, text);
      encode_and_match(earlier, one.domain, "");
    }
    const std::size_t concepts_before = concepts_in(sample->sentences);
    const Pass pass = encode_and_match(*sample, one.domain,
                                       counting ? "rules " + std::to_string(one.size) : "");
    const auto sentences = static_cast<double>(sample->sentences.size());
    row.passes = static_cast<double>(pass.passes) / sentences;
    row.run = static_cast<double>(pass.candidates) / sentences;
    row.concepts = concepts_in(sample->sentences) - concepts_before;
    row.encode = pass.encode;
    row.match = pass.match;
    one.passes = static_cast<int>(
        std::clamp(std::ceil(measure / std::max(pass.encode + pass.match, 1e-6)), 1.0, 1000.0));

    // The preselection alone, once per rule and sentence, on the encoded sentences (the way
    // without an index; left out above kScanLimit rules, where it takes minutes).
    std::size_t asked = 0;
    std::size_t accepted = 0;
    const bool scan = one.size <= kScanLimit;
    auto start = Clock::now();
    for (const Sentence* s : sample->sentences) {
      if (!scan) break;
      for (const auto& rule : one.domain.collection->rules) {
        accepted += rule->is_candidate(s) ? 1 : 0;
        ++asked;
      }
    }
    row.preselect = scan ? seconds_since(start) : std::nan("");
    row.accept_rate = scan ? static_cast<double>(accepted) / static_cast<double>(asked)
                           : std::nan("");

    // The same answers through the collection's index (the rules a sentence's ids can
    // make candidates, in collection order), as the driver's pools ask them.
    const jov::norvik::RuleStartIndex& index = *one.domain.collection->current_index();
    const std::vector<std::uint32_t> none;
    std::size_t indexed_accepted = 0;
    std::vector<std::uint32_t> picked;
    start = Clock::now();
    for (const Sentence* s : sample->sentences) {
      index.gather(s->encoded_bits, none, picked);
      for (const std::uint32_t n : picked) {
        indexed_accepted += one.domain.collection->rules[n]->is_candidate(s) ? 1 : 0;
      }
    }
    row.indexed = seconds_since(start);
    if (scan && indexed_accepted != accepted) {
      std::printf("the index accepts %zu, the scan %zu\n", indexed_accepted, accepted);
    }

    start = Clock::now();
    row.plain_matches = plain_scan(one.rules, sample->sentences);
    row.plain = seconds_since(start);
    std::set<std::tuple<std::size_t, const Token*, std::size_t>> spans;
    plain_scan(one.rules, sample->sentences, &spans);
    row.plain_spans = spans.size();
    sample.reset();  // the next size analyses the text afresh
  }

  // The rounds: every size measured once a round, in turns (forward, then backward), so that a
  // change of the machine's load falls on all sizes alike.
  for (std::size_t r = 0; r < rounds; ++r) {
    for (std::size_t n = 0; n < sized.size(); ++n) {
      Sized& one = sized[r % 2 == 0 ? n : sized.size() - 1 - n];
      double encode = 0;
      double match = 0;
      double cpu = 0;
      for (int p = 0; p < one.passes; ++p) {
        sample.reset();
        sample = std::make_unique<Analysed>(module, text);
        const Pass pass = encode_and_match(*sample, one.domain, "");
        encode += pass.encode;
        match += pass.match;
        cpu += pass.cpu;
      }
      one.rounds.emplace_back(encode / one.passes, match / one.passes);
      one.cpu_rounds.push_back(cpu / one.passes);
      // The plain scan reads only the tokens: repeated over the last copy.
      int scans = 0;
      const auto start = Clock::now();
      do {
        plain_scan(one.rules, sample->sentences);
        ++scans;
      } while (seconds_since(start) < measure / 4);
      one.plain_rounds.push_back(seconds_since(start) / scans);
      sample.reset();
    }
  }
  std::error_code error;
  fs::remove_all(folder, error);
  if (sized.empty()) return 0;

  // Each size's figures from its median round (encode + match), or from its one pass.
  for (Sized& one : sized) {
    if (one.rounds.empty()) continue;
    std::vector<std::pair<double, double>> by_total = one.rounds;
    std::sort(by_total.begin(), by_total.end(),
              [](const auto& a, const auto& b) { return total(a) < total(b); });
    one.row.encode = by_total[(by_total.size() - 1) / 2].first;
    one.row.match = by_total[(by_total.size() - 1) / 2].second;
    one.row.plain = median(one.plain_rounds);
  }
  if (counting) {
    std::printf("counted under callgrind: one pass per size, dumped as \"rules N encode\" and "
                "\"rules N match\"; the times below are of that pass\n");
  } else {
    std::printf("encode and match: the median of %zu rounds, each the mean of passes over "
                "freshly analysed copies of the text (at least %.0f ms a round)\n",
                rounds, measure * 1e3);
  }
  std::printf("%7s %11s %9s %9s %7s %7s %10s %9s %8s %9s %9s %9s %9s\n", "rules", "tokens/s",
              "encode s", "match s", "passes", "run", "presel. s", "index s", "accept",
              "concepts", "plain s", "plain m.", "spans");
  for (const Sized& one : sized) {
    const Row& row = one.row;
    std::printf("%7zu %11.0f %9.4f %9.4f %7.2f %7.2f %10.3f %9.3f %7.3f%% %9zu %9.4f %9zu %9zu\n",
                row.rules, static_cast<double>(token_count) / (row.encode + row.match),
                row.encode, row.match, row.passes, row.run, row.preselect, row.indexed,
                100 * row.accept_rate, row.concepts, row.plain, row.plain_matches,
                row.plain_spans);
  }

  const Sized& base = sized.front();
  if (!counting) {
    // The spread of the rounds in CPU time (with the passes a round repeats), and each size
    // against the smallest in the same round (the two measured next to each other): the
    // median of those ratios is what the absent rules' target reads.
    std::printf("\nencode+match CPU time per pass over the rounds, and over %zu rules' in the "
                "same round\n", base.size);
    std::printf("%7s %7s %9s %9s %9s %7s %9s %9s %9s %9s\n", "rules", "repeats", "best s",
                "median s", "worst s", "spread", "x best", "x median", "x worst", "x wall");
  }
  std::vector<double> paired(sized.size(), std::nan(""));
  for (std::size_t k = 0; k < sized.size() && !counting; ++k) {
    const Sized& one = sized[k];
    std::vector<double> ratios;
    std::vector<double> wall_ratios;
    for (std::size_t r = 0; r < one.rounds.size(); ++r) {
      ratios.push_back(one.cpu_rounds[r] / base.cpu_rounds[r]);
      wall_ratios.push_back(total(one.rounds[r]) / total(base.rounds[r]));
    }
    const auto [low, high] = std::minmax_element(one.cpu_rounds.begin(), one.cpu_rounds.end());
    const auto [low_ratio, high_ratio] = std::minmax_element(ratios.begin(), ratios.end());
    paired[k] = median(ratios);
    std::printf("%7zu %7d %9.4f %9.4f %9.4f %6.2fx %8.2fx %8.2fx %8.2fx %8.2fx\n", one.size,
                one.passes, *low, median(one.cpu_rounds), *high, *high / *low, *low_ratio,
                paired[k], *high_ratio, median(wall_ratios));
  }

  std::printf(
      "\ntimes over %zu rules' (encode+match, match only, preselection, indexed, plain scan), "
      "and encode+match over the plain scan\n",
      base.size);
  for (const Sized& one : sized) {
    const Row& row = one.row;
    const Row& first = base.row;
    std::printf("%7zu %9.2fx %9.2fx %9.2fx %9.2fx %9.2fx %9.2fx\n", row.rules,
                (row.encode + row.match) / (first.encode + first.match), row.match / first.match,
                row.preselect / first.preselect, row.indexed / first.indexed,
                row.plain / first.plain, (row.encode + row.match) / row.plain);
  }
  if (counting) return 0;

  // The targets: rules that cannot match cost nothing measurable; rules that match cost in
  // proportion to their matches.
  std::printf("\ntargets (medians of the rounds: absent rules in CPU time, the plain scan's in "
              "wall time)\n");
  for (std::size_t k = 0; k < sized.size(); ++k) {
    const Row& row = sized[k].row;
    if (absent && row.rules >= 10000 && base.size == 10) {
      std::printf("  %zu absent rules within 1.2x of 10 rules' encode+match: %.2fx  %s\n",
                  row.rules, paired[k], paired[k] <= 1.2 ? "met" : "NOT MET");
    }
    if (!absent && (row.rules == 1000 || row.rules == 10000)) {
      const double ratio = (row.encode + row.match) / row.plain;
      std::printf("  %zu text rules' encode+match within 3x the plain scan: %.2fx  %s\n",
                  row.rules, ratio, ratio <= 3 ? "met" : "NOT MET");
    }
  }
  return 0;
}
