// Measures the built English pack: token coverage of the lexicon (the main chain, not the
// guesser) over English texts, and tagging accuracy over the committed gold sample.
//   english_measure PACK GOLD TEXT...
// GOLD holds sentences separated by blank lines: a line "# text: <sentence>", then one line
// per token "literal<TAB>POS<TAB>lemma".
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lang/english/tests/english_pack.h"
#include "util/case_mapping.h"

namespace {

using jov::norvik::MorphData;
using jov::norvik::Token;
using jov::norvik::english::PackDocument;

bool has_letter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalpha(c) || c >= 0x80;
  });
}

template <typename Map>
void print_top(const char* title, const Map& counts, std::size_t n) {
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto& [key, count] : counts) sorted.emplace_back(-count, key);
  std::sort(sorted.begin(), sorted.end());
  std::cout << title;
  for (std::size_t i = 0; i < sorted.size() && i < n; ++i) {
    std::cout << ' ' << sorted[i].second << '(' << -sorted[i].first << ')';
  }
  std::cout << '\n';
}

// Lines of the texts, a fresh document every few thousand lines to bound memory.
bool coverage(const std::shared_ptr<jov::norvik::LanguageModule>& module,
              const std::vector<std::string>& files) {
  long bytes = 0, words = 0, known = 0;
  std::map<std::string, long> unknown;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "english_measure: cannot read " << file << "\n";
      return false;
    }
    std::string line;
    auto doc = std::make_unique<PackDocument>(module);
    long lines = 0;
    while (std::getline(in, line)) {
      bytes += static_cast<long>(line.size()) + 1;
      if (++lines % 5000 == 0) doc = std::make_unique<PackDocument>(module);
      for (const Token* token : doc->add(line, false)) {
        if (!has_letter(token->literal)) continue;
        ++words;
        if (!doc->bb.morph_data->lookup(token->literal).empty()) {
          ++known;
        } else {
          ++unknown[jov::string::to_lower(token->literal)];
        }
      }
    }
  }
  std::cout << "coverage: " << bytes << " bytes, " << words << " word tokens, " << known
            << " in the lexicon = " << (words ? 100.0 * known / words : 0) << " %\n";
  print_top("  most frequent unknown:", unknown, 40);
  return true;
}

struct GoldToken {
  std::string literal, pos, lemma;
};

bool accuracy(const std::shared_ptr<jov::norvik::LanguageModule>& module,
              const std::string& file) {
  std::ifstream in(file);
  if (!in) {
    std::cerr << "english_measure: cannot read " << file << "\n";
    return false;
  }
  std::vector<std::pair<std::string, std::vector<GoldToken>>> sentences;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("# text: ", 0) == 0) {
      sentences.push_back({line.substr(8), {}});
    } else if (!line.empty() && line[0] != '#') {
      const std::size_t a = line.find('\t');
      const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
      if (b == std::string::npos || sentences.empty()) {
        std::cerr << "english_measure: " << file << ":" << number
                  << ": expected literal, POS and lemma after a \"# text: \" line\n";
        return false;
      }
      sentences.back().second.push_back(
          {line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
  }
  long tokens = 0, right = 0, lemmas = 0, misaligned = 0;
  std::map<std::string, long> confusions;
  PackDocument doc(module);
  for (const auto& [text, gold] : sentences) {
    const std::vector<Token*> found = doc.add(text);
    if (gold.empty()) {
      // A sentence not yet checked: its tagging as a draft to check by hand.
      std::cout << "# text: " << text << "\n";
      for (const Token* t : found) {
        const MorphData* r = t->readings.empty() ? nullptr : &t->readings.front();
        std::cout << t->literal << '\t' << (r ? r->pos : "") << '\t' << (r ? r->stem : "")
                  << '\n';
      }
      std::cout << "\n";
      continue;
    }
    tokens += static_cast<long>(gold.size());
    if (found.size() != gold.size()) {
      ++misaligned;
      std::cout << "  tokens differ (" << found.size() << " for " << gold.size()
                << "): " << text << "\n";
      continue;
    }
    for (std::size_t i = 0; i < gold.size(); ++i) {
      const Token* t = found[i];
      const MorphData* r = t->readings.empty() ? nullptr : &t->readings.front();
      const std::string pos = r ? r->pos : "(none)";
      if (t->literal != gold[i].literal) {
        std::cout << "  literal " << t->literal << " for " << gold[i].literal << ": " << text
                  << "\n";
      }
      if (pos == gold[i].pos) {
        ++right;
      } else {
        ++confusions[gold[i].pos + ">" + pos + ":" + t->literal];
      }
      if (r && r->stem == gold[i].lemma) ++lemmas;
    }
  }
  std::cout << "accuracy: " << sentences.size() << " sentences, " << tokens << " tokens, "
            << right << " POS right = " << (tokens ? 100.0 * right / tokens : 0) << " %, "
            << lemmas << " lemmas right = " << (tokens ? 100.0 * lemmas / tokens : 0)
            << " %, " << misaligned << " sentences tokenised otherwise\n";
  print_top("  errors (gold>tagged:word):", confusions, 60);
  return true;
}

int english_measure_main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: english_measure PACK GOLD TEXT...\n";
    return 2;
  }
  const auto module = jov::norvik::english::load_pack(argv[1]);
  if (!accuracy(module, argv[2])) return 1;
  if (!coverage(module, std::vector<std::string>(argv + 3, argv + argc))) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return english_measure_main(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "english_measure: " << error.what() << "\n";
    return 1;
  }
}
