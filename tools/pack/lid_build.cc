// Compiles lexicon lines ("word:EN57", one a line) into the language-identification word
// transducer with the project's builder: one rule per line, united in batches, one optimised
// build, written with both symbol tables.
//   norvik-lid-build LINES TRANSDUCER
#include <fst/vector-fst.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"

namespace {

// Uniting in batches keeps the pending rule networks few.
constexpr std::size_t kBatch = 10000;

int build(const char* lines_path, const char* output_path) {
  const auto started = std::chrono::steady_clock::now();
  std::ifstream in(lines_path);
  if (!in) {
    std::cerr << "norvik-lid-build: cannot read " << lines_path << "\n";
    return 1;
  }
  jov::tlex::Builder builder;
  std::size_t rules = 0;
  std::size_t number = 0;
  std::string line;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    builder.open_rule();
    const int pushed = jov::tlex::push_arcs_line(builder, line);
    builder.close_rule();
    if (pushed != jov::tlex::kLinePushed) {
      std::cerr << "norvik-lid-build: " << lines_path << ":" << number
                << ": not a lexicon line (code " << pushed << "): " << line << "\n";
      return 1;
    }
    if (++rules % kBatch == 0) builder.applyUnion(0);
  }
  if (in.bad()) {
    std::cerr << "norvik-lid-build: error reading " << lines_path << "\n";
    return 1;
  }
  if (rules == 0) {
    std::cerr << "norvik-lid-build: no lexicon lines in " << lines_path << "\n";
    return 1;
  }
  builder.applyUnion(0);
  const fst::StdVectorFst& network = *builder.build(true);
  if (!builder.write(output_path)) {
    std::cerr << "norvik-lid-build: cannot write " << output_path << "\n";
    return 1;
  }
  std::size_t arcs = 0;
  for (int state = 0; state < network.NumStates(); ++state) arcs += network.NumArcs(state);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << output_path << ": " << rules << " lines, " << network.NumStates() << " states, "
            << arcs << " arcs, " << seconds << " s\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: norvik-lid-build LINES TRANSDUCER\n";
    return 2;
  }
  try {
    return build(argv[1], argv[2]);
  } catch (const std::exception& error) {
    std::cerr << "norvik-lid-build: " << error.what() << "\n";
    return 1;
  }
}
