// The language-identification data built from the handbook: short paragraphs of every language,
// accuracy on the held-out handbook paragraphs (with the per-language figures and confusion
// printed), and sections of a text in two languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core-tlex/word_lookup.h"
#include "runtime/document/tests/fake_engine.h"
#include "runtime/language/lid_data.h"
#include "runtime/language/lid_store.h"
#include "util/options.h"

namespace jov {
namespace lid {
namespace {

// Runs the packed language-identification data through a real LIDStore: an engine stub hands over
// the data of the pack directory, and the tests feed the store text and compare its answers. The
// paragraph table and the held-out file go through identify_language, the two-language text
// through identify_language_sections, and one test skips the store and looks words up straight in
// the transducer. The codes here give the rows and leading columns of the accuracy table, so their
// order is the print order. The NORVIK_LID_ paths are macros that the build has to define.
const char* const kCodes[] = {"EN", "DE", "FR", "NL", "ES", "IT", "PT"};

class PackEngine : public norvik::testing::FakeEngine {
 public:
  // The static local is loaded on the first call and handed out again on each later one, so the
  // engines of all fixtures in one process share a single transducer.
  std::shared_ptr<tlex::TLex> get_language_identifier_data() const override {
    static const std::shared_ptr<tlex::TLex> data =
        read_language_identifier_data(NORVIK_LID_PACK_DIR, {NORVIK_LID_PACK_DIR});
    return data;
  }
};

class LidPack : public ::testing::Test {
 protected:
  // With long_names off the tests compare against short codes such as "DE", the spelling used in
  // kCodes and in the held-out file.
  LidPack() : store_(&engine_, std::make_shared<jov::Options>("{\"long_names\": \"false\"}")) {}

  std::string identify(const std::string& text) {
    return store_.identify_language(text.data(), text.size()).language;
  }

  // The store keeps to the address of this engine, so the engine must stay declared first: members
  // are built in declaration order and destroyed in reverse, which lets the engine outlive the
  // store.
  PackEngine engine_;
  LIDStore store_;
};

struct Paragraph {
  const char* code;
  const char* text;
};

// Everyday prose, far from the handbook's subject, and a few lines about computers.
const Paragraph kParagraphs[] = {
    {"EN",
     "The weather was cold this morning, so we stayed at home and read the newspaper. In the "
     "afternoon the children went to the park with their grandmother."},
    {"EN",
     "Please send me the report before Friday. If you have any questions about the figures, call "
     "me at the office."},
    {"EN", "Save your work often: the program may close without warning when memory runs out."},
    {"DE",
     "Heute Morgen war das Wetter kalt, deshalb sind wir zu Hause geblieben und haben die Zeitung "
     "gelesen. Am Nachmittag gingen die Kinder mit ihrer Großmutter in den Park."},
    {"DE",
     "Bitte schicken Sie mir den Bericht vor Freitag. Wenn Sie Fragen zu den Zahlen haben, rufen "
     "Sie mich im Büro an."},
    {"DE",
     "Speichern Sie Ihre Arbeit oft, denn das Programm kann sich ohne Warnung schließen, wenn der "
     "Speicher knapp wird."},
    {"FR",
     "Ce matin, il faisait froid, alors nous sommes restés à la maison pour lire le journal. "
     "L'après-midi, les enfants sont allés au parc avec leur grand-mère."},
    {"FR",
     "Merci de m'envoyer le rapport avant vendredi. Si vous avez des questions sur les chiffres, "
     "appelez-moi au bureau."},
    {"FR",
     "Enregistrez souvent votre travail : le programme peut se fermer sans prévenir quand la "
     "mémoire vient à manquer."},
    {"NL",
     "Vanochtend was het koud, dus zijn we thuis gebleven en hebben we de krant gelezen. In de "
     "middag gingen de kinderen met hun oma naar het park."},
    {"NL",
     "Stuur mij het verslag alstublieft voor vrijdag. Als u vragen hebt over de cijfers, bel mij "
     "dan op kantoor."},
    {"NL",
     "Sla uw werk vaak op, want het programma kan zonder waarschuwing sluiten wanneer het geheugen "
     "vol raakt."},
    {"ES",
     "Esta mañana hacía frío, así que nos quedamos en casa y leímos el periódico. Por la tarde los "
     "niños fueron al parque con su abuela."},
    {"ES",
     "Por favor, envíeme el informe antes del viernes. Si tiene alguna pregunta sobre las cifras, "
     "llámeme a la oficina."},
    {"ES",
     "Guarde su trabajo a menudo, porque el programa puede cerrarse sin aviso cuando se acaba la "
     "memoria."},
    {"IT",
     "Stamattina faceva freddo, quindi siamo rimasti a casa a leggere il giornale. Nel pomeriggio "
     "i bambini sono andati al parco con la nonna."},
    {"IT",
     "Per favore, mi mandi la relazione entro venerdì. Se ha domande sui numeri, mi chiami in "
     "ufficio."},
    {"IT",
     "Salvate spesso il vostro lavoro, perché il programma può chiudersi senza avviso quando la "
     "memoria si esaurisce."},
    {"PT",
     "Hoje de manhã estava frio, então ficamos em casa e lemos o jornal. À tarde as crianças "
     "foram ao parque com a avó."},
    {"PT",
     "Por favor, envie-me o relatório antes de sexta-feira. Se tiver alguma dúvida sobre os "
     "números, ligue para mim no escritório."},
    {"PT",
     "Salve o seu trabalho com frequência, pois o programa pode fechar sem aviso quando a memória "
     "acabar."},
};

// One test over the table: every test process loads the transducer anew.
TEST_F(LidPack, ShortParagraphsOfEveryLanguage) {
  for (const Paragraph& paragraph : kParagraphs) {
    const std::string text = paragraph.text;
    const SectionDetectionResult r = store_.identify_language(text.data(), text.size());
    // EXPECT rather than ASSERT, so one wrong paragraph does not hide the results of those after
    // it; the text is printed to tell which one failed.
    EXPECT_EQ(r.language, paragraph.code) << text;
    // The language alone proves too little: an undecided text gets the default EN, so an English
    // paragraph would pass the check above without having been identified.
    EXPECT_TRUE(r.valid) << text;
  }
}

// Every held-out handbook paragraph, whatever its length; undecided ones get the default (EN)
// and are counted apart.
TEST_F(LidPack, HeldOutHandbookParagraphs) {
  std::ifstream in(NORVIK_LID_HELD_OUT);
  ASSERT_TRUE(in) << NORVIK_LID_HELD_OUT;
  // Counts by expected code, then by returned language; the sum of a row is the number of
  // paragraphs of that language.
  std::map<std::string, std::map<std::string, int>> confusion;
  std::map<std::string, int> undecided;
  int total = 0;
  int right = 0;
  std::string line;
  while (std::getline(in, line)) {
    // A line is code, tab, text. Only the first tab splits, so further tabs stay part of the text.
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string code = line.substr(0, tab);
    const std::string text = line.substr(tab + 1);
    const SectionDetectionResult r = store_.identify_language(text.data(), text.size());
    // Undecided paragraphs are counted here too, under the default: an undecided EN one is a hit,
    // an undecided DE one a DE paragraph taken for EN.
    ++confusion[code][r.language];
    if (!r.valid) ++undecided[code];
    ++total;
    if (r.language == code) ++right;
  }
  // An empty file must stop the test here, because total is a divisor below.
  ASSERT_GT(total, 0);

  std::ostringstream table;
  table << "held-out paragraphs: " << total << ", identified " << right << " ("
        << std::fixed << std::setprecision(2) << 100.0 * right / total << " %)\n"
        << "lang   paras  accuracy  undecided |";
  for (const char* c : kCodes) table << std::setw(5) << c;
  table << "\n";
  for (const char* code : kCodes) {
    const std::map<std::string, int>& row = confusion[code];
    int n = 0;
    for (const auto& [_, k] : row) n += k;
    const int hits = row.count(code) ? row.at(code) : 0;
    // A code without any line gets an empty row from operator[] and so n = 0; this check ends the
    // test before n is used as a divisor.
    ASSERT_GE(n, 50) << "too few held-out paragraphs for " << code;
    const double accuracy = 100.0 * hits / n;
    table << std::setw(4) << code << std::setw(8) << n << std::setw(9) << std::setprecision(1)
          << accuracy << " %" << std::setw(10) << undecided[code] << " |";
    for (const char* c : kCodes) table << std::setw(5) << (row.count(c) ? row.at(c) : 0);
    // Languages outside kCodes have no column of their own; they are appended as name:count, so
    // that the printed row still adds up to n.
    for (const auto& [c, k] : row) {
      if (std::find(std::begin(kCodes), std::end(kCodes), c) == std::end(kCodes)) {
        table << "  " << c << ":" << k;
      }
    }
    table << "\n";
    // With the minimum of 50 paragraphs two misses pass (48 of 50 is 96 %) and three fail (47 of
    // 50 is 94 %).
    EXPECT_GE(accuracy, 95.0) << code;
  }
  std::cout << table.str();
  // The total has a higher bar than a single language: if all of them stood at just 95 %, this
  // would still fail.
  EXPECT_GE(100.0 * right / total, 97.0);
}

// The transducer gives every word exactly the outputs of its lexicon lines, escapes included.
TEST_F(LidPack, TransducerHoldsTheLexiconLines) {
  std::ifstream in(NORVIK_LID_LINES);
  ASSERT_TRUE(in) << NORVIK_LID_LINES;
  std::map<std::string, std::vector<std::string>> expected;
  std::string line;
  while (std::getline(in, line)) {
    // The last colon separates word and output, so a word may contain colons but an output may
    // not: "a\:b:X" is the word "a:b" with the output "X".
    const size_t colon = line.rfind(':');
    ASSERT_NE(colon, std::string::npos) << line;
    std::string word;
    for (size_t i = 0; i < colon; ++i) {
      // An escape drops the backslash and takes the next character as it is. The bound keeps a
      // backslash right before the separator as a plain character; without it the separating colon
      // would end up in the word.
      if (line[i] == '\\' && i + 1 < colon) ++i;
      word += line[i];
    }
    expected[word].push_back(line.substr(colon + 1));
  }
  // Guards against a cut-off lines file, with which the loop below would pass after checking next
  // to nothing.
  ASSERT_GT(expected.size(), 10000u);
  tlex::WordLookup lookup(engine_.get_language_identifier_data(), nullptr);
  for (auto& [word, outputs] : expected) {
    // The lines come in file order, while the comparison goes element by element, so it needs both
    // sides sorted; an output listed twice is also expected twice.
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(lookup.up(word), outputs) << word;
  }
}

TEST_F(LidPack, SectionsOfTwoLanguages) {
  const std::string german =
      "Heute Morgen war das Wetter kalt, deshalb sind wir zu Hause geblieben.\n"
      "Am Nachmittag gingen die Kinder mit ihrer Großmutter in den Park.\n";
  const std::string french =
      "Ce matin, il faisait froid, alors nous sommes restés à la maison.\n"
      "L'après-midi, les enfants sont allés au parc avec leur grand-mère.\n";
  const std::string text = german + "\n" + french;
  const nlohmann::json sections =
      nlohmann::json::parse(store_.identify_language_sections(text.data(), text.size()));
  // ASSERT, because the checks below index both elements.
  ASSERT_EQ(sections.size(), 2u) << sections.dump();
  EXPECT_EQ(sections[0]["language"], "DE");
  EXPECT_EQ(sections[0]["begin_offset"], 0);
  // Offsets count bytes, not characters. The extra 1 is the empty line between the texts, which
  // belongs to the German section, so this is also where the French text starts.
  EXPECT_EQ(sections[0]["end_offset"], german.size() + 1);
  EXPECT_EQ(sections[1]["language"], "FR");
  EXPECT_EQ(sections[1]["end_offset"], text.size());
}

}  // namespace
}  // namespace lid
}  // namespace jov
