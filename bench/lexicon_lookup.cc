// Looks up the words of standard input (one a line) in a saved lexicon and prints the analyses
// as the common finite-state lookup tools do with their output-only option: each analysis on a
// line, "+?" for a word without any, and an empty line after each word.
//   lexicon_lookup LEXICON < WORDS
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core-tlex/tlex.h"
#include "core-tlex/word_lookup.h"

namespace {

int lexicon_lookup_main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: lexicon_lookup LEXICON < WORDS\n";
    return 2;
  }
  // Read for lookups only: no network is kept beside the lookup index.
  const jov::tlex::TLexPtr tlex = jov::tlex::TLex::read(argv[1]);
  if (tlex == nullptr) {
    std::cerr << "cannot read the lexicon " << argv[1] << "\n";
    return 1;
  }
  jov::tlex::WordLookup lookup(tlex, nullptr);
  std::ios::sync_with_stdio(false);
  std::string word;
  std::string out;
  while (std::getline(std::cin, word)) {
    const std::vector<std::string> analyses = lookup.up(word);
    if (analyses.empty()) out += "+?\n";
    for (const std::string& analysis : analyses) {
      out += analysis;
      out += '\n';
    }
    out += '\n';
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return lexicon_lookup_main(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "lexicon_lookup: " << error.what() << "\n";
    return 1;
  }
}
