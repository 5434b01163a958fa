// The built English pack: it loads, and English sentences come out with the expected tokens,
// lemmas and tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "english_pack.h"
#include "runtime/document/blackboard.h"
#include "runtime/engine/analyzer.h"
#include "runtime/engine/engine.h"
#include "util/options.h"

namespace jov {
namespace norvik {
namespace english {
namespace {

const std::shared_ptr<LanguageModule>& pack() {
  static const std::shared_ptr<LanguageModule> module = load_pack(NORVIK_ENGLISH_PACK_DIR);
  return module;
}

// Tokens as "literal/lemma/POS", readings after "|".
template <typename Tokens>
std::string describe(const Tokens& tokens) {
  std::string out;
  for (const Token* token : tokens) {
    if (!out.empty()) out += ' ';
    out += token->literal;
    bool first = true;
    for (const MorphData& r : token->readings) {
      out += (first ? "/" : "|") + r.stem + "/" + r.pos;
      first = false;
    }
  }
  return out;
}

std::string analyse(PackDocument& doc, const std::string& sentence) {
  return describe(doc.add(sentence));
}

TEST(EnglishPack, LoadsWithChainsModelAndTokenizer) {
  ASSERT_TRUE(pack());
  const LanguageModuleData& data = *pack()->data;
  EXPECT_EQ(data.lookup_descriptors.size(), 2u);
  EXPECT_EQ(data.not_found_descriptors.size(), 1u);
  EXPECT_TRUE(core::hmm::has_model(data.hmm));
  EXPECT_NE(data.tokenizer_rules, nullptr);
  EXPECT_FALSE(data.measures.empty());
  EXPECT_FALSE(data.abbreviations.empty());
}

TEST(EnglishPack, AnalysesSentences) {
  struct Case {
    const char* sentence;
    const char* expected;
  };
  const Case cases[] = {
      {"The cats sat on the mat.",
       "The/the/Det-Def cats/cat/Nn-Pl sat/sit/V-Past on/on/Prep-Std the/the/Det-Def "
       "mat/mat/Nn-Sg ././Punct-Sent"},
      {"She has written two books about London.",
       "She/she/Pron-Pers has/have/V-Pres-3-Sg written/write/V-PaPart two/two/Num "
       "books/book/Nn-Pl about/about/Prep-Std London/London/Prop-Std ././Punct-Sent"},
      {"John's dog barked loudly at the geese, didn't it?",
       "John/John/Prop-Std 's/'s/Part-Poss dog/dog/Nn-Sg barked/bark/V-Past "
       "loudly/loudly/Adv-Std at/at/Prep-Std the/the/Det-Def geese/goose/Nn-Pl ,/,/Punct-Comma "
       "didn't/do/V-Past it/it/Pron-Pers ?/?/Punct-Sent"},
      {"We can run faster than them.",
       "We/we/Pron-Pers can/can/Aux-Fin run/run/V-Inf faster/fast/Adv-Comp than/than/Prep-Std "
       "them/they/Pron-Pers ././Punct-Sent"},
  };
  PackDocument doc(pack());
  for (const Case& c : cases) EXPECT_EQ(analyse(doc, c.sentence), c.expected) << c.sentence;
}

// A paragraph through the runtime's steps: the splitter must not end a sentence at the
// abbreviation, and the morphology pass and tagger must agree with the per-sentence path.
TEST(EnglishPack, AnalysesParagraph) {
  std::string text =
      "Dr. Smith visited the children. They were playing in the garden! "
      "Where are the dogs?";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Dr. Smith visited the children.",
       "Dr./Dr./Prop-Std Smith/Smith/Prop-Std visited/visit/V-Past the/the/Det-Def "
       "children/child/Nn-Pl ././Punct-Sent"},
      {"They were playing in the garden!",
       "They/they/Pron-Pers were/be/V-Past playing/play/V-PrPart in/in/Prep-Std "
       "the/the/Det-Def garden/garden/Nn-Sg !/!/Punct-Sent"},
      {"Where are the dogs?",
       "Where/where/Adv-Int-Rel are/be/V-Pres the/the/Det-Def dogs/dog/Nn-Pl ?/?/Punct-Sent"},
  };
  PackDocument doc(pack());
  const std::vector<Sentence*> sentences = doc.analyse_text(text);
  ASSERT_EQ(sentences.size(), expected.size());
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const Sentence& s = *sentences[i];
    EXPECT_EQ(text.substr(s.begin, s.end - s.begin), expected[i].first);
    std::vector<const Token*> tokens;
    for (const Annotation* a : s.collection) {
      if (a->kind == Annotation::kToken) tokens.push_back(static_cast<const Token*>(a));
    }
    EXPECT_EQ(describe(tokens), expected[i].second) << expected[i].first;
  }
}

// Sentence ends before an opening quote or bracket; a mark inside brackets ends no sentence
// before the word after them; abbreviations and initials kept whole; "No." is an
// abbreviation only before a number.
TEST(EnglishPack, SplitsAtQuotesAndBrackets) {
  std::string text =
      "He left the room. \"I tell you, it rained.\" She said \"Stop.\" Then he ran. "
      "(Small wonder.) It rained! (Nobody came.) Dr. Smith (the vet) met J. R. Ewing. "
      "He went home. [The end.] Room No. 5 is upstairs. He said no. Then he left. "
      "Rules: (a) run. (b) hide. (2) Then rest. It ended. (see below) Fine.";
  const std::vector<std::string> expected = {
      "He left the room.", "\"I tell you, it rained.\"", "She said \"Stop.\"",
      "Then he ran.", "(Small wonder.) It rained!",
      "(Nobody came.) Dr. Smith (the vet) met J. R. Ewing.", "He went home.",
      "[The end.] Room No. 5 is upstairs.", "He said no.", "Then he left.",
      "Rules: (a) run.", "(b) hide.", "(2) Then rest.", "It ended. (see below) Fine."};
  PackDocument doc(pack());
  std::vector<std::string> found;
  for (const Sentence* s : doc.analyse_text(text)) {
    found.push_back(text.substr(s->begin, s->end - s->begin));
  }
  EXPECT_EQ(found, expected);
}

// Readings the lexicon must have, and readings it must not (noise of inflecting WordNet's
// lemmas, British lemmas where both spellings are analysed).
TEST(EnglishPack, LexiconReadings) {
  struct Case {
    const char* word;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"he", {"he/Pron-Pers"}, {"he/Nn-Sg"}},
      {"is", {"be/V-Pres-3-Sg"}, {"i/Nn-Pl", "is/Nn-Pl"}},
      {"its", {"its/Det-Poss"}, {"it/Nn-Pl"}},
      {"go", {"go/V-Inf"}, {"go/Adj-Std"}},
      {"recognized", {"recognize/V-Past"}, {"recognise/V-Past"}},
      {"license", {"license/Nn-Sg"}, {"licence/Nn-Sg"}},
      {"installed", {"install/V-PaPart"}, {"instal/V-PaPart"}},
      {"people", {"people/Nn-Pl"}, {"person/Nn-Pl"}},
      {"more", {"more/Adj-Comp"}, {"much/Adj-Comp"}},
      {"senses", {"sense/Nn-Pl"}, {"sens/Nn-Pl"}},
  };
  PackDocument doc(pack());
  for (const Case& c : cases) {
    const std::vector<Token*> tokens = doc.add(c.word, false);
    ASSERT_EQ(tokens.size(), 1u) << c.word;
    std::vector<std::string> readings;
    for (const MorphData& r : tokens[0]->readings) readings.push_back(r.stem + "/" + r.pos);
    for (const std::string& r : c.present) {
      EXPECT_NE(std::find(readings.begin(), readings.end(), r), readings.end()) << c.word << " " << r;
    }
    for (const std::string& r : c.absent) {
      EXPECT_EQ(std::find(readings.begin(), readings.end(), r), readings.end()) << c.word << " " << r;
    }
  }
}

// The lemma/POS of every token `word` of `sentence` after tagging, in order; "(none)" for a
// token without readings.
std::vector<std::string> tagged_words(const std::string& sentence, const std::string& word) {
  PackDocument doc(pack());
  std::string text = sentence;
  std::vector<std::string> found;
  for (const Sentence* s : doc.analyse_text(text)) {
    for (const Annotation* a : s->collection) {
      const auto* t = a->kind == Annotation::kToken ? static_cast<const Token*>(a) : nullptr;
      if (t == nullptr || t->literal != word) continue;
      found.push_back(t->readings.empty()
                          ? "(none)"
                          : t->readings.front().stem + "/" + t->readings.front().pos);
    }
  }
  return found;
}

// The same for the last token `word`; "" when the word is missing.
std::string tagged_word(const std::string& sentence, const std::string& word) {
  const std::vector<std::string> found = tagged_words(sentence, word);
  return found.empty() ? "" : found.back();
}

// Tagged sentences around the places the pack's data decides: hyphenated words stay whole,
// unknown and lower-case-only capitalised names are proper nouns, a closing single quote is
// a quote, the model's emissions pick the reading the context wants.
TEST(EnglishPack, NamesQuotesAndHyphens) {
  struct Case {
    const char* sentence;
    const char* word;
    const char* expected;  // lemma/POS of the word after tagging
  };
  const Case cases[] = {
      {"The term-end report was late.", "term-end", "term-end/Adj-Std"},
      {"Every paper has a well-known author.", "well-known", "well-known/Adj-Std"},
      {"Yesterday he met Selden at the station.", "Selden", "Selden/Prop-Std"},
      {"They moved to Anniston last year.", "Anniston", "Anniston/Prop-Std"},
      {"She asked Mercer for the keys.", "Mercer", "Mercer/Prop-Std"},
      {"They call it 'pro' now.", "'", "'/Punct-Quote"},
      // Choices of the model: a reading the counts saw once or never, a capitalised common
      // word at the sentence start.
      {"He opened the terminal and typed the command again.", "typed", "type/V-Past"},
      {"Rafael and Ines translated the whole manual.", "translated", "translate/V-Past"},
      {"Old hardware often runs faster with a lighter desktop.", "Old", "old/Adj-Std"},
      {"Software that is not free lives elsewhere.", "Software", "software/Nn-Sg"},
      {"The dogs' bowls were empty.", "'", "'/Part-Poss"},
      // A participle after "had" and "has", a possessive after "another": pairs the counts
      // saw seldom or never.
      {"If God had wanted you to go, he would have said so.", "wanted", "want/V-PaPart"},
      {"Courage is fear that has said its prayers.", "said", "say/V-PaPart"},
      {"Programmers stand on one another's toes.", "'s", "'s/Part-Poss"},
  };
  for (const Case& c : cases) EXPECT_EQ(tagged_word(c.sentence, c.word), c.expected) << c.sentence;
}

// The postagger's patterns: a base verb after a modal or a form of "do", with a pronoun or a
// name between them in questions, where the HMM reads a noun or a present tense.
TEST(EnglishPack, BaseVerbAfterModalOrDo) {
  struct Case {
    const char* sentence;
    const char* word;
    const char* expected;
  };
  const Case cases[] = {
      {"We did say so.", "say", "say/V-Inf"},
      {"March means maybe, but don't bet on it.", "bet", "bet/V-Inf"},
      {"Can you tell me where the nearest station is?", "tell", "tell/V-Inf"},
      {"Why did you leave the meeting so early?", "leave", "leave/V-Inf"},
      {"Did he back up the disk?", "back", "back/V-Inf"},
      {"Can Debian boot from it?", "boot", "boot/V-Inf"},
      {"Did Mercer leave early?", "leave", "leave/V-Inf"},
      // The readings the patterns leave alone.
      {"A domU doesn't even notice anything.", "even", "even/Adv-Std"},
      {"I know you can install it.", "know", "know/V-Pres"},
  };
  for (const Case& c : cases) EXPECT_EQ(tagged_word(c.sentence, c.word), c.expected) << c.sentence;
}

// "as" is a preposition where the model reads an adverb after a verb or "so"; only the first
// "as" of "as ADJ as" and "as ADV as" is an adverb.
TEST(EnglishPack, AsIsAPrepositionOutsideAsAdjAs) {
  struct Case {
    const char* sentence;
    std::vector<std::string> expected;  // every "as" of the sentence, in order
  };
  const Case cases[] = {
      {"Make the image as small as you can.", {"as/Adv-Std", "as/Prep-Std"}},
      {"The disk filled up as fast as the logs grew.", {"as/Adv-Std", "as/Prep-Std"}},
      {"He moved so as to see the screen.", {"as/Prep-Std"}},
      {"The file is kept, as explained in the manual.", {"as/Prep-Std"}},
      // An adjective after "as" without a second "as".
      {"They regarded the plan as useless.", {"as/Prep-Std"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tagged_words(c.sentence, "as"), c.expected) << c.sentence;
}

TEST(EnglishPack, GuessesUnknownWords) {
  PackDocument doc(pack());
  // Before tagging: the guesses of the endings, marked as guesses.
  const std::vector<Token*> untagged = doc.add("They were glimfing.", false);
  ASSERT_EQ(untagged.size(), 4u);
  std::vector<std::string> guesses;
  for (const MorphData& r : untagged[2]->readings) {
    guesses.push_back(r.stem + "/" + r.pos);
    EXPECT_EQ(r.morpho_syntax, std::vector<std::string>{"guess"}) << r.stem;
  }
  EXPECT_EQ(guesses, (std::vector<std::string>{"glimf/V-PrPart", "glimfing/Adj-Std",
                                               "glimfing/Nn-Sg"}));  // byte order
  // After tagging: one reading, chosen by the context.
  const std::vector<Token*> tagged = doc.add("The zorbles ate it.");
  ASSERT_EQ(tagged.size(), 5u);
  ASSERT_EQ(tagged[1]->readings.size(), 1u);
  EXPECT_EQ(tagged[1]->readings.front().stem + "/" + tagged[1]->readings.front().pos,
            "zorble/Nn-Pl");
  // An ending in -us reads as a singular noun, not as the plural of a word in -u.
  const std::vector<Token*> singular = doc.add("The zorbatus command failed.");
  ASSERT_EQ(singular.size(), 5u);
  ASSERT_EQ(singular[1]->readings.size(), 1u);
  EXPECT_EQ(singular[1]->readings.front().stem + "/" + singular[1]->readings.front().pos,
            "zorbatus/Nn-Sg");
  // A word that ends in a capital letter is a noun, not left without a reading.
  const std::vector<Token*> capital = doc.add("Halting the zorbU guest takes a while.");
  ASSERT_EQ(capital.size(), 8u);
  ASSERT_EQ(capital[2]->readings.size(), 1u);
  EXPECT_EQ(capital[2]->readings.front().stem + "/" + capital[2]->readings.front().pos,
            "zorbU/Nn-Sg");
}

// The pack as the engine loads it, beside the generic module the build places next to it.
std::shared_ptr<Engine> pack_engine() {
  const fs::path english = fs::canonical(NORVIK_ENGLISH_PACK_DIR);
  auto options = std::make_shared<jov::Options>();
  options->add("root_path", english.parent_path().string());
  options->add("durpak", english.string() + ":" + (english.parent_path() / "generic").string());
  return std::make_shared<Engine>(options);
}

TEST(EnglishPack, LoadsThroughTheEngine) {
  std::shared_ptr<Engine> engine = pack_engine();
  std::shared_ptr<LanguageModule> module = engine->get_language_module("english");
  ASSERT_TRUE(module && module->data);
  const LanguageModuleData& data = *module->data;
  EXPECT_EQ(module->resolved_language, "english");
  EXPECT_TRUE(core::hmm::has_model(data.hmm));
  EXPECT_TRUE(module->get_abbreviations());
  EXPECT_NE(data.tokenizer_rules, nullptr);
  EXPECT_EQ(data.lookup_descriptors.size(), 2u);
  const fs::path folder = fs::canonical(NORVIK_ENGLISH_PACK_DIR);
  EXPECT_EQ((*data.config)["morph_chain"][0]["file"], (folder / "english.morph").string());
  EXPECT_EQ((*data.config)["not_found"][0]["file"], (folder / "english_guess.morph").string());
  EXPECT_EQ(data.conditions.size(), 1u);  // the default "nf" condition

  // A second request loads nothing.
  EXPECT_EQ(engine->get_language_module("english")->data, module->data);

  std::shared_ptr<LanguageModule> polish = engine->get_language_module("polish");
  ASSERT_TRUE(polish && polish->data);
  EXPECT_EQ(polish->language, "generic");
  EXPECT_EQ(engine->language_cache.size(), 2u);
}

// A paragraph through the engine's analyzer: the whole pipeline gives sentences whose tokens
// carry readings, for English and for a fallback language.
TEST(EnglishPack, AnalyzerOverTheEngine) {
  std::shared_ptr<Engine> engine = pack_engine();
  for (const char* language : {"english", "polish"}) {
    SCOPED_TRACE(language);
    auto analyzer = std::make_shared<Analyzer>(engine, engine->get_language_module(language),
                                               std::make_shared<jov::Options>());
    std::string text = std::string(language) == std::string("english")
                           ? "Dr. Smith visited the children. They were playing in the garden!"
                           : "Dzień dobry. Jak się masz?";
    Blackboard bb(analyzer, std::make_shared<jov::Options>());
    ASSERT_TRUE(analyzer->generate(bb, text.data(), text.size()));
    // The generic tokenizer marks no punctuation, so the splitter may keep one sentence.
    const bool english = std::string(language) == "english";
    if (english) {
      EXPECT_EQ(bb.sentences.size(), 2u);
    }
    ASSERT_GE(bb.sentences.size(), 1u);
    std::size_t tokens = 0;
    for (const auto& [begin, info] : bb.sentences) {
      for (const Annotation* a : *info.collection) tokens += a->kind == Annotation::kToken;
    }
    EXPECT_GE(tokens, english ? 12u : 6u);
  }
}

}  // namespace
}  // namespace english
}  // namespace norvik
}  // namespace jov
