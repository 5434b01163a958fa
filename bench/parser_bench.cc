// Rule source parsing: sources per second and bytes per second for a generated file of about
// 1,000 rules, the cost of building the grammar alone, and a plain tokenizing pass over the
// same bytes as the baseline.
#include <benchmark/benchmark.h>

#include <cctype>
#include <memory>
#include <string>

#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/grammar_run.h"
#include "compiler/frontend/parser.h"
#include "util/options.h"

namespace {

using jov::compiler::Blackboard;

// Rules of the usual shapes: tokens with stems, literals and properties, groups with closures,
// concept references with attributes, assignments with attributes; a lexicon every 50 rules.
std::string rule_source(int rules) {
  std::string text;
  for (int i = 0; i < rules; ++i) {
    const std::string n = std::to_string(i);
    if (i % 50 == 0) {
      text += "lexicon:{ word" + n + ", other words" + n + ", third:second } = Lex" + n + ";\n";
    }
    text += "// rule " + n + "\n";
    text += "rule:{ <'stem" + n + "',+cap> (<\"lit\"> | <'alt" + n +
            "'>){1,3} .. Person@(gender=\"f\") { <'x" + n + "'>* } = Part } = Concept" + n +
            "@(id=\"" + n + "\", kind=\"k\");\n";
  }
  return text;
}

const std::string& source() {
  static const std::string text = rule_source(1000);
  return text;
}

std::shared_ptr<jov::IOptions> options() {
  return std::make_shared<jov::Options>();
}

void BM_ParseSource(benchmark::State& state) {
  const std::string& text = source();
  Blackboard blackboard(options());
  blackboard.set_source_filename("bench.nvk");
  for (auto _ : state) {
    auto result = jov::compiler::parse_norvik_source(blackboard, text, "bench.nvk",
                                                     blackboard.options);
    if (!result.success || result.root.statements.size() != 1020) {
      state.SkipWithError("the generated source did not parse");
      break;
    }
    benchmark::DoNotOptimize(result);
    blackboard.error_info->reset();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseSource)->Unit(benchmark::kMillisecond);

void BM_BuildDomainParser(benchmark::State& state) {
  for (auto _ : state) {
    auto parser = jov::compiler::make_domain_parser();
    benchmark::DoNotOptimize(parser);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildDomainParser)->Unit(benchmark::kMicrosecond);

// The baseline: one hand-written pass that splits the same bytes into words, quoted texts,
// comments and punctuation, and counts them.
void BM_PlainTokenScan(benchmark::State& state) {
  const std::string& text = source();
  for (auto _ : state) {
    std::size_t tokens = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (std::isspace(c)) {
        ++p;
      } else if (c == '/' && p + 1 < end && p[1] == '/') {
        while (p < end && *p != '\n') ++p;
      } else if (c == '"' || c == '\'') {
        const char quote = *p++;
        while (p < end && *p != quote) p += *p == '\\' ? 2 : 1;
        ++p;
        ++tokens;
      } else if (std::isalnum(c) || c == '_') {
        while (p < end && (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')) ++p;
        ++tokens;
      } else {
        ++p;
        ++tokens;
      }
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_PlainTokenScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
