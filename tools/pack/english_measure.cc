// Measures the built English pack: token coverage of the lexicon (the main chain, not the
// guesser) over English texts, and tagging accuracy over the committed gold sample.
//   english_measure PACK GOLD TEXT...
//   english_measure sentences PACK SPLIT-TEXT...   (sentence boundaries; "splitter" instead
//                                                   of "sentences": before the repair)
//   english_measure tags PACK SPLIT-TEXT...        (the tagged tokens, for comparisons)
// GOLD is a hand-tagged sample (lang/english/tests/tagged_sample.h gives its form).
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lang/english/tests/english_pack.h"
#include "lang/english/tests/tagged_sample.h"
#include "util/case_mapping.h"

namespace {

using jov::norvik::MorphData;
using jov::norvik::Token;
using jov::norvik::english::PackDocument;

// Tells words from numbers and punctuation: one ASCII letter is enough, and so is a byte of a
// non-ASCII UTF-8 character. The bytes are taken as unsigned char because isalpha is undefined for
// negative values.
bool has_letter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalpha(c) || c >= 0x80;
  });
}

// Prints the n most frequent keys with their counts. The counts are negated so that a plain
// ascending sort puts the largest first and orders ties by key: a=2, c=5, b=5 prints b(5) c(5)
// a(2).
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
  // The totals run over all files. Known words are a subset of the word tokens, and the rest are
  // tallied by spelling.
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
      // The 1 stands for the newline that getline removed.
      bytes += static_cast<long>(line.size()) + 1;
      // The document is replaced before the line is added, so no token of the old one is still in
      // use when it is destroyed. The line counter starts again with each file.
      if (++lines % 5000 == 0) doc = std::make_unique<PackDocument>(module);
      for (const Token* token : doc->add(line, false)) {
        // Tokens without a letter count neither as words nor as unknown, so numbers and
        // punctuation do not move the percentage.
        if (!has_letter(token->literal)) continue;
        ++words;
        // The lookup uses the literal as written. Only the tally of unknown words is in lower
        // case, so that "Foo" and "foo" share one entry.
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

// Prints drafts for sentences without gold tokens, then the tagging scores, the most frequent
// errors and the boundary scores. It returns false only when the sample cannot be read; a low
// score still returns true.
bool accuracy(const std::shared_ptr<jov::norvik::LanguageModule>& module,
              const std::string& file) {
  std::vector<jov::norvik::english::TaggedSentence> sentences;
  try {
    sentences = jov::norvik::english::read_tagged_sample(file);
  } catch (const std::runtime_error& error) {
    std::cerr << "english_measure: " << error.what() << "\n";
    return false;
  }
  // A sentence not yet checked: its tagging as a draft to check by hand.
  PackDocument drafts(module);
  for (const auto& sentence : sentences) {
    if (!sentence.tokens.empty()) continue;
    std::cout << "# text: " << sentence.text << "\n";
    for (const Token* t : drafts.add(sentence.text)) {
      // The first reading is taken as the tagger's choice. A token without readings gets empty POS
      // and lemma columns.
      const MorphData* r = t->readings.empty() ? nullptr : &t->readings.front();
      std::cout << t->literal << '\t' << (r ? r->pos : "") << '\t' << (r ? r->stem : "")
                << '\n';
    }
    std::cout << "\n";
  }
  const auto score = jov::norvik::english::score_tagging(module, sentences);
  for (const std::string& text : score.misaligned) std::cout << "  tokens differ: " << text << "\n";
  std::map<std::string, long> confusions;
  // Each mistake comes as one string, so equal mistakes add up and print_top can rank them.
  for (const std::string& error : score.errors) ++confusions[error];
  const long tokens = score.tokens;
  // The number of sentences includes those that have no gold tokens yet. Each percentage guards
  // against a zero divisor and then shows 0.
  std::cout << "accuracy: " << sentences.size() << " sentences, " << tokens << " tokens, "
            << score.pos << " POS right = " << (tokens ? 100.0 * score.pos / tokens : 0)
            << " %, " << score.lemmas << " lemmas right = "
            << (tokens ? 100.0 * score.lemmas / tokens : 0) << " %, " << score.misaligned.size()
            << " sentences tokenised otherwise; " << score.guessed << " guessed, "
            << score.guessed_right << " right = "
            << (score.guessed ? 100.0 * score.guessed_right / score.guessed : 0) << " %\n";
  print_top("  errors (gold>tagged:word):", confusions, 60);
  std::map<std::string, long> lemma_errors;
  for (const std::string& error : score.lemma_errors) ++lemma_errors[error];
  print_top("  lemma errors (gold>tagged:word):", lemma_errors, 60);
  const auto split = jov::norvik::english::score_boundaries(module, sentences);
  // With 10 expected, 8 found and 6 right, precision is 75 % and recall 60 %. With nothing found
  // or nothing expected, the value shown is 100, as no mistake of that sort is possible.
  std::cout << "boundaries: " << split.expected << " expected, " << split.found << " found, "
            << split.right << " right: precision "
            << (split.found ? 100.0 * split.right / split.found : 100) << " %, recall "
            << (split.expected ? 100.0 * split.right / split.expected : 100) << " %\n";
  for (const std::string& wrong : split.wrong) std::cout << "  " << wrong << "\n";
  return true;
}

// Reads all files into one list of paragraphs, each a list of its sentence lines. An unreadable
// file gives an empty list, as files without sentences do, so callers must look at ok to tell the
// two apart.
std::vector<std::vector<std::string>> read_paragraphs(const std::vector<std::string>& files,
                                                      bool& ok) {
  std::vector<std::vector<std::string>> paragraphs;
  ok = true;
  for (const std::string& file : files) {
    std::ifstream in(file);
    if (!in) {
      std::cerr << "english_measure: cannot read " << file << "\n";
      ok = false;
      return {};
    }
    std::string line;
    // Each file opens a paragraph of its own, so no paragraph runs from one file into the next.
    paragraphs.emplace_back();
    while (std::getline(in, line)) {
      // Comment lines are dropped before the blank-line test, so a comment inside a paragraph does
      // not split it.
      if (!line.empty() && line[0] == '#') continue;
      if (line.empty()) {
        // A new paragraph is opened only after one with lines, so several blank lines in a row
        // separate like one.
        if (!paragraphs.back().empty()) paragraphs.emplace_back();
      } else {
        paragraphs.back().push_back(line);
      }
    }
  }
  // Empty paragraphs are left by empty files and by blank lines at the end of a file. Without
  // them, callers can count on at least one sentence in each.
  paragraphs.erase(std::remove_if(paragraphs.begin(), paragraphs.end(),
                                  [](const auto& p) { return p.empty(); }),
                   paragraphs.end());
  return paragraphs;
}

// Joins the sentences with single spaces and, unless starts is null, appends the byte offset of
// each sentence but the first: "Hi." and "Bye." give "Hi. Bye." and the offset 4.
std::string join_sentences(const std::vector<std::string>& paragraph,
                           std::vector<std::size_t>* starts) {
  std::string text;
  for (const std::string& sentence : paragraph) {
    if (!text.empty()) {
      text += ' ';
      // Taken after the space is added, so the offset is that of the sentence's first byte.
      if (starts != nullptr) starts->push_back(text.size());
    }
    text += sentence;
  }
  return text;
}

// Sentence boundaries against texts split by hand: paragraphs separated by blank lines, one
// sentence per line ("#" starts a comment line). A paragraph's sentences are joined by a
// space and run through the splitter and the sentence repair.
bool boundaries(const std::shared_ptr<jov::norvik::LanguageModule>& module,
                const std::vector<std::string>& files, PackDocument::Stage last) {
  bool ok = false;
  const auto paragraphs = read_paragraphs(files, ok);
  if (!ok) return false;
  long gold = 0, found = 0, right = 0, sentences = 0;
  for (const auto& paragraph : paragraphs) {
    std::vector<std::size_t> starts;
    std::string text = join_sentences(paragraph, &starts);
    sentences += static_cast<long>(paragraph.size());
    // analyse_text is handed a modifiable string, so this copy keeps the joined text that the
    // offsets in starts refer to, for context() to cut from.
    const std::string original = text;
    PackDocument doc(module);
    std::vector<std::size_t> made;
    for (const jov::norvik::Sentence* s : doc.analyse_text(text, last)) {
      // A sentence at offset 0 is left out because join_sentences does not record the paragraph's
      // first sentence either. Otherwise each paragraph would add a boundary that could not be
      // missed.
      if (s->begin > 0) made.push_back(static_cast<std::size_t>(s->begin));
    }
    gold += static_cast<long>(starts.size());
    found += static_cast<long>(made.size());
    // Shows up to 30 bytes on either side of a boundary. The test keeps the unsigned subtraction
    // from wrapping near the start: at 12 the left part begins at 0.
    auto context = [&](std::size_t at) {
      const std::size_t from = at > 30 ? at - 30 : 0;
      return original.substr(from, at - from) + " || " + original.substr(at, 30);
    };
    // Only an exact offset counts as right. This pass finds the hits and the missed boundaries,
    // the next one those made where the gold text has none.
    for (std::size_t at : starts) {
      if (std::find(made.begin(), made.end(), at) != made.end()) {
        ++right;
      } else {
        std::cout << "  missed: " << context(at) << "\n";
      }
    }
    for (std::size_t at : made) {
      if (std::find(starts.begin(), starts.end(), at) == starts.end()) {
        std::cout << "  extra:  " << context(at) << "\n";
      }
    }
  }
  // A paragraph of n sentences has n - 1 gold boundaries, so two paragraphs of three sentences
  // give 6 sentences and 4 boundaries.
  std::cout << "boundaries: " << sentences << " sentences, " << gold << " boundaries, " << found
            << " found, " << right << " right: precision "
            << (found ? 100.0 * right / found : 100) << " %, recall "
            << (gold ? 100.0 * right / gold : 100) << " %\n";
  return true;
}

// The tagged tokens of the same paragraphs, one a line: paragraph, byte offset, literal, POS,
// lemma, 1 for a guessed reading (for comparisons with other taggers).
bool tags(const std::shared_ptr<jov::norvik::LanguageModule>& module,
          const std::vector<std::string>& files) {
  bool ok = false;
  const auto paragraphs = read_paragraphs(files, ok);
  if (!ok) return false;
  // The paragraph number starts at 0 and runs on through all files, with empty paragraphs already
  // removed.
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    std::string text = join_sentences(paragraphs[p], nullptr);
    PackDocument doc(module);
    for (const jov::norvik::Sentence* s : doc.analyse_text(text)) {
      for (const jov::norvik::Annotation* a : s->collection) {
        // The collection can hold other kinds of annotation, and the cast below is valid only for
        // tokens.
        if (a->kind != jov::norvik::Annotation::kToken) continue;
        const auto* t = static_cast<const Token*>(a);
        const MorphData* r = t->readings.empty() ? nullptr : &t->readings.front();
        // A token without readings is written with 0 here, the same as one whose reading was not
        // guessed.
        const bool guessed = r != nullptr && jov::norvik::english::is_guessed(*r);
        std::cout << p << '\t' << t->begin << '\t' << t->literal << '\t' << (r ? r->pos : "")
                  << '\t' << (r ? r->stem : "") << '\t' << guessed << '\n';
      }
    }
  }
  return true;
}

// The mode words are tested before the plain form, so a first argument such as "tags" is taken as
// a mode and not as a pack path. The exit status is 2 for wrong usage, 1 when something fails and
// 0 otherwise, whatever the scores are.
int english_measure_main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "tags") {
    const auto module = jov::norvik::english::load_pack(argv[2]);
    return tags(module, std::vector<std::string>(argv + 3, argv + argc)) ? 0 : 1;
  }
  if (argc >= 4 && (std::string(argv[1]) == "sentences" || std::string(argv[1]) == "splitter")) {
    // "splitter": the splitter's sentences alone, before the sentence repair.
    const auto last = std::string(argv[1]) == "splitter" ? PackDocument::Stage::kSplit
                                                          : PackDocument::Stage::kMorphology;
    const auto module = jov::norvik::english::load_pack(argv[2]);
    return boundaries(module, std::vector<std::string>(argv + 3, argv + argc), last) ? 0 : 1;
  }
  if (argc < 4) {
    std::cerr << "usage: english_measure PACK GOLD TEXT...\n"
                 "       english_measure sentences|splitter PACK SPLIT-TEXT...\n"
                 "       english_measure tags PACK SPLIT-TEXT...\n";
    return 2;
  }
  const auto module = jov::norvik::english::load_pack(argv[1]);
  // An unreadable gold sample ends the run before any text is measured.
  if (!accuracy(module, argv[2])) return 1;
  if (!coverage(module, std::vector<std::string>(argv + 3, argv + argc))) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Exceptions not handled further down, such as one thrown while the pack is loaded, end here as
  // a message and exit status 1.
  try {
    return english_measure_main(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "english_measure: " << error.what() << "\n";
    return 1;
  }
}
