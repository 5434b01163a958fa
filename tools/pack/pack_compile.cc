// Compiles the sources of a language pack: lexicon lines (lines starting with "#" are
// comments) into a lexicon transducer file, the three HMM tables into a .hmm container, and
// the postagger's arcs ("FROM TO INPUT OUTPUT" and "final STATE" lines) into a transducer file.
//   pack_compile lexicon LINES OUT
//   pack_compile hmm START EMISSION TRANSITION OUT
//   pack_compile postagger ARCS OUT
#include <fst/vector-fst.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "core-tlex/lexicon_compile.h"
#include "core-tlex/network_ops.h"
#include "core-tlex/transducer_store.h"

namespace {

// Returns the exit status 2 itself, so that callers can end with `return usage()`; failures while
// compiling give 1.
int usage() {
  std::cerr << "usage: pack_compile lexicon LINES OUT\n"
               "       pack_compile hmm START EMISSION TRANSITION OUT\n"
               "       pack_compile postagger ARCS OUT\n";
  return 2;
}

// Nothing is written unless the whole input compiles. LexiconError is caught here to put the path
// of the lines in front of its message.
int compile_lexicon(const std::string& lines_path, const std::string& out_path) {
  std::ifstream in(lines_path);
  if (!in) {
    std::cerr << "pack_compile: cannot read the lexicon lines " << lines_path << "\n";
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  jov::tlex::LexiconOptions options;
  options.comment = '#';  // comments of hand-written sources
  jov::tlex::CompiledLexicon lexicon;
  try {
    lexicon = jov::tlex::compile_lexicon(in, options);
  } catch (const jov::tlex::LexiconError& error) {
    std::cerr << "pack_compile: " << lines_path << ": " << error.what() << "\n";
    return 1;
  }
  if (!jov::tlex::ops::write(*lexicon.network, out_path)) {
    std::cerr << "pack_compile: cannot write the lexicon " << out_path << "\n";
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cerr << out_path << ": " << lexicon.rules << " lines, " << lexicon.network->NumStates()
            << " states, " << seconds << " s\n";
  return 0;
}

// Reads the bytes unchanged, in binary mode. False means that the file could not be opened, and
// text is then left alone; an empty file gives true and an empty text.
bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The three entries of tables must come in the order of uris: start, emission, transition. Only
// the position decides under which name a text is stored.
int compile_hmm(char** tables, const std::string& out_path) {
  const char* const uris[] = {"start-hmm", "emission-hmm", "transmission-hmm"};
  std::string texts[3];
  // All tables are read before the old output is removed, so a missing or empty one leaves an
  // earlier container in place.
  for (int i = 0; i < 3; ++i) {
    if (!read_file(tables[i], texts[i]) || texts[i].empty()) {
      std::cerr << "pack_compile: cannot read the table " << tables[i] << "\n";
      return 1;
    }
  }
  std::error_code error;
  // Clears away an earlier container before the writer opens the path. With the error_code form, a
  // file that does not exist is no reason to throw.
  std::filesystem::remove(out_path, error);
  jov::tlex::serialization::StoreWriter writer(out_path);
  for (int i = 0; i < 3; ++i) writer.store(uris[i], "", texts[i].data(), texts[i].size());
  writer.commit();
  return 0;
}

int compile_postagger(const std::string& arcs_path, const std::string& out_path) {
  std::ifstream in(arcs_path);
  if (!in) {
    std::cerr << "pack_compile: cannot read the postagger arcs " << arcs_path << "\n";
    return 1;
  }
  fst::StdVectorFst network;
  fst::SymbolTable lower("lower");
  fst::SymbolTable upper("upper");
  // The first symbol of a new table gets key 0, the label OpenFst reserves for epsilon, so "eps"
  // in an arc line means no symbol on that side. It must be added before any other.
  for (fst::SymbolTable* table : {&lower, &upper}) table->AddSymbol("eps");
  // State 0 is the start state and exists even when the file has no lines.
  network.AddState();
  network.SetStart(0);
  // Creates states up to the asked id, so lines may name states in any order: with only state 0
  // present, asking for 3 adds 1, 2 and 3.
  auto state = [&network](long id) {
    while (network.NumStates() <= id) network.AddState();
    return static_cast<int>(id);
  };
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream fields(line);
    std::string first, second, input, output;
    fields >> first >> second;
    try {
      // eof() holds only when the last field ends the line, so extra fields and even a trailing
      // space are refused. Blank lines are refused too, since they leave output empty.
      if (first == "final" && fields.eof()) {
        network.SetFinal(state(std::stol(second)), fst::TropicalWeight::One());
        continue;
      }
      fields >> input >> output;
      if (!output.empty() && fields.eof()) {
        const int from = state(std::stol(first));
        const int to = state(std::stol(second));
        // AddSymbol returns the existing key for a symbol already in the table, so equal texts
        // share one label.
        network.AddArc(from, fst::StdArc(static_cast<int>(lower.AddSymbol(input)),
                                         static_cast<int>(upper.AddSymbol(output)),
                                         fst::TropicalWeight::One(), to));
        continue;
      }
    } catch (const std::logic_error&) {
    }
    // Reached with too few or too many fields, or when stol throws because a state is not a number
    // or is out of range; both exceptions are logic_errors. The first such line ends the run
    // before anything is written.
    std::cerr << "pack_compile: " << arcs_path << ":" << number << ": not an arc: " << line
              << "\n";
    return 1;
  }
  // The network takes its own copy of each table, so they are attached only once every symbol has
  // been added.
  network.SetInputSymbols(&lower);
  network.SetOutputSymbols(&upper);
  if (!jov::tlex::ops::write(network, out_path)) {
    std::cerr << "pack_compile: cannot write the postagger " << out_path << "\n";
    return 1;
  }
  return 0;
}

int pack_compile_main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "lexicon" && argc == 4) return compile_lexicon(argv[2], argv[3]);
  // argv + 2 points at the three table paths, and argv[5] is the output after them. A known
  // command with the wrong number of arguments falls through to the usage text.
  if (command == "hmm" && argc == 6) return compile_hmm(argv + 2, argv[5]);
  if (command == "postagger" && argc == 4) return compile_postagger(argv[2], argv[3]);
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return pack_compile_main(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "pack_compile: " << error.what() << "\n";
    return 1;
  }
}
