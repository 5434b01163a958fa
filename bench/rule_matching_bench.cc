// Rule matching throughput over about 1 MB of English text analysed once per run with the
// English pack (untimed): the token encoding, then one rule collection's preselection, matching
// and insertion, for generated rule sets. Each rule is a sequence of one to four words taken
// from the text; one in five of three words or more has an any-token in the middle, one in
// seven tests a property of its last token. The rules are transducer rules written to a domain
// file by the test fixture writer; the encoder holds one literal path per word, built as the
// domain build builds it.
//
// Per size it prints tokens/s of encoding and matching, the time of each step, the driver's
// passes and candidate rules run per sentence, the preselection alone (every rule asked once
// per sentence) with its accept rate, the same answers through the collection's index of its
// rules (what the driver's pools ask), the concepts inserted, and a plain scan (a hash of
// first words, then the following tokens compared, at every token) with its match count and
// its distinct spans as a check. At the end the ratios of each size's times to the smallest
// size's, and of encoding and matching to the plain scan, and whether the targets are met:
// absent rules within 1.2x of 10 rules' time, 1,000 and 10,000 text rules within 3x the plain
// scan. The every-rule preselection is left out above 1,000 rules.
//
//   rule_matching_bench [--absent] [--dump FOLDER] [rules ...]
//     (default 10 100 1000 10000, and 100000 with --absent)
//
// With --absent each set holds ten rules of the text and rules of words the text lacks, so
// the sizes differ only in rules that cannot match.
//   NORVIK_ENGLISH_PACK   the pack folder (default: the build tree's lang/english)
//   NORVIK_BENCH_BYTES    the text size (default 1000000)
//   NORVIK_BENCH_REPEATS  encoding and matching runs per size, the best kept (default 3)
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
  const char* repeats_env = std::getenv("NORVIK_BENCH_REPEATS");
  const int repeats = std::max(1, repeats_env ? std::atoi(repeats_env) : 3);
  const char* bytes_env = std::getenv("NORVIK_BENCH_BYTES");
  const std::string text = corpus(bytes_env ? std::strtoul(bytes_env, nullptr, 10) : 1000000);
  const auto module = pack();
  const fs::path folder = fs::temp_directory_path() / ("norvik_rule_matching_bench_" +
                                                       std::to_string(getpid()));

  const auto analysis_start = Clock::now();
  auto sample = std::make_unique<Analysed>(module, text);
  std::size_t token_count = 0;
  for (const Sentence* s : sample->sentences) token_count += tokens_of(s).size();
  if (!dump.empty()) write_tokens(sample->sentences, dump);
  std::printf("%zu bytes, %zu sentences, %zu tokens (analysis %.2f s, untimed)\n", text.size(),
              sample->sentences.size(), token_count, seconds_since(analysis_start));
  std::printf("%7s %11s %9s %9s %7s %7s %10s %9s %8s %9s %9s %9s %9s\n", "rules", "tokens/s",
              "encode s", "match s", "passes", "run", "presel. s", "index s", "accept",
              "concepts", "plain s", "plain m.", "spans");

  std::vector<Row> rows;
  for (const std::size_t size : sizes) {
    if (!sample) sample = std::make_unique<Analysed>(module, text);
    const std::vector<Rule> rules =
        absent ? generate_absent(size, sample->sentences) : generate(size, sample->sentences);
    if (!dump.empty()) write_rules(rules, dump / ("rules-" + std::to_string(size) + ".txt"));
    const Domain domain = make_domain(rules, folder / ("rules" + std::to_string(size) + ".dom"));
    Row row;
    row.rules = size;

    // Best of `repeats` runs, each on a freshly analysed copy of the text: the machine's load
    // varies more than the figures compared.
    double best = 0;
    for (int repeat = 0; repeat < repeats; ++repeat) {
      if (repeat > 0) sample = std::make_unique<Analysed>(module, text);
      jov::norvik::Blackboard& bb = sample->doc->bb;
      const std::size_t concepts_before = concepts_in(sample->sentences);
      auto start = Clock::now();
      jov::norvik::encode_stream(*bb.document, *domain.facade);
      const double encode = seconds_since(start);
      start = Clock::now();
      const auto executor = jov::norvik::create_matcher(bb, domain.facade, *bb.collector);
      CountingExecutor counting(*executor);
      jov::norvik::match_rules_on_document(bb, *domain.collection, *bb.document, counting);
      const double match = seconds_since(start);
      if (repeat > 0 && encode + match >= best) continue;
      best = encode + match;
      row.encode = encode;
      row.match = match;
      const auto sentences = static_cast<double>(sample->sentences.size());
      row.passes = static_cast<double>(counting.passes) / sentences;
      row.run = static_cast<double>(counting.candidates) / sentences;
      row.concepts = concepts_in(sample->sentences) - concepts_before;
    }

    // The preselection alone, once per rule and sentence, on the encoded sentences (the way
    // without an index; left out above kScanLimit rules, where it takes minutes).
    std::size_t asked = 0;
    std::size_t accepted = 0;
    const bool scan = size <= kScanLimit;
    auto start = Clock::now();
    for (const Sentence* s : sample->sentences) {
      if (!scan) break;
      for (const auto& rule : domain.collection->rules) {
        accepted += rule->is_candidate(s) ? 1 : 0;
        ++asked;
      }
    }
    row.preselect = scan ? seconds_since(start) : std::nan("");
    row.accept_rate = scan ? static_cast<double>(accepted) / static_cast<double>(asked)
                           : std::nan("");

    // The same answers through the collection's index (the rules a sentence's ids can
    // make candidates, in collection order), as the driver's pools ask them.
    const jov::norvik::RuleStartIndex& index = *domain.collection->current_index();
    const std::vector<std::uint32_t> none;
    std::size_t indexed_accepted = 0;
    std::vector<std::uint32_t> picked;
    start = Clock::now();
    for (const Sentence* s : sample->sentences) {
      index.gather(s->encoded_bits, none, picked);
      for (const std::uint32_t n : picked) {
        indexed_accepted += domain.collection->rules[n]->is_candidate(s) ? 1 : 0;
      }
    }
    row.indexed = seconds_since(start);
    if (scan && indexed_accepted != accepted) {
      std::printf("the index accepts %zu, the scan %zu\n", indexed_accepted, accepted);
    }

    start = Clock::now();
    row.plain_matches = plain_scan(rules, sample->sentences);
    row.plain = seconds_since(start);
    std::set<std::tuple<std::size_t, const Token*, std::size_t>> spans;
    plain_scan(rules, sample->sentences, &spans);
    row.plain_spans = spans.size();

    std::printf("%7zu %11.0f %9.3f %9.3f %7.2f %7.2f %10.3f %9.3f %7.3f%% %9zu %9.4f %9zu %9zu\n",
                size, static_cast<double>(token_count) / (row.encode + row.match), row.encode,
                row.match, row.passes, row.run, row.preselect, row.indexed, 100 * row.accept_rate, row.concepts,
                row.plain, row.plain_matches, row.plain_spans);
    std::fflush(stdout);
    rows.push_back(row);
    sample.reset();  // the next size analyses the text afresh
  }
  std::error_code error;
  fs::remove_all(folder, error);

  if (rows.empty()) return 0;
  const Row& base = rows.front();
  std::printf(
      "\ntimes over %zu rules' (encode+match, match only, preselection, indexed, plain scan), "
      "and encode+match over the plain scan\n",
      base.rules);
  for (const Row& row : rows) {
    std::printf("%7zu %9.2fx %9.2fx %9.2fx %9.2fx %9.2fx %9.2fx\n", row.rules,
                (row.encode + row.match) / (base.encode + base.match), row.match / base.match,
                row.preselect / base.preselect, row.indexed / base.indexed, row.plain / base.plain,
                (row.encode + row.match) / row.plain);
  }

  // The targets: rules that cannot match cost nothing measurable; rules that match cost in
  // proportion to their matches.
  std::printf("\ntargets\n");
  for (const Row& row : rows) {
    const double total = row.encode + row.match;
    if (absent && row.rules >= 10000 && base.rules == 10) {
      const double ratio = total / (base.encode + base.match);
      std::printf("  %zu absent rules within 1.2x of 10 rules' encode+match: %.2fx  %s\n",
                  row.rules, ratio, ratio <= 1.2 ? "met" : "NOT MET");
    }
    if (!absent && (row.rules == 1000 || row.rules == 10000)) {
      const double ratio = total / row.plain;
      std::printf("  %zu text rules' encode+match within 3x the plain scan: %.2fx  %s\n",
                  row.rules, ratio, ratio <= 3 ? "met" : "NOT MET");
    }
  }
  return 0;
}
