// Looks up the words of standard input (one a line) in a saved lexicon and prints the analyses
// as the common finite-state lookup tools do with their output-only option: each analysis on a
// line, "+?" for a word without any, and an empty line after each word.
//   lexicon_lookup LEXICON < WORDS
#include <cstdio>
#include <cstring>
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
  // Read for lookups only: no network is kept beside the lookup index, and the network
  // library is not even loaded.
  const jov::tlex::TLexPtr tlex = jov::tlex::TLex::read_direct(argv[1]);
  if (tlex == nullptr) {
    std::cerr << "cannot read the lexicon " << argv[1] << "\n";
    return 1;
  }
  jov::tlex::WordLookup lookup(tlex, nullptr);
  std::vector<std::string> analyses;  // reused: its strings keep their room
  std::string out;
  const auto look_up = [&](const std::string& word) {
    const std::size_t count = lookup.up(word, analyses);
    if (count == 0) out += "+?\n";
    for (std::size_t i = 0; i < count; ++i) {
      out += analyses[i];
      out += '\n';
    }
    out += '\n';
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  };
  // Standard input in blocks, split at line ends; a last line without one counts too.
  std::vector<char> block(1 << 16);
  std::string word;
  bool open_line = false;
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), stdin);
    const char* at = block.data();
    const char* const end = at + got;
    while (at != end) {
      open_line = true;
      const char* line_end = static_cast<const char*>(std::memchr(at, '\n', end - at));
      if (line_end == nullptr) {
        word.append(at, end);
        break;
      }
      word.append(at, line_end);
      look_up(word);
      word.clear();
      open_line = false;
      at = line_end + 1;
    }
    if (got < block.size()) break;
  }
  if (std::ferror(stdin)) {
    std::cerr << "lexicon_lookup: cannot read the words\n";
    return 1;
  }
  if (open_line) look_up(word);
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
