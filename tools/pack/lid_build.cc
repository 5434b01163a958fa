// Compiles lexicon lines ("word:EN57", one a line) into the language-identification word
// transducer, written with both symbol tables.
//   norvik-lid-build LINES TRANSDUCER
#include <fst/vector-fst.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "core-tlex/lexicon_compile.h"
#include "core-tlex/network_ops.h"

namespace {

// Compiles the lines, writes the network and prints its size. Failures return 1 with a message; a
// LexiconError is caught here so that the message can name the lines file, and other exceptions go
// on to main.
int build(const char* lines_path, const char* output_path) {
  // The clock starts before the input is opened, so the time shown covers reading, compiling and
  // writing.
  const auto started = std::chrono::steady_clock::now();
  std::ifstream in(lines_path);
  if (!in) {
    std::cerr << "norvik-lid-build: cannot read " << lines_path << "\n";
    return 1;
  }
  jov::tlex::CompiledLexicon lexicon;
  try {
    lexicon = jov::tlex::compile_lexicon(in, jov::tlex::LexiconOptions());
  } catch (const jov::tlex::LexiconError& error) {
    std::cerr << "norvik-lid-build: " << lines_path << ": " << error.what() << "\n";
    return 1;
  }
  // This refers to the network held by lexicon, which must therefore stay alive until the summary
  // is printed.
  const fst::StdVectorFst& network = *lexicon.network;
  if (!jov::tlex::ops::write(network, output_path)) {
    std::cerr << "norvik-lid-build: cannot write " << output_path << "\n";
    return 1;
  }
  // NumArcs counts the arcs of one state, so the total is summed over all of them.
  std::size_t arcs = 0;
  for (int state = 0; state < network.NumStates(); ++state) arcs += network.NumArcs(state);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << output_path << ": " << lexicon.rules << " lines, " << network.NumStates()
            << " states, " << arcs << " arcs, " << seconds << " s\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // argc includes the program name, hence 3 for two paths.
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
