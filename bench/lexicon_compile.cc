// Compiles an entry file into a saved lexicon with the project's lexicon compiler (one rule per
// entry, united in batches, one optimised build, written with both tables), so that the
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

#include "core-tlex/lexicon_compile.h"
#include "core-tlex/network_ops.h"
#include "generated_lexicons.h"

namespace {


int usage() {
  std::cerr << "usage: lexicon_compile [--batch=RULES] ENTRIES LEXICON\n"
               "       lexicon_compile --generate=FORMS ENTRIES\n";
  return 2;
}

int lexicon_compile_main(int argc, char** argv) {
  std::size_t batch = jov::tlex::LexiconOptions().batch;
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
  jov::tlex::LexiconOptions options;
  options.batch = batch;
  jov::tlex::LexiconCompiler compiler(options);
  // Entries are compiled as they are read, as a lexicon compiler reads its source.
  const auto lines_start = Clock::now();
  const bool read = norvik_bench::for_each_entry(argv[1], [&](const norvik_bench::Entry& entry) {
    compiler.add(norvik_bench::lexicon_line(entry));
  });
  if (!read) {
    std::cerr << "cannot read the entry file " << argv[1] << "\n";
    return 1;
  }
  const double line_seconds = seconds(lines_start);
  const auto build_start = Clock::now();
  const jov::tlex::NetworkPtr network = compiler.finish();
  const double build_seconds = seconds(build_start);
  const auto write_start = Clock::now();
  std::ofstream out(argv[2], std::ios::binary);
  if (!out || !jov::tlex::ops::write_with_tables(*network, out)) {
    std::cerr << "cannot write the lexicon " << argv[2] << "\n";
    return 1;
  }
  std::size_t arcs = 0;
  for (int state = 0; state < network->NumStates(); ++state) arcs += network->NumArcs(state);
  std::cerr << compiler.rules() << " entries, " << network->NumStates() << " states, " << arcs
            << " arcs; seconds: rules and batch unions " << line_seconds << ", last union and build "
            << build_seconds << ", write " << seconds(write_start) << "\n";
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
