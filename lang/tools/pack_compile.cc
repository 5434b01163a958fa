// Compiles the sources of a language pack: lexicon lines (lines starting with "#" are
// comments) into a lexicon transducer file, and the three HMM tables into a .hmm container.
//   pack_compile lexicon LINES OUT
//   pack_compile hmm START EMISSION TRANSITION OUT
#include <fst/vector-fst.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "core-tlex/transducer_store.h"

namespace {

// Status 2 marks a wrong command line, while a build that starts and then fails returns 1, so a
// calling script can tell the two apart.
int usage() {
  std::cerr << "usage: pack_compile lexicon LINES OUT\n"
               "       pack_compile hmm START EMISSION TRANSITION OUT\n";
  return 2;
}

// Rules are united in batches: one union over hundreds of thousands of rules costs far more.
constexpr std::size_t kBatch = 10000;

// Each line kept becomes one rule of the builder. The first refused line ends the run before
// anything is written to out_path, so an older lexicon there stays as it was.
int compile_lexicon(const std::string& lines_path, const std::string& out_path) {
  std::ifstream in(lines_path);
  if (!in) {
    std::cerr << "pack_compile: cannot read the lexicon lines " << lines_path << "\n";
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  jov::tlex::Builder builder;
  std::size_t rules = 0;
  std::size_t number = 0;
  std::string line;
  while (std::getline(in, line)) {
    ++number;
    // The counter moves before this skip, so reported numbers match the source file: a refused
    // line after two comment lines is reported as 3.
    if (line.empty() || line[0] == '#') continue;  // comments of hand-written sources
    builder.open_rule();
    const int result = jov::tlex::push_arcs_line(builder, line);
    builder.close_rule();
    if (result != jov::tlex::kLinePushed) {
      std::cerr << "pack_compile: " << lines_path << ":" << number << ": line refused (code "
                << result << "): " << line << "\n";
      return 1;
    }
    // With 25000 rules this unites after 10000 and 20000; the last 5000 wait for the applyUnion
    // after the loop, without which they would be left out of the union.
    if (++rules % kBatch == 0) builder.applyUnion(0);
  }
  if (rules == 0) {
    std::cerr << "pack_compile: " << lines_path << " holds no lexicon line\n";
    return 1;
  }
  builder.applyUnion(0);
  builder.build(true);
  const auto network = builder.simple_copy();
  if (!network || !network->Write(out_path)) {
    std::cerr << "pack_compile: cannot write the lexicon " << out_path << "\n";
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cerr << out_path << ": " << rules << " lines, " << network->NumStates() << " states, "
            << seconds << " s\n";
  return 0;
}

// False means the file could not be opened. An empty file gives true and an empty text, which is
// why compile_hmm also tests for emptiness. Binary mode keeps the bytes unchanged on platforms
// that translate line ends.
bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// tables points into argv at START, EMISSION and TRANSITION, and uris lists its names in that same
// order, so index i pairs the two. The tables are all read before the old container is removed, so
// an unreadable one leaves it in place.
int compile_hmm(char** tables, const std::string& out_path) {
  const char* const uris[] = {"start-hmm", "emission-hmm", "transmission-hmm"};
  std::string texts[3];
  for (int i = 0; i < 3; ++i) {
    if (!read_file(tables[i], texts[i]) || texts[i].empty()) {
      std::cerr << "pack_compile: cannot read the table " << tables[i] << "\n";
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::remove(out_path, error);
  auto db = jov::tlex::serialization::open_file(out_path);
  if (!db || !jov::tlex::serialization::create_cbf_table(db.get())) {
    std::cerr << "pack_compile: cannot create the container " << out_path << "\n";
    return 1;
  }
  for (int i = 0; i < 3; ++i) {
    jov::tlex::serialization::store_binary_data(db.get(), uris[i], "", texts[i].data(),
                                                texts[i].size());
  }
  return 0;
}

// argc counts the program name, so lexicon with its two paths makes 4 and hmm with its four makes
// 6.
int pack_compile_main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "lexicon" && argc == 4) return compile_lexicon(argv[2], argv[3]);
  if (command == "hmm" && argc == 6) return compile_hmm(argv + 2, argv[5]);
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
