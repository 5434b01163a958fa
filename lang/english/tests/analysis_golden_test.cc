// The English pack's whole analysis of large texts (sentences, tokens, flags, ids, readings)
// against the checksums of its dump kept in data/analysis.golden: speed work on the
// tokenizer, splitter, lookups and tagger must leave every byte of the result as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "english_pack.h"

namespace jov {
namespace norvik {
namespace english {
namespace {

const char* const kGolden = NORVIK_TEST_DATA_DIR "/analysis.golden";

// FNV-1a over bytes: a checksum that stays the same across builds and machines.
class Checksum {
 public:
  void add(const std::string& bytes) {
    for (unsigned char c : bytes) {
      value_ ^= c;
      value_ *= 0x100000001b3ULL;
    }
  }
  std::string hex() const {
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(value_));
    return out;
  }

 private:
  uint64_t value_ = 0xcbf29ce484222325ULL;
};

std::string number(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%.17g", v);
  return out;
}

void dump_reading(std::ostream& out, const MorphData& r, int depth) {
  out << std::string(2 * depth, ' ') << r.pos << '\t' << r.stem << '\t' << number(r.weight)
      << '\t' << r.pos_id;
  for (const std::string& m : r.morpho_syntax) out << '\t' << m;
  out << '\n';
  for (const MorphData& c : r.components) dump_reading(out, c, depth + 1);
}

// One line per sentence and per annotation in it, the readings indented below their token.
std::string dump(const std::vector<Sentence*>& sentences, long& tokens) {
  std::ostringstream out;
  for (const Sentence* s : sentences) {
    out << "S " << s->begin << ' ' << s->end << ' ' << s->tokenizer_flags.to_ullong();
    for (uint32_t b : s->encoded_bits) out << ' ' << b;
    out << '\n';
    for (const Annotation* a : s->collection) {
      out << a->kind << ' ' << a->begin << ' ' << a->end;
      if (a->kind == Annotation::kToken) {
        ++tokens;
        const auto* t = static_cast<const Token*>(a);
        out << '\t' << t->literal << '\t' << t->token_flags.to_ullong();
        for (uint32_t id : t->ids) out << ' ' << id;
        for (const std::string& p : t->properties) out << "\t" << p;
        out << '\n';
        for (const MorphData& r : t->readings) dump_reading(out, r, 1);
      } else {
        out << '\n';
      }
    }
  }
  return out.str();
}

std::map<std::string, std::string> read_golden() {
  std::map<std::string, std::string> lines;
  std::ifstream in(kGolden);
  std::string name, rest;
  while (in >> name && std::getline(in, rest)) lines[name] = rest.substr(rest.find_first_not_of(' '));
  return lines;
}

struct Text {
  const char* name;
  std::string (*read)();
};

std::string committed_texts() {
  std::string out;
  for (const char* path : {NORVIK_PROJECT_SOURCE_DIR "/lang/english/sample.txt",
                           NORVIK_TEST_DATA_DIR "/sample_paragraph.txt"}) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    out += content.str();
    out += '\n';
  }
  return out;
}

const Text kTexts[] = {
    {"fortunes", [] { return read_fortunes(); }},
    {"committed", committed_texts},
};

class AnalysisGolden : public ::testing::TestWithParam<Text> {};

// Set NORVIK_UPDATE_GOLDEN=1 to write the file anew, only when the pack's data or the
// analysis changed on purpose.
TEST_P(AnalysisGolden, DumpIsUnchanged) {
  if (!fs::is_directory(NORVIK_ENGLISH_PACK_DIR)) GTEST_SKIP() << "no English pack built";
  const Text& text = GetParam();
  std::string input = text.read();
  if (input.empty()) GTEST_SKIP() << "the " << text.name << " texts are not installed";
  Checksum source;
  source.add(input);

  PackDocument doc(load_pack(NORVIK_ENGLISH_PACK_DIR));
  long tokens = 0;
  const std::string out = dump(doc.analyse_text(input), tokens);
  Checksum result;
  result.add(out);
  result.add(input);  // the splitter may rewrite hyphenated line breaks
  const std::string line = source.hex() + ' ' + std::to_string(tokens) + ' ' + result.hex();

  const char* update = std::getenv("NORVIK_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::map<std::string, std::string> lines = read_golden();
    lines[text.name] = line;
    std::ofstream file(kGolden, std::ios::trunc);
    for (const auto& [name, value] : lines) file << name << ' ' << value << '\n';
    return;
  }
  const std::map<std::string, std::string> lines = read_golden();
  const auto found = lines.find(text.name);
  ASSERT_NE(found, lines.end()) << "no line for " << text.name << " in " << kGolden;
  // Another text (a newer package of it) has no golden to compare with.
  if (found->second.substr(0, 16) != source.hex()) {
    GTEST_SKIP() << "the installed " << text.name << " texts differ from those of " << kGolden;
  }
  if (found->second != line) {
    const std::string saved = std::string(NORVIK_TEST_TMP_DIR) + "/" + text.name + ".analysis";
    std::ofstream(saved, std::ios::binary) << out;
    FAIL() << "the analysis of " << text.name << " changed: " << line << " against "
           << found->second << " (source, tokens, dump); the dump is in " << saved;
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, AnalysisGolden, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

class SentenceBatches : public ::testing::TestWithParam<Text> {};

// The analysis looks up, repairs and tags a batch of sentences before the next batch is looked
// up; the same steps run over the whole document one after the other must give every byte the
// same (the fortunes run to many batches).
TEST_P(SentenceBatches, GiveWhatTheStepsOverTheWholeDocumentGive) {
  if (!fs::is_directory(NORVIK_ENGLISH_PACK_DIR)) GTEST_SKIP() << "no English pack built";
  const Text& text = GetParam();
  std::string input = text.read();
  if (input.empty()) GTEST_SKIP() << "the " << text.name << " texts are not installed";
  std::string copy = input;

  PackDocument doc(load_pack(NORVIK_ENGLISH_PACK_DIR));
  long tokens = 0;
  const std::string each = dump(doc.analyse_text(input), tokens);

  PackDocument whole(load_pack(NORVIK_ENGLISH_PACK_DIR));
  Blackboard& bb = whole.bb;
  whole.split(copy);
  add_dictionary_lookup_information(bb);
  fix_sentences(&bb);
  auto_disambiguate(bb);
  disambiguate(bb);
  core::hmm::execute(bb);
  long whole_tokens = 0;
  const std::string steps = dump(whole.sentences_from(0), whole_tokens);

  EXPECT_GT(tokens, 0);
  EXPECT_EQ(tokens, whole_tokens);
  // Not EXPECT_EQ: the dumps run to megabytes.
  EXPECT_TRUE(each == steps) << "the first difference at byte "
                             << std::mismatch(each.begin(), each.end(), steps.begin(),
                                              steps.end()).first - each.begin();
}

INSTANTIATE_TEST_SUITE_P(Texts, SentenceBatches, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace english
}  // namespace norvik
}  // namespace jov
