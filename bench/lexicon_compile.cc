// Compiles an entry file into a saved lexicon the way the domain build does (one rule per
// entry, united every 10,000 rules, one optimised build, written with both tables), so that the
// comparison scripts can time it as a whole process. With --generate it writes a generated
// entry file instead.
//   lexicon_compile [--batch=RULES] ENTRIES LEXICON   (--batch=0: one union at the end)
//   lexicon_compile --generate=FORMS ENTRIES
#include <fst/vector-fst.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "generated_lexicons.h"

namespace {


int usage() {
  std::cerr << "usage: lexicon_compile [--batch=RULES] ENTRIES LEXICON\n"
               "       lexicon_compile --generate=FORMS ENTRIES\n";
  return 2;
}

int lexicon_compile_main(int argc, char** argv) {
  std::size_t batch = 10000;
  const char* const kBatch = "--batch=";
  if (argc == 4 && std::strncmp(argv[1], kBatch, std::strlen(kBatch)) == 0) {
    char* end = nullptr;
    const long value = std::strtol(argv[1] + std::strlen(kBatch), &end, 10);
    if (*end != '\0' || value < 0) return usage();
    batch = static_cast<std::size_t>(value);
    ++argv;
    --argc;
  }
  if (argc != 3) return usage();
  const char* const kGenerate = "--generate=";
  if (std::strncmp(argv[1], kGenerate, std::strlen(kGenerate)) == 0) {
    const long forms = std::strtol(argv[1] + std::strlen(kGenerate), nullptr, 10);
    if (forms <= 0) return usage();
    if (!norvik_bench::write_entries(norvik_bench::generate_readings(static_cast<std::size_t>(forms)),
                                     argv[2])) {
      std::cerr << "cannot write the entry file " << argv[2] << "\n";
      return 1;
    }
    return 0;
  }
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
  };
  double rule_seconds = 0;
  double union_seconds = 0;
  jov::tlex::Builder builder;
  std::size_t rules = 0;
  // Entries are compiled as they are read, as a lexicon compiler reads its source.
  const bool read = norvik_bench::for_each_entry(argv[1], [&](const norvik_bench::Entry& entry) {
    const auto start = Clock::now();
    builder.open_rule();
    jov::tlex::push_arcs_line(builder, norvik_bench::lexicon_line(entry));
    builder.close_rule();
    rule_seconds += seconds(start);
    ++rules;
    if (batch != 0 && rules % batch == 0) {
      const auto union_start = Clock::now();
      builder.applyUnion(0);
      union_seconds += seconds(union_start);
    }
  });
  if (!read) {
    std::cerr << "cannot read the entry file " << argv[1] << "\n";
    return 1;
  }
  const auto union_start = Clock::now();
  builder.applyUnion(0);
  union_seconds += seconds(union_start);
  const auto build_start = Clock::now();
  std::ofstream out(argv[2], std::ios::binary);
  if (!out) {
    std::cerr << "cannot write the lexicon " << argv[2] << "\n";
    return 1;
  }
  builder.write(out);
  const fst::StdVectorFst& network = *builder.current->network;
  std::size_t arcs = 0;
  for (int state = 0; state < network.NumStates(); ++state) arcs += network.NumArcs(state);
  std::cerr << rules << " entries, " << network.NumStates() << " states, " << arcs
            << " arcs; seconds: rules " << rule_seconds << ", unions " << union_seconds
            << ", build and write " << seconds(build_start) << "\n";
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return lexicon_compile_main(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "lexicon_compile: " << error.what() << "\n";
    return 1;
  }
}
