// Hand-tagged English samples (lang/english/gold.tsv, held-out.tsv, docs.tsv) and their scores on a
// pack. A sample holds blocks separated by blank lines: "# text: <sentence>", then one line
// per token "literal<TAB>POS<TAB>lemma"; a "# paragraph" line starts a paragraph, whose
// sentences joined by a space give the sentence boundaries to find.
#pragma once

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "english_pack.h"

namespace jov {
namespace norvik {
namespace english {

struct TaggedToken {
  std::string literal, pos, lemma;
};

struct TaggedSentence {
  std::string text;
  std::vector<TaggedToken> tokens;
  bool starts_paragraph = false;
};

// Throws std::runtime_error naming the file and line of a malformed line.
inline std::vector<TaggedSentence> read_tagged_sample(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::vector<TaggedSentence> sentences;
  std::string line;
  int number = 0;
  bool paragraph = false;
  while (std::getline(in, line)) {
    ++number;
    if (line == "# paragraph") {
      paragraph = true;
    } else if (line.rfind("# text: ", 0) == 0) {
      sentences.push_back({line.substr(8), {}, paragraph});
      paragraph = false;
    } else if (!line.empty() && line[0] != '#') {
      const std::size_t a = line.find('\t');
      const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
      if (b == std::string::npos || sentences.empty()) {
        throw std::runtime_error(file + ":" + std::to_string(number) +
                                 ": expected literal, POS and lemma after a \"# text: \" line");
      }
      sentences.back().tokens.push_back(
          {line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
  }
  return sentences;
}

inline bool is_guessed(const MorphData& reading) {
  return std::find(reading.morpho_syntax.begin(), reading.morpho_syntax.end(), "guess") !=
         reading.morpho_syntax.end();
}

struct SampleScore {
  long tokens = 0, pos = 0, lemmas = 0, guessed = 0, guessed_right = 0;
  // Sentences whose tokens differ from the sample's (their tokens are not scored).
  std::vector<std::string> misaligned;
  // "gold>tagged:literal" for each wrong part of speech.
  std::vector<std::string> errors;
  // "gold>tagged:literal" for each wrong lemma.
  std::vector<std::string> lemma_errors;
};

// Each sentence analysed on its own, as the sample gives it.
inline SampleScore score_tagging(const std::shared_ptr<LanguageModule>& module,
                                 const std::vector<TaggedSentence>& sentences) {
  SampleScore score;
  PackDocument doc(module);
  for (const TaggedSentence& sentence : sentences) {
    if (sentence.tokens.empty()) continue;
    const std::vector<Token*> found = doc.add(sentence.text);
    bool same = found.size() == sentence.tokens.size();
    for (std::size_t i = 0; same && i < found.size(); ++i) {
      same = found[i]->literal == sentence.tokens[i].literal;
    }
    score.tokens += static_cast<long>(sentence.tokens.size());
    if (!same) {
      score.misaligned.push_back(sentence.text);
      continue;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
      const TaggedToken& gold = sentence.tokens[i];
      const MorphData* r = found[i]->readings.empty() ? nullptr : &found[i]->readings.front();
      const std::string pos = r ? r->pos : "(none)";
      const bool right = pos == gold.pos;
      score.pos += right;
      if (!right) score.errors.push_back(gold.pos + ">" + pos + ":" + gold.literal);
      if (r != nullptr && r->stem == gold.lemma) {
        ++score.lemmas;
      } else {
        score.lemma_errors.push_back(gold.lemma + ">" + (r ? r->stem : "(none)") + ":" +
                                     gold.literal);
      }
      if (r != nullptr && is_guessed(*r)) {
        ++score.guessed;
        score.guessed_right += right;
      }
    }
  }
  return score;
}

struct BoundaryScore {
  long expected = 0, found = 0, right = 0;
  // "missed: " or "extra:  " with the text around the boundary.
  std::vector<std::string> wrong;
};

// The paragraphs' sentences joined by a space, split and repaired by the pack.
inline BoundaryScore score_boundaries(const std::shared_ptr<LanguageModule>& module,
                                      const std::vector<TaggedSentence>& sentences) {
  BoundaryScore score;
  std::vector<std::vector<std::string>> paragraphs;
  for (const TaggedSentence& sentence : sentences) {
    if (sentence.starts_paragraph) paragraphs.emplace_back();
    if (!paragraphs.empty()) paragraphs.back().push_back(sentence.text);
  }
  for (const std::vector<std::string>& paragraph : paragraphs) {
    std::string text;
    std::vector<std::size_t> starts;
    for (const std::string& sentence : paragraph) {
      if (!text.empty()) {
        text += ' ';
        starts.push_back(text.size());
      }
      text += sentence;
    }
    PackDocument doc(module);
    std::vector<std::size_t> made;
    for (const Sentence* s : doc.analyse_text(text, PackDocument::Stage::kMorphology)) {
      if (s->begin > 0) made.push_back(static_cast<std::size_t>(s->begin));
    }
    score.expected += static_cast<long>(starts.size());
    score.found += static_cast<long>(made.size());
    auto context = [&](const char* what, std::size_t at) {
      const std::size_t from = at > 30 ? at - 30 : 0;
      score.wrong.push_back(what + text.substr(from, at - from) + " || " + text.substr(at, 30));
    };
    for (std::size_t at : made) {
      const bool right = std::find(starts.begin(), starts.end(), at) != starts.end();
      score.right += right;
      if (!right) context("extra:  ", at);
    }
    for (std::size_t at : starts) {
      if (std::find(made.begin(), made.end(), at) == made.end()) context("missed: ", at);
    }
  }
  return score;
}

}  // namespace english
}  // namespace norvik
}  // namespace jov
