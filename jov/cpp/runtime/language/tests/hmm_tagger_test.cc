// The HMM container and the Viterbi tagger: loading, emissions, windows and the readings kept.
#include "runtime/language/hmm_tagger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core-tlex/transducer_store.h"
#include "runtime/document/tests/log_capture.h"
#include "runtime/document/tests/test_document.h"
#include "runtime/language/core/language_module.h"
#include "format/pos_table.h"
#include "util/exception.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
using core::hmm::Resource;
using jov::language::pos_table::id;

std::string container(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& rows) {
  const fs::path path = fs::path(NORVIK_TEST_TMP_DIR) / (name + ".hmm");
  fs::remove(path);
  auto db = tlex::serialization::open_file(path.string());
  tlex::serialization::create_cbf_table(db.get());
  for (const auto& [uri, data] : rows) {
    tlex::serialization::store_binary_data(db.get(), uri, "", data.data(), data.size());
  }
  return path.string();
}

TEST(HmmLoad, ReadsTheThreeTablesFirstLineWinning) {
  const Resource r = core::hmm::load(container(
      "tables", {{"start-hmm", "Nn\t0.5\nNn\t0.9\nVb\t0.25\r\n"},
                 {"emission-hmm", "dog^^Nn\t0.125\ndummy^^Vb\t1e-3"},
                 {"transmission-hmm", "Nn Vb\t0.75\nBogus Nn\t0.5\n"}}));
  EXPECT_FLOAT_EQ(r.start.at(id("Nn")), 0.5f);
  EXPECT_FLOAT_EQ(r.start.at(id("Vb")), 0.25f);
  EXPECT_FLOAT_EQ(core::hmm::find_emission(r, "dog^^Nn").value_or(-1), 0.125f);
  EXPECT_FLOAT_EQ(core::hmm::find_emission(r, "dummy^^Vb").value_or(-1), 1e-3f);
  EXPECT_FALSE(core::hmm::find_emission(r, "dog^^Vb").has_value());
  EXPECT_FLOAT_EQ(r.transition.at(core::hmm::make_transition_id(id("Nn"), id("Vb"))), 0.75f);
  EXPECT_EQ(r.transition.count(core::hmm::make_transition_id(0, id("Nn"))), 1u);  // unknown POS
}

TEST(HmmLoad, Errors) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rows;
    const char* message;  // prefix of the error
  };
  const Case cases[] = {
      {"no_start", {{"emission-hmm", "a^^Nn\t1"}, {"transmission-hmm", "Nn Nn\t1"}},
       "Cannot find start resource in hmm file."},
      {"no_emission", {{"start-hmm", "Nn\t1"}, {"transmission-hmm", "Nn Nn\t1"}},
       "Cannot find emission resource in hmm file."},
      {"no_transition", {{"start-hmm", "Nn\t1"}, {"emission-hmm", "a^^Nn\t1"}},
       "Cannot find transmission resource in hmm file."},
      {"no_tab",
       {{"start-hmm", "Nn\t1\n\nVb\t1"}, {"emission-hmm", "a^^Nn\t1"}, {"transmission-hmm", "x"}},
       "Invalid hmm line 2 (no tab) in "},
      {"no_blank",
       {{"start-hmm", "Nn\t1"}, {"emission-hmm", "a^^Nn\t1"}, {"transmission-hmm", "NnVb\t1"}},
       "Invalid hmm line 1 (no blank before the tab) in "},
      // A value that is no probability would change the tags silently.
      {"nan", {{"start-hmm", "Nn\t1\nVb\tnan"}, {"emission-hmm", "a^^Nn\t1"},
               {"transmission-hmm", "Nn Nn\t1"}},
       "Invalid hmm line 2 (not a probability: nan) in "},
      {"negative", {{"start-hmm", "Nn\t1"}, {"emission-hmm", "a^^Nn\t-0.5"},
                    {"transmission-hmm", "Nn Nn\t1"}},
       "Invalid hmm line 1 (not a probability: -0.5) in "},
      {"text", {{"start-hmm", "Nn\t1"}, {"emission-hmm", "a^^Nn\t1"},
                {"transmission-hmm", "Nn Nn\t1\nNn Vb\t0.5x"}},
       "Invalid hmm line 2 (not a probability: 0.5x) in "},
      {"empty", {{"start-hmm", "Nn\t"}, {"emission-hmm", "a^^Nn\t1"},
                 {"transmission-hmm", "Nn Nn\t1"}},
       "Invalid hmm line 1 (not a probability: ) in "},
      {"too_large", {{"start-hmm", "Nn\t1e999"}, {"emission-hmm", "a^^Nn\t1"},
                     {"transmission-hmm", "Nn Nn\t1"}},
       "Invalid hmm line 1 (not a probability: 1e999) in "},
      // A NUL ends the number for strtod but not the line; the message must still reach the
      // file's name.
      {"nul", {{"start-hmm", std::string("Nn\t0.5\0x", 8)}, {"emission-hmm", "a^^Nn\t1"},
               {"transmission-hmm", "Nn Nn\t1"}},
       "Invalid hmm line 1 (not a probability: 0.5?x) in "},
  };
  for (const Case& c : cases) {
    try {
      core::hmm::load(container(c.name, c.rows));
      ADD_FAILURE() << c.name;
    } catch (const jov::Exception& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind(c.message, 0), 0u) << c.name << ": " << text;
      // Every error names the file.
      EXPECT_NE(text.find(std::string(c.name) + ".hmm"), std::string::npos) << text;
    }
  }
}

// A container that cannot be read (here cut short) gives no model and a warning naming the
// file absolute, also when it was given relative to the working folder.
TEST(HmmLoad, UnreadableContainerWarnsWithTheAbsolutePath) {
  const fs::path whole = container(
      "whole", {{"start-hmm", "Nn\t1"}, {"emission-hmm", std::string(20000, 'a') + "^^Nn\t1"},
                {"transmission-hmm", "Nn Nn\t1"}});
  const fs::path cut = fs::path(NORVIK_TEST_TMP_DIR) / "cut.hmm";
  {
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << bytes.substr(0, 4096);
  }
  const fs::path relative = fs::relative(cut);
  ASSERT_TRUE(relative.is_relative()) << relative;
  testing::LogCapture::instance().take();
  const Resource r = core::hmm::load(relative.string());
  EXPECT_TRUE(r.start.empty());
  std::string warnings;
  for (const auto& [level, text] : testing::LogCapture::instance().take()) {
    if (level == wlog::kWarning) warnings += text + "\n";
  }
  EXPECT_EQ(warnings.rfind("Cannot read hmm file " + fs::absolute(cut).lexically_normal().string() +
                               ": ",
                           0),
            0u)
      << warnings;
}

// Plain decimals are read in place and the rest by strtod: either way a value is what strtod
// makes of it. An empty table (no buffer at all) reads as no lines.
TEST(HmmLoad, ValuesReadAsStrtodReadsThem) {
  const char* const values[] = {"0.25", "1",   "1e-5",   "+0.5",  " 0.5",   "0x1p-2",
                                "5e-324", "1e-50", "0.1 \r", "7.", ".5",    "3.4028235e38",
                                "1e22", "1e23", "9007199254740993", "12345678901234567890",
                                "1E+3", "2.5e00001", "0.000000000000000000000001234"};
  for (const char* value : values) {
    const std::string line = std::string("w^^Nn\t") + value;
    std::unordered_map<std::string, float> table;
    core::hmm::detail::load_emission_table(table, std::vector<char>(line.begin(), line.end()));
    EXPECT_EQ(table.at("w^^Nn"), static_cast<float>(std::strtod(value, nullptr))) << value;
  }
  // Decimals of every length up to 20 digits, the point anywhere, exponents inside and outside
  // the range read in place.
  std::mt19937_64 random(68);
  std::string lines;
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i) {
    std::string digits = std::to_string(random());
    digits.resize(1 + random() % digits.size());
    if (random() % 2) digits.insert(random() % (digits.size() + 1), ".");
    if (random() % 2) digits += "e" + std::to_string(static_cast<int>(random() % 46) - 30);
    texts.push_back(digits);
    lines += "w" + std::to_string(i) + "^^Nn\t" + digits + "\n";
  }
  std::unordered_map<std::string, float> generated;
  core::hmm::detail::load_emission_table(generated, std::vector<char>(lines.begin(), lines.end()));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(generated.at("w" + std::to_string(i) + "^^Nn"),
              static_cast<float>(std::strtod(texts[i].c_str(), nullptr)))
        << texts[i];
  }
  std::unordered_map<std::string, float> table;
  core::hmm::detail::load_emission_table(table, std::vector<char>());
  EXPECT_TRUE(table.empty());
}

// load splits the emission lines by bit masks of 64 bytes and reads each value text once:
// generated lines of every length (across the masks' blocks), keys with carets anywhere, values
// that differ only in trailing blanks or a trailing zero, values too long to be kept and
// repeated keys must read as the plain table reads them, with each word row's logarithm that
// of its value. A line without a tab is reported with its number wherever it lies.
// `count` random emission lines: regular keys and keys with carets anywhere, words again far
// from their other lines, "dummy" now and then, values in many spellings. Odd rounds have
// longer words and no final line feed.
std::string generated_emission_lines(std::mt19937& random, int round, int count = 3000) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char* const separators[] = {"^^", "^^", "^^", "^^", "^", "^^^", "", "^^^^"};
  const char* const poses[] = {"Nn", "Vb", "Nn-Sg", "V-Inf", "^Nn", "Vb^", "A^^B",
                               "Adj-Std-Very-Long-Tag-Name"};
  const char* const values[] = {"0.5", "0.50", "0.5 ", "0.5\r", "1e-3", "0.001", "1.80721e-05",
                                "0.00000000000000001234", "0.123456789012345", "7.", "2.5e00001",
                                "0.1234567890123456", "1"};
  std::string lines;
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) {
    std::string word;
    if (!words.empty() && pick(3) == 0) {
      word = words[pick(words.size())];
    } else {
      for (std::size_t n = pick(round % 2 == 0 ? 12 : 90); n > 0; --n) {
        word += pick(40) == 0 ? '^' : "abcxyz"[pick(6)];
      }
      if (pick(50) == 0) word = "dummy";
      words.push_back(word);
    }
    std::string value = values[pick(13)];
    if (pick(4) == 0) value = std::to_string(pick(1000)) + "e-" + std::to_string(1 + pick(9));
    lines += word + separators[pick(8)] + poses[pick(8)] + "\t" + value;
    if (i + 1 < count || round % 2 == 0) lines += "\n";
  }
  return lines;
}

TEST(HmmLoad, GeneratedEmissionLinesReadAsThePlainTable) {
  std::mt19937 random(29);
  for (int round = 0; round < 6; ++round) {
    const std::string lines = generated_emission_lines(random, round);
    const Resource loaded = core::hmm::load(container(
        "generated_lines", {{"start-hmm", "Nn\t0.5"}, {"emission-hmm", lines},
                            {"transmission-hmm", "Nn Vb\t0.5"}}));
    std::unordered_map<std::string, float> plain;
    core::hmm::detail::load_emission_table(plain, std::vector<char>(lines.begin(), lines.end()));
    for (const auto& [key, value] : plain) {
      const std::optional<float> found = core::hmm::find_emission(loaded, key);
      ASSERT_TRUE(found.has_value()) << round << " " << key;
      EXPECT_EQ(*found, value) << round << " " << key;
    }
    // Each key once, in the rows or in the plain table.
    ASSERT_NE(loaded.logs, nullptr);
    EXPECT_EQ(loaded.logs->emissions.size() + loaded.emission.size(), plain.size()) << round;
    for (const auto& e : loaded.logs->emissions) {
      EXPECT_EQ(e.log, std::log(double{e.probability})) << round << " " << e.pos;
    }
  }
  // The sixth line lacks its tab, after lines that cross the 64-byte blocks.
  std::string lines;
  for (int i = 0; i < 5; ++i) lines += std::string(40 + 7 * i, 'w') + "^^Nn\t0.5\n";
  lines += "w^^Nn 0.5\nv^^Nn\t1\n";
  try {
    core::hmm::load(container("emission_no_tab", {{"start-hmm", "Nn\t1"}, {"emission-hmm", lines},
                                                  {"transmission-hmm", "Nn Nn\t1"}}));
    ADD_FAILURE() << "no error";
  } catch (const jov::Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Invalid hmm line 6 (no tab) in ", 0), 0u) << e.what();
  }
}

TEST(HmmLoad, UnreadableFileGivesNoModel) {
  const fs::path path = fs::path(NORVIK_TEST_TMP_DIR) / "garbage.hmm";
  std::ofstream(path) << "this is not a container";
  EXPECT_TRUE(core::hmm::load(path.string()).emission.empty());
}

// A document whose tokens get the given readings ("POS" or "POS/stem"), tagged with `model`.
struct Tagged {
  Tagged(const std::vector<std::vector<std::string>>& readings, const Resource& model)
      : doc({words(readings.size())}) {
    for (std::size_t i = 0; i < readings.size(); ++i) {
      for (const std::string& r : readings[i]) {
        const std::size_t slash = r.find('/');
        MorphData& m = doc.tokens[i]->add(r.substr(0, slash),
                                          slash == std::string::npos ? "s" : r.substr(slash + 1), 0);
        m.morpho_syntax.push_back("from-" + r);
      }
    }
    doc.bb.language_module = doc.bb.analyzer->language_module;
    doc.bb.language_module->data->hmm = model;
  }
  // The literal of token k, and the text of n tokens; with a period, the words repeat.
  static std::string word(std::size_t k) {
    return "w" + std::to_string(period != 0 ? k % period : k);
  }
  static inline std::size_t period = 0;
  static std::string words(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += (i ? " " : "") + word(i);
    return text;
  }
  std::string run() {
    EXPECT_TRUE(core::hmm::can_execute(doc.bb));
    core::hmm::execute(doc.bb);
    std::ostringstream out;
    for (const Token* t : doc.tokens) {
      if (out.tellp() > 0) out << ' ';
      for (const MorphData& r : t->readings) out << (&r == &t->readings.front() ? "" : "|") << r.pos;
    }
    return out.str();
  }
  testing::TestDocument doc;
};

TEST(HmmTagger, DummyEmissionAndTheStartTie) {
  Resource model;
  model.emission["dummy^^Nn"] = 0.5f;
  model.start[id("Nn")] = 0.5f;
  model.start[id("Vb")] = 0.5f;
  // Nn: 0.5 * 0.5; Vb: floor emission. One token, so the start decides.
  EXPECT_EQ(Tagged({{"Vb", "Nn"}}, model).run(), "Nn");
  // A tie keeps the smaller POS id.
  model.emission["dummy^^Vb"] = 0.5f;
  const std::string smaller = id("Nn") < id("Vb") ? "Nn" : "Vb";
  EXPECT_EQ(Tagged({{"Vb", "Nn"}}, model).run(), smaller);
}

TEST(HmmTagger, ReadingsOfOneStemMerge) {
  Resource model;
  model.emission["dummy^^Nn"] = 1;
  Tagged t({{"Nn/dog", "Nn/dog", "Nn/cat"}}, model);
  EXPECT_EQ(t.run(), "Nn|Nn");
  const MorphData& first = t.doc.tokens[0]->readings.front();
  EXPECT_EQ(first.morpho_syntax, (std::vector<std::string>{"from-Nn/dog"}));
}

TEST(HmmTagger, TokenWithoutReadingsGetsTheDefault) {
  Resource model;
  model.emission["dummy^^Nn"] = 1;
  Tagged t({{"Nn"}, {}}, model);
  t.run();
  ASSERT_EQ(t.doc.tokens[1]->readings.size(), 1u);
  EXPECT_EQ(t.doc.tokens[1]->readings.front().pos, "Nn-Std");
  EXPECT_EQ(t.doc.tokens[1]->readings.front().stem, "w1");
}

// Readings a token borrows (the document's shared copies, which other tokens read too) are
// read where they lie: a token that keeps all of its readings still borrows them, one that
// loses some gets copies of its own, and the borrowed lists never change.
TEST(HmmTagger, BorrowedReadingsAreCopiedOnlyToChange) {
  Resource model;
  model.emission["dummy^^Nn"] = 0.5f;
  model.emission["dummy^^Vb"] = 0.25f;
  Tagged t({{"Nn/a"}, {"Nn/b", "Vb/b"}, {"Nn/c", "Nn/d"}, {"Vb/e", "Nn/e"}}, model);
  std::vector<Readings> owners;
  owners.reserve(t.doc.tokens.size());
  for (Token* token : t.doc.tokens) {
    owners.push_back(token->readings);
    token->readings.borrow(owners.back());
  }
  EXPECT_EQ(t.run(), "Nn Nn Nn|Nn Nn");
  const bool still_borrowed[] = {true, false, true, false};
  const char* const owned[] = {"Nn/a", "Nn/b Vb/b", "Nn/c Nn/d", "Vb/e Nn/e"};
  for (std::size_t k = 0; k < owners.size(); ++k) {
    EXPECT_EQ(t.doc.tokens[k]->readings.borrowed(), still_borrowed[k]) << k;
    std::string listed;
    for (const MorphData& r : std::as_const(owners[k])) {
      listed += (listed.empty() ? "" : " ") + std::string(r.pos.str()) + "/" + std::string(r.stem.str());
    }
    EXPECT_EQ(listed, owned[k]) << k;
  }
}

// Alternating Nn Vb is the only likely path; each token could be either. Fifty small factors
// multiply far below the smallest float, so only a computation that does not underflow keeps
// telling the two paths apart to the end of the window.
TEST(HmmTagger, LongWindowDoesNotUnderflow) {
  Resource model;
  model.emission["dummy^^Nn"] = 1e-3f;
  model.emission["dummy^^Vb"] = 1e-3f;
  model.start[id("Nn")] = 0.9f;
  model.start[id("Vb")] = 0.1f;
  model.transition[core::hmm::make_transition_id(id("Nn"), id("Vb"))] = 0.9f;
  model.transition[core::hmm::make_transition_id(id("Vb"), id("Nn"))] = 0.9f;
  model.transition[core::hmm::make_transition_id(id("Nn"), id("Nn"))] = 0.1f;
  model.transition[core::hmm::make_transition_id(id("Vb"), id("Vb"))] = 0.1f;
  std::vector<std::vector<std::string>> readings(50, {"Nn", "Vb"});
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += std::string(i ? " " : "") + (i % 2 ? "Vb" : "Nn");
  EXPECT_EQ(Tagged(readings, model).run(), expected);
}

// Sixty tokens without punctuation: windows of 50 and 10; the 51st starts a window and is
// scored with the start table, which prefers Vb.
TEST(HmmTagger, WindowsOfFiftyAndMarkupSkipped) {
  Resource model;
  model.emission["dummy^^Nn"] = 0.5f;
  model.emission["dummy^^Vb"] = 0.5f;
  model.start[id("Vb")] = 0.9f;
  model.start[id("Nn")] = 0.1f;
  model.transition[core::hmm::make_transition_id(id("Vb"), id("Nn"))] = 0.9f;
  model.transition[core::hmm::make_transition_id(id("Nn"), id("Nn"))] = 0.9f;
  std::vector<std::vector<std::string>> readings(61, {"Nn", "Vb"});
  Tagged t(readings, model);
  t.doc.tokens[5]->token_flags.set(8);  // markup: kept whole, not counted
  const std::string out = t.run();
  std::vector<std::string> tags;
  std::istringstream in(out);
  for (std::string tag; in >> tag;) tags.push_back(tag);
  ASSERT_EQ(tags.size(), 61u);
  EXPECT_EQ(tags[0], "Vb");
  EXPECT_EQ(tags[1], "Nn");
  EXPECT_EQ(tags[5], "Nn|Vb");
  EXPECT_EQ(tags[50], "Nn");  // the 50th counted token closes the first window
  EXPECT_EQ(tags[51], "Vb");  // the next window starts over
  EXPECT_EQ(tags[52], "Nn");
}

// The tags of a sentence as the Viterbi algorithm of the tagger defines them, written plainly
// over the model's tables: windows of 50 tokens; a POS's state per token, in the order of its
// first reading; the first candidate for a state sets it and a later one at least as likely
// replaces it (candidates from the previous token's readings in order, each over the
// token's readings of the POS); a token without readings gets "Nn-Std" once a token follows
// it; the last token's most likely state wins, the lowest POS id among equals. `readings` as
// Tagged takes them, without punctuation tags. `chosen`, when given, gets each token's tag
// (nullopt for a window of one token without readings, which is left alone).
std::string plain_viterbi(std::vector<std::vector<std::string>> readings, const Resource& m,
                          std::vector<std::optional<uint32_t>>* chosen = nullptr) {
  if (chosen != nullptr) chosen->assign(readings.size(), std::nullopt);
  auto log_of = [&](auto& table, const auto& key) {
    const auto found = table.find(key);
    return std::log(double{found == table.end() ? m.floor : found->second});
  };
  auto emission = [&](std::size_t k, const std::string& pos) {
    for (const std::string& word : {Tagged::word(k), std::string("dummy")}) {
      const auto found = m.emission.find(word + "^^" + pos);
      if (found != m.emission.end()) return std::log(double{found->second});
    }
    return std::log(double{m.floor});
  };
  auto pos_of = [](const std::string& r) { return r.substr(0, r.find('/')); };
  auto stem_of = [](const std::string& r) {
    const std::size_t slash = r.find('/');
    return slash == std::string::npos ? std::string("s") : r.substr(slash + 1);
  };
  struct Best {
    double probability;
    uint32_t predecessor;
  };
  for (std::size_t first = 0; first < readings.size(); first += 50) {
    const std::size_t n = std::min<std::size_t>(50, readings.size() - first);
    std::vector<std::vector<std::pair<uint32_t, Best>>> states(n);  // per token, in order
    auto state = [&](std::size_t k, uint32_t pos) -> Best* {
      for (auto& [id_of, best] : states[k]) {
        if (id_of == pos) return &best;
      }
      return nullptr;
    };
    for (const std::string& r : readings[first]) {
      const uint32_t pos = id(pos_of(r));
      if (state(0, pos) == nullptr) {
        states[0].push_back({pos, Best{emission(first, pos_of(r)) + log_of(m.start, pos), 0}});
      }
    }
    for (std::size_t k = 1; k < n; ++k) {
      std::vector<std::string>& previous = readings[first + k - 1];
      std::vector<std::string>& current = readings[first + k];
      if (current.empty()) current.push_back("Nn-Std/" + Tagged::word(first + k));
      if (previous.empty()) {
        previous.push_back("Nn-Std/" + Tagged::word(first + k - 1));
        states[k - 1].push_back({id("Nn-Std"), Best{-HUGE_VAL, 0}});
      }
      for (const std::string& c : current) {
        const uint32_t to = id(pos_of(c));
        if (state(k, to) != nullptr) continue;
        std::optional<Best> best;
        for (const std::string& p : previous) {
          const uint32_t from = id(pos_of(p));
          for (const std::string& r : current) {
            if (id(pos_of(r)) != to) continue;
            const double v = log_of(m.transition, core::hmm::make_transition_id(from, to)) +
                             state(k - 1, from)->probability + emission(first + k, pos_of(r));
            if (!best || v >= best->probability) best = Best{v, from};
          }
        }
        states[k].push_back({to, *best});
      }
    }
    if (states[n - 1].empty()) continue;  // one token, without readings
    std::vector<uint32_t> tags(n);
    double top = 0;
    for (const auto& [pos, best] : states[n - 1]) {
      if (&best == &states[n - 1].front().second || best.probability > top ||
          (best.probability == top && pos < tags[n - 1])) {
        tags[n - 1] = pos;
        top = best.probability;
      }
    }
    for (std::size_t k = n - 1; k > 0; --k) tags[k - 1] = state(k, tags[k])->predecessor;
    if (chosen != nullptr) std::copy(tags.begin(), tags.end(), chosen->begin() + first);
    for (std::size_t k = 0; k < n; ++k) {
      std::vector<std::string> kept;
      for (const std::string& r : readings[first + k]) {
        if (id(pos_of(r)) != tags[k]) continue;
        if (kept.empty() || stem_of(r) != stem_of(kept.front())) kept.push_back(r);
      }
      readings[first + k] = kept;
    }
  }
  std::string out;
  for (const std::vector<std::string>& token : readings) {
    if (!out.empty()) out += ' ';
    for (const std::string& r : token) out += (&r == &token.front() ? "" : "|") + pos_of(r);
  }
  return out;
}

// A model over `tags` with start, "dummy" and transition values left out at random, of few
// values, so that candidates tie often, zeros among them (paths of no probability at all).
Resource random_model(const std::vector<std::string>& tags, std::mt19937& random) {
  const float values[] = {0, 0.125f, 0.25f, 0.5f, 1};
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  Resource model;
  for (const std::string& from : tags) {
    if (pick(3) != 0) model.start[id(from)] = values[pick(5)];
    if (pick(3) != 0) model.emission["dummy^^" + from] = values[pick(5)];
    for (const std::string& to : tags) {
      if (pick(3) != 0) {
        model.transition[core::hmm::make_transition_id(id(from), id(to))] = values[pick(5)];
      }
    }
  }
  return model;
}

// Generated models and sentences: few values, so that candidates tie often, zeros (paths of
// no probability at all), repeated tags, tokens without readings and a tag of no id. The
// tagger must give what the plain algorithm gives, from the plain and from the log tables.
TEST(HmmTagger, DecidesAsThePlainAlgorithm) {
  const std::vector<std::string> tags = {"Nn-Sg", "V-Inf", "Det-Def", "Adj", "Zz", "Qqq"};
  const float values[] = {0, 0.125f, 0.25f, 0.5f, 1};
  std::mt19937 random(3);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 60; ++round) {
    Resource model = random_model(tags, random);
    const std::size_t length = 1 + pick(round % 4 == 0 ? 70 : 8);
    for (std::size_t k = 0; k < length; ++k) {
      if (pick(2) == 0) model.emission[Tagged::word(k) + "^^" + tags[pick(6)]] = values[pick(5)];
    }
    std::vector<std::vector<std::string>> readings(length);
    for (std::vector<std::string>& token : readings) {
      for (std::size_t r = pick(5); r > 0; --r) token.push_back(tags[pick(6)] + "/" + "ab"[pick(2)]);
    }
    const std::string expected = plain_viterbi(readings, model);
    EXPECT_EQ(Tagged(readings, model).run(), expected) << round;
    Resource indexed = model;
    indexed.logs = core::hmm::index_tables(indexed);
    EXPECT_EQ(Tagged(readings, indexed).run(), expected) << round;
  }
}

// Words met again, with the same readings or others, and models that follow one another in
// the thread (each with tables of its own, one dense, one not): the tagger must still give
// what the plain algorithm gives.
TEST(HmmTagger, WordsMetAgainDecideAsThePlainAlgorithm) {
  const std::vector<std::string> tags = {"Nn-Sg", "V-Inf", "Det-Def", "Zz"};
  const float values[] = {0, 0.125f, 0.25f, 0.5f, 1};
  std::mt19937 random(5);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  struct Period {
    explicit Period(std::size_t n) { Tagged::period = n; }
    ~Period() { Tagged::period = 0; }
  } period(3);
  int repeated = 0;
  for (int round = 0; round < 80; ++round) {
    Resource model = random_model(tags, random);
    for (std::size_t w = 0; w < 3; ++w) {
      for (const std::string& tag : tags) {
        if (pick(2) == 0) model.emission[Tagged::word(w) + "^^" + tag] = values[pick(5)];
      }
    }
    // 5 is no fixed tag's id: the tables are not dense.
    if (round % 3 == 0) model.transition[core::hmm::make_transition_id(5, id("Zz"))] = 0.5f;
    model.logs = core::hmm::index_tables(model);
    EXPECT_EQ(model.logs->dense, round % 3 != 0);
    const std::size_t length = 2 + pick(round % 4 == 0 ? 70 : 12);
    std::vector<std::vector<std::string>> readings(length);
    std::vector<std::string> seen(3);
    for (std::size_t k = 0; k < length; ++k) {
      // Mostly the word's readings as before, as a lexicon gives them.
      std::string key;
      for (std::size_t r = 1 + pick(3); r > 0; --r) {
        readings[k].push_back(tags[pick(pick(3) == 0 ? 4 : 2)]);
        key += readings[k].back() + " ";
      }
      if (k >= 3 && pick(3) != 0) {
        readings[k] = readings[k - 3];
        key = seen[k % 3];
      }
      if (key == seen[k % 3]) ++repeated;
      seen[k % 3] = key;
    }
    const std::string expected = plain_viterbi(readings, model);
    EXPECT_EQ(Tagged(readings, model).run(), expected) << round;
  }
  EXPECT_GT(repeated, 200);
}

// The readings a token keeps are those of its tag, in order, each of the first one's stem
// merged into it: its attributes, then those of theirs it lacks, in order. Checked in full
// (stem, weight, attributes, compound parts) against that rule applied to copies of the
// readings, over generated sentences where most tokens keep their one reading and others keep
// several, merge some, or keep none.
TEST(HmmTagger, KeepsTheReadingsOfTheTagMergedByStem) {
  const std::vector<std::string> tags = {"Nn-Sg", "V-Inf", "Adj", "Qqq"};
  const char* const attributes[] = {"x", "y", "z", "w", "v"};
  std::mt19937 random(11);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  int merged = 0;
  int several = 0;
  for (int round = 0; round < 300; ++round) {
    Resource model = random_model(tags, random);
    model.emission.emplace("dummy^^Nn-Sg", 0.5f);  // a model at all
    if (round % 2 == 1) model.logs = core::hmm::index_tables(model);
    const std::size_t length = 1 + pick(round % 5 == 0 ? 60 : 6);
    std::vector<std::vector<std::string>> readings(length);
    for (std::vector<std::string>& token : readings) {
      // One reading most often, as in text; up to six, of few tags and stems.
      const std::size_t count = pick(4) == 0 ? pick(7) : 1;
      for (std::size_t r = 0; r < count; ++r) token.push_back(tags[pick(4)] + "/" + "abc"[pick(3)]);
    }
    std::vector<std::optional<uint32_t>> chosen;
    plain_viterbi(readings, model, &chosen);
    Tagged t(readings, model);
    std::vector<std::vector<MorphData>> expected(length);
    for (std::size_t k = 0; k < length; ++k) {
      Readings& token = t.doc.tokens[k]->readings;
      for (MorphData& r : token) {
        r.weight = static_cast<double>(pick(1000));
        for (std::size_t a = pick(4); a > 0; --a) r.morpho_syntax.push_back(attributes[pick(5)]);
        if (pick(4) == 0) r.components.push_back(MorphData("Adj", "part" + r.stem.str(), 0.5));
      }
      // Room left by readings an earlier step removed, which the tagger gives back.
      if (pick(4) == 0) {
        token.emplace_back("Zz", "gone", 0.0);
        token.erase(token.end() - 1);
      }
      if (!chosen[k]) {
        expected[k].assign(token.begin(), token.end());
        continue;
      }
      std::vector<MorphData> all(token.begin(), token.end());
      if (all.empty()) all.emplace_back("Nn-Std", Tagged::word(k), 1.0);
      for (const MorphData& r : all) {
        if (r.pos_id != *chosen[k]) continue;
        if (expected[k].empty() || r.stem != expected[k].front().stem) {
          expected[k].push_back(r);
          continue;
        }
        ++merged;
        LazyVector<InternedText>& into = expected[k].front().morpho_syntax;
        for (const InternedText& a : r.morpho_syntax) {
          if (std::find(into.begin(), into.end(), a) == into.end()) into.push_back(a);
        }
      }
      if (expected[k].size() > 1) ++several;
    }
    t.run();
    for (std::size_t k = 0; k < length; ++k) {
      const Readings& got = t.doc.tokens[k]->readings;
      ASSERT_EQ(got.size(), expected[k].size()) << round << " " << k;
      // A window of one token without readings is left as it is.
      if (chosen[k]) {
        EXPECT_EQ(got.capacity(), got.size()) << round << " " << k;
      }
      for (std::size_t i = 0; i < got.size(); ++i) {
        const MorphData& a = got[i];
        const MorphData& b = expected[k][i];
        EXPECT_EQ(a.pos, b.pos) << round << " " << k << " " << i;
        EXPECT_EQ(a.stem, b.stem) << round << " " << k << " " << i;
        EXPECT_EQ(a.weight, b.weight) << round << " " << k << " " << i;
        EXPECT_EQ(a.morpho_syntax, b.morpho_syntax) << round << " " << k << " " << i;
        ASSERT_EQ(a.components.size(), b.components.size()) << round << " " << k << " " << i;
        for (std::size_t c = 0; c < a.components.size(); ++c) {
          EXPECT_EQ(a.components[c].stem, b.components[c].stem);
        }
      }
    }
  }
  // The generated sentences reach the cases that matter.
  EXPECT_GT(merged, 50);
  EXPECT_GT(several, 50);
}

}  // namespace
}  // namespace norvik
}  // namespace jov

namespace jov {
namespace norvik {
namespace {

// The log tables load makes answer every emission, start and transition exactly as the plain
// tables do, words and POS with carets ("^^" also separates word and POS) included.
TEST(HmmLogTables, AnswerAsThePlainTables) {
  Resource plain;
  plain.emission = {{"dog^^Nn", 0.25f},  {"dog^^Vb", 0.5f},   {"dummy^^Nn", 0.125f},
                    {"dummy^^Adj", 0.75f}, {"a^b^^Nn", 0.3f},  {"x^^Nn^^Vb", 0.2f},
                    {"c^^^Nn", 0.1f},    {"c^^Vb^", 0.05f},  {"dummy^^Vb^", 0.6f}};
  plain.start = {{id("Nn"), 0.4f}, {id("Vb"), 0.6f}};
  plain.transition = {{core::hmm::make_transition_id(id("Nn"), id("Vb")), 0.9f}};
  Resource indexed = plain;
  indexed.logs = core::hmm::index_tables(indexed);

  const std::vector<std::string> poses = {"Nn", "Vb", "Adj", "Prep", "Nn^^Vb", "Vb^", "^Nn"};
  const char* const literals[] = {"dog", "cat", "dummy", "a^b", "x", "x^^Nn", "c", "c^", ""};
  for (const char* literal : literals) {
    Token token(0, 1, literal);
    for (const std::string& pos : poses) token.add(pos, literal, 1.0);
    std::vector<double> fast;
    std::vector<double> slow;
    core::hmm::detail::CalculatePermutation(&indexed).token_emissions(token, fast);
    core::hmm::detail::CalculatePermutation(&plain).token_emissions(token, slow);
    ASSERT_EQ(fast.size(), poses.size()) << literal;
    for (std::size_t i = 0; i < poses.size(); ++i) {
      // Bit for bit: the tagger's ties must fall as before.
      EXPECT_EQ(fast[i], slow[i]) << literal << " " << poses[i];
    }
  }

  // Load keeps the regular keys in the word rows alone; it must answer alike, first lines
  // winning, the dummy row serving literals with a caret too.
  std::string lines = "dog^^Nn\t0.9\n";
  for (const auto& [key, value] : plain.emission) lines += key + "\t" + std::to_string(value) + "\n";
  const Resource loaded = core::hmm::load(container(
      "log_tables", {{"start-hmm", "Nn\t0.4\nVb\t0.6"}, {"emission-hmm", lines},
                     {"transmission-hmm", "Nn Vb\t0.9"}}));
  EXPECT_EQ(loaded.emission.size(), 5u);  // the keys with a caret in word or POS
  EXPECT_FLOAT_EQ(core::hmm::find_emission(loaded, "dog^^Nn").value_or(-1), 0.9f);
  EXPECT_FLOAT_EQ(core::hmm::find_emission(loaded, "dog^^Vb").value_or(-1), 0.5f);
  EXPECT_FLOAT_EQ(core::hmm::find_emission(loaded, "x^^Nn^^Vb").value_or(-1), 0.2f);
  EXPECT_FALSE(core::hmm::find_emission(loaded, "cat^^Nn").has_value());
  Resource reread = plain;  // every key in the plain table, read from the same lines
  reread.emission.clear();
  core::hmm::detail::load_emission_table(reread.emission,
                                         std::vector<char>(lines.begin(), lines.end()));
  for (const char* literal : literals) {
    Token token(0, 1, literal);
    for (const std::string& pos : poses) token.add(pos, literal, 1.0);
    std::vector<double> fast;
    std::vector<double> slow;
    core::hmm::detail::CalculatePermutation(&loaded).token_emissions(token, fast);
    core::hmm::detail::CalculatePermutation(&reread).token_emissions(token, slow);
    EXPECT_EQ(fast, slow) << literal;
  }

  // A start, a transition and their floors decide a two-token sentence alike.
  const std::vector<std::vector<std::string>> readings = {{"Nn", "Vb"}, {"Vb", "Nn", "Adj"}};
  EXPECT_EQ(Tagged(readings, indexed).run(), Tagged(readings, plain).run());
  EXPECT_EQ(Tagged(readings, indexed).run(), "Nn Vb");
}

}  // namespace
}  // namespace norvik
}  // namespace jov

namespace jov {
namespace norvik {
namespace {

// With fixed tags the start and transition values come from arrays by POS number and the
// dummy row by POS id; they must decide as the plain tables do, also for tags the model lacks
// and when an id in the tables has no number (the tables are then read as maps).
TEST(HmmLogTables, FixedTagsDecideAsThePlainTables) {
  Resource plain;
  plain.emission = {{"run^^V-Inf", 0.25f},     {"run^^Nn-Sg", 0.5f},  {"dummy^^Nn-Sg", 0.125f},
                    {"dummy^^Det-Def", 0.75f}, {"dummy^^Zz", 0.25f}, {"the^^Det-Def", 0.9f}};
  plain.start = {{id("Det-Def"), 0.6f}, {id("Nn-Sg"), 0.3f}};
  plain.transition = {{core::hmm::make_transition_id(id("Det-Def"), id("Nn-Sg")), 0.7f},
                      {core::hmm::make_transition_id(id("Det-Def"), id("V-Inf")), 0.2f},
                      {core::hmm::make_transition_id(id("Nn-Sg"), id("V-Inf")), 0.6f},
                      {core::hmm::make_transition_id(0, id("Nn-Sg")), 0.4f}};
  Resource odd = plain;  // an id without a number: 5 has no category bit
  odd.transition[core::hmm::make_transition_id(5, id("Adj"))] = 0.1f;

  const std::vector<std::vector<std::vector<std::string>>> sentences = {
      {{"Det-Def", "Nn-Sg"}, {"Nn-Sg", "V-Inf"}, {"V-Inf", "Nn-Sg", "Adj"}},
      {{"Adj", "Prep-Std"}, {"Zz", "Nn-Sg"}, {"Det-Def"}},
      {{"Nn-Sg", "Zz"}, {"V-Inf"}, {"Nn-Sg", "Det-Def", "V-Inf"}, {"Adj"}},
  };
  for (Resource* model : {&plain, &odd}) {
    Resource indexed = *model;
    indexed.logs = core::hmm::index_tables(indexed);
    EXPECT_EQ(indexed.logs->dense, model == &plain);
    for (const auto& readings : sentences) {
      EXPECT_EQ(Tagged(readings, indexed).run(), Tagged(readings, *model).run());
    }
    for (const char* literal : {"run", "the", "walk"}) {
      Token token(0, 1, literal);
      for (const char* pos : {"V-Inf", "Nn-Sg", "Det-Def", "Adj", "Zz", ""}) {
        token.add(pos, literal, 1.0);
      }
      std::vector<double> fast;
      std::vector<double> slow;
      core::hmm::detail::CalculatePermutation(&indexed).token_emissions(token, fast);
      core::hmm::detail::CalculatePermutation(model).token_emissions(token, slow);
      EXPECT_EQ(fast, slow) << literal;
    }
  }
  Resource indexed = plain;
  indexed.logs = core::hmm::index_tables(indexed);
  EXPECT_EQ(Tagged(sentences[0], indexed).run(), "Det-Def Nn-Sg V-Inf");
}

}  // namespace
}  // namespace norvik
}  // namespace jov

namespace jov {
namespace norvik {
namespace {

// The word rows of a large model (the word table grows many times): empty, short and long
// words, one too long for a row, words whose lines lie apart in the file and repeated keys. The
// rows must answer every key as the plain table read from the same lines does.
TEST(HmmLogTables, LargeModelAnswersAsThePlainTable) {
  std::vector<std::string> words = {"", "dummy", std::string(18, 'a'), std::string(19, 'b'),
                                    std::string(70000, 'c')};
  for (int i = 0; i < 3000; ++i) words.push_back("w" + std::to_string(i * 7919));
  auto line = [](const std::string& word, const char* pos, std::size_t n) {
    return word + "^^" + pos + "\t" + std::to_string(static_cast<double>(n % 97 + 1) / 128) + "\n";
  };
  std::string grouped;
  for (std::size_t i = 0; i < words.size(); ++i) {
    grouped += line(words[i], "Nn-Sg", i) + line(words[i], "V-Inf", i + 1);
  }
  std::string apart = grouped;  // every third word's lines again, after all the others
  for (std::size_t i = 0; i < words.size(); i += 3) {
    apart += line(words[i], "Zz", i + 2) + line(words[i], "Nn-Sg", i + 3);
  }
  const char* const poses[] = {"Nn-Sg", "V-Inf", "Zz", "Adj"};
  for (const std::string* lines : {&grouped, &apart}) {
    const Resource loaded = core::hmm::load(container(
        "large_rows", {{"start-hmm", "Nn-Sg\t0.5"}, {"emission-hmm", *lines},
                       {"transmission-hmm", "Nn-Sg V-Inf\t0.5"}}));
    Resource plain;
    core::hmm::detail::load_emission_table(plain.emission,
                                           std::vector<char>(lines->begin(), lines->end()));
    for (const std::string& word : words) {
      Token token(0, 1, word);
      for (const char* pos : poses) {
        const std::string key = word + "^^" + pos;
        const auto expected = plain.emission.find(key);
        const std::optional<float> found = core::hmm::find_emission(loaded, key);
        ASSERT_EQ(found.has_value(), expected != plain.emission.end()) << key.substr(0, 40);
        if (found) {
          EXPECT_EQ(*found, expected->second) << key.substr(0, 40);
        }
        token.add(pos, word, 1.0);
      }
      std::vector<double> fast;
      std::vector<double> slow;
      core::hmm::detail::CalculatePermutation(&loaded).token_emissions(token, fast);
      core::hmm::detail::CalculatePermutation(&plain).token_emissions(token, slow);
      EXPECT_EQ(fast, slow) << word.substr(0, 40);
    }
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov

namespace jov {
namespace norvik {
namespace {

// Every emission, row and dummy value of two loads of one model, bit for bit.
void expect_same_rows(const Resource& a, const Resource& b, const std::string& what) {
  ASSERT_NE(a.logs, nullptr) << what;
  ASSERT_NE(b.logs, nullptr) << what;
  const core::hmm::LogTables& x = *a.logs;
  const core::hmm::LogTables& y = *b.logs;
  EXPECT_EQ(a.emission, b.emission) << what;
  ASSERT_EQ(x.emissions.size(), y.emissions.size()) << what;
  for (const core::hmm::LogTables::WordSlot& slot : x.word_slots) {
    if (slot.count == 0) continue;
    uint32_t offset = 0;
    std::memcpy(&offset, slot.text, sizeof offset);
    const std::string word = slot.length <= core::hmm::LogTables::kInlineWord
                                 ? std::string(slot.text, slot.length)
                                 : x.long_words.substr(offset, slot.length);
    const core::hmm::LogTables::Row row = x.row(word);
    const core::hmm::LogTables::Row other = y.row(word);
    ASSERT_EQ(row.size(), other.size()) << what << " " << word.substr(0, 40);
    for (std::size_t i = 0; i < row.size(); ++i) {
      const auto& e = row.begin()[i];
      const auto& f = other.begin()[i];
      EXPECT_EQ(e.pos, f.pos) << what << " " << word.substr(0, 40);
      EXPECT_EQ(e.pos_id, f.pos_id) << what;
      EXPECT_EQ(e.probability, f.probability) << what;
      EXPECT_EQ(e.log, f.log) << what;
    }
  }
  EXPECT_EQ(x.dummy, y.dummy) << what;
  EXPECT_EQ(x.dummy_by_key, y.dummy_by_key) << what;
  EXPECT_EQ(x.has_dummy, y.has_dummy) << what;
  EXPECT_EQ(x.dense_transition, y.dense_transition) << what;
}

std::vector<std::pair<std::string, std::string>> model_rows(const std::string& emissions) {
  return {{"start-hmm", "Nn\t0.5\nVb\t0.25"}, {"emission-hmm", emissions},
          {"transmission-hmm", "Nn Vb\t0.5\nVb Nn\t0.125"}};
}

// The rows stored in a container load as the text they were made from: every row in order,
// the keys with carets, the dummy row; and a load takes them, not the text, while the text is
// the one they were made from.
TEST(HmmRows, StoredRowsLoadAsTheirText) {
  std::mt19937 random(31);
  for (int round = 0; round < 4; ++round) {
    const std::string lines = generated_emission_lines(random, round);
    const std::string path = container("rows", model_rows(lines));
    const Resource from_text = core::hmm::load(path);
    core::hmm::store_rows(path);
    {
      auto db = tlex::serialization::open_shared_db_read(path);
      EXPECT_TRUE(tlex::serialization::has_binary_data(db.get(), core::hmm::kRowsUri));
    }
    const Resource from_rows = core::hmm::load(path);
    expect_same_rows(from_text, from_rows, "round " + std::to_string(round));
    core::hmm::store_rows(path);  // again over its own entry
    expect_same_rows(from_text, core::hmm::load(path), "again " + std::to_string(round));
  }

  // Rows made from one text but stamped with another's digest are what a load of the other
  // gives: the rows entry, not the text, is read.
  const std::string text = "dog^^Nn\t0.5\ncat^^Vb\t0.25\n";
  const Resource other = core::hmm::load(container("rows_other", model_rows("ant^^Nn\t0.75\n")));
  const std::string rows = core::hmm::detail::encode_rows(
      other, text.size(), core::hmm::detail::text_digest(text.data(), text.size()));
  auto table = model_rows(text);
  table.emplace_back(core::hmm::kRowsUri, rows);
  const Resource loaded = core::hmm::load(container("rows_stamped", table));
  EXPECT_FLOAT_EQ(core::hmm::find_emission(loaded, "ant^^Nn").value_or(-1), 0.75f);
  EXPECT_FALSE(core::hmm::find_emission(loaded, "dog^^Nn").has_value());
}

// Rows made from an older text, or damaged, are passed over: the text is read.
TEST(HmmRows, StaleOrDamagedRowsReadTheText) {
  const std::string path = container("rows_stale", model_rows("dog^^Nn\t0.5\ndummy^^Vb\t0.1\n"));
  core::hmm::store_rows(path);
  {
    auto db = tlex::serialization::open_file(path);
    const std::string changed = "dog^^Nn\t0.25\ncat^^Nn\t0.5\n";
    tlex::serialization::store_binary_data(db.get(), "emission-hmm", "", changed.data(),
                                           changed.size());
  }
  const Resource stale = core::hmm::load(path);
  EXPECT_FLOAT_EQ(core::hmm::find_emission(stale, "dog^^Nn").value_or(-1), 0.25f);
  EXPECT_FLOAT_EQ(core::hmm::find_emission(stale, "cat^^Nn").value_or(-1), 0.5f);
  EXPECT_TRUE(stale.logs->dummy.empty());

  std::mt19937 random(37);
  const std::string text = generated_emission_lines(random, 0, 40);
  const Resource model = core::hmm::load(container("rows_small", model_rows(text)));
  const uint64_t size = text.size();
  const uint64_t digest = core::hmm::detail::text_digest(text.data(), text.size());
  const std::string rows = core::hmm::detail::encode_rows(model, size, digest);
  auto decodes = [&](const std::string& bytes) {
    core::hmm::LogTables logs;
    std::unordered_map<std::string, float> plain;
    return core::hmm::detail::decode_rows(bytes, size, digest, logs, plain);
  };
  ASSERT_TRUE(decodes(rows));
  EXPECT_FALSE(decodes(rows + '\0'));
  for (std::size_t n = 0; n < rows.size(); ++n) {
    ASSERT_FALSE(decodes(rows.substr(0, n))) << n;
    std::string flipped = rows;
    flipped[n] = static_cast<char>(flipped[n] ^ 0x10);
    ASSERT_FALSE(decodes(flipped)) << n;
  }
  // Another text of the same size is no match either.
  std::string same_size = text;
  same_size[0] = same_size[0] == 'a' ? 'b' : 'a';
  core::hmm::LogTables logs;
  std::unordered_map<std::string, float> plain;
  EXPECT_FALSE(core::hmm::detail::decode_rows(
      rows, size, core::hmm::detail::text_digest(same_size.data(), same_size.size()), logs, plain));
  // A damaged entry in a container: the text's rows.
  auto table = model_rows(text);
  table.emplace_back(core::hmm::kRowsUri, rows.substr(0, rows.size() / 2));
  expect_same_rows(model, core::hmm::load(container("rows_damaged", table)), "damaged");
}

// The rows' body read with its digest made to match, after each byte is changed: a crafted
// entry is refused or read, never read out of bounds (the sanitizer trees check that).
TEST(HmmRows, CraftedBodiesAreReadWithinBounds) {
  std::mt19937 random(41);
  const std::string text = generated_emission_lines(random, 1, 30);
  const Resource model = core::hmm::load(container("rows_crafted", model_rows(text)));
  const uint64_t digest = core::hmm::detail::text_digest(text.data(), text.size());
  const std::string rows = core::hmm::detail::encode_rows(model, text.size(), digest);
  constexpr std::size_t kHeader = 12 + 4 + 4 + 8 + 8 + 8;  // the body digest ends the header
  ASSERT_GT(rows.size(), kHeader);
  auto stamped = [&](std::string bytes) {
    const uint64_t body = core::hmm::detail::text_digest(bytes.data() + kHeader,
                                                         bytes.size() - kHeader);
    std::memcpy(&bytes[kHeader - 8], &body, sizeof body);
    return bytes;
  };
  auto decodes = [&](const std::string& bytes) {
    core::hmm::LogTables logs;
    std::unordered_map<std::string, float> plain;
    return core::hmm::detail::decode_rows(bytes, text.size(), digest, logs, plain);
  };
  ASSERT_TRUE(decodes(stamped(rows)));
  std::size_t refused = 0;
  for (std::size_t n = kHeader; n < rows.size(); ++n) {
    EXPECT_FALSE(decodes(stamped(rows.substr(0, n)))) << n;
    for (const unsigned char change : {0x01, 0x80, 0xFF}) {
      std::string bytes = rows;
      bytes[n] = static_cast<char>(bytes[n] ^ change);
      refused += decodes(stamped(bytes)) ? 0 : 1;
    }
  }
  EXPECT_GT(refused, 0u);
}

// store_rows needs a container with an emission text.
TEST(HmmRows, StoreNeedsAModel) {
  const fs::path garbage = fs::path(NORVIK_TEST_TMP_DIR) / "rows_garbage.hmm";
  std::ofstream(garbage) << "this is not a container";
  EXPECT_THROW(core::hmm::store_rows(garbage.string()), jov::Exception);
  const std::string empty = container("rows_empty", {{"start-hmm", "Nn\t1"}});
  EXPECT_THROW(core::hmm::store_rows(empty), jov::Exception);
  EXPECT_THROW(core::hmm::store_rows((fs::path(NORVIK_TEST_TMP_DIR) / "rows_none.hmm").string()),
               jov::Exception);
  EXPECT_FALSE(fs::exists(fs::path(NORVIK_TEST_TMP_DIR) / "rows_none.hmm"));
}

}  // namespace
}  // namespace norvik
}  // namespace jov
