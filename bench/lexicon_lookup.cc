// Looks up the words of standard input (one a line) in a saved lexicon and prints the analyses
// as the common finite-state lookup tools do with their output-only option: each analysis on a
// line, "+?" for a word without any, and an empty line after each word.
//   lexicon_lookup LEXICON < WORDS
#include <algorithm>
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
  jov::tlex::WordAnalyses analyses;  // reused: it keeps its room
  // Output gathers in one block, written when nearly full.
  constexpr std::size_t kFlushAt = std::size_t{1} << 16;
  std::vector<char> out;
  std::size_t used = 0;
  const auto put = [&](const char* text, std::size_t size) {
    if (used + size + 1 > out.size()) out.resize(std::max(2 * out.size(), used + size + 1));
    std::memcpy(out.data() + used, text, size);
    used += size;
    out[used++] = '\n';
  };
  const auto look_up = [&](const std::string& word) {
    if (lookup.up(word, analyses) == 0) put("+?", 2);
    for (std::size_t i = 0; i < analyses.size(); ++i) put(analyses[i].data(), analyses[i].size());
    put("", 0);
    if (used > kFlushAt) {
      std::fwrite(out.data(), 1, used, stdout);
      used = 0;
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
  std::fwrite(out.data(), 1, used, stdout);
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
