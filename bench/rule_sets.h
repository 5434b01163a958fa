// The rule benchmarks' shared parts: English text analysed with the pack, rules generated from
// its sentences (one to four words; one in five of three words or more has an any-token in the
// middle, one in seven tests a property of its last token), written to a domain file by the test
// fixture writer with an encoder built as the domain build builds it, and an executor that
// counts the driver's passes and the candidates it runs.
#pragma once

#include <fst/vector-fst.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/build/result_store.h"
#include "core-tlex/builder.h"
#include "core-tlex/transducer_store.h"
#include "lang/english/tests/english_pack.h"
#include "runtime/engine/domain/facade.h"
#include "runtime/rules/candidate_execution.h"
#include "runtime/rules/rule_facade.h"
#include "runtime/rules/tests/dom_fixture.h"
#include "runtime/rules/token_encoder.h"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using jov::norvik::Annotation;
using jov::norvik::Sentence;
using jov::norvik::Token;
using jov::norvik::english::PackDocument;

constexpr std::uint32_t kToken = 0x10000000u;
constexpr std::uint32_t kCaptureBegin = 0x60000000u;
constexpr std::uint32_t kCaptureEnd = 0x70000000u;
constexpr std::uint32_t kAnyToken = 0x90000000u;
constexpr std::uint32_t kProperty = 0xA0000000u;
constexpr unsigned kConcepts = 50;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The fortune texts in name order (pictures left out), else the licence texts repeated, cut
// at a line end after `bytes`.
inline std::string corpus(std::size_t bytes) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/share/games/fortunes", error)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".u8" && name != "art.u8" && name != "ascii-art.u8") {
      files.push_back(entry.path());
    }
  }
  if (files.empty()) {
    for (const auto& entry : fs::directory_iterator("/usr/share/common-licenses", error)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::string text;
  while (!files.empty() && text.size() < bytes) {
    for (const fs::path& p : files) {
      text += read_file(p);
      text += '\n';
      if (text.size() >= bytes) break;
    }
  }
  const std::size_t cut = text.find('\n', std::min(bytes, text.size()));
  if (cut != std::string::npos) text.resize(cut + 1);
  return text;
}

inline std::shared_ptr<jov::norvik::LanguageModule> pack() {
  const char* env = std::getenv("NORVIK_ENGLISH_PACK");
  const fs::path folder = env && *env ? env : NORVIK_ENGLISH_PACK_DIR;
  if (!fs::is_directory(folder)) {
    std::fprintf(stderr, "no English pack in %s (set NORVIK_ENGLISH_PACK)\n", folder.c_str());
    std::exit(1);
  }
  return jov::norvik::english::load_pack(folder);
}

// The text analysed with the pack; the document keeps pointers into `text`.
struct Analysed {
  Analysed(const std::shared_ptr<jov::norvik::LanguageModule>& module, std::string source)
      : text(std::move(source)), doc(std::make_unique<PackDocument>(module)) {
    sentences = doc->analyse_text(text);
  }
  std::string text;
  std::unique_ptr<PackDocument> doc;
  std::vector<Sentence*> sentences;
};

inline std::vector<const Token*> tokens_of(const Sentence* s) {
  std::vector<const Token*> tokens;
  for (const Annotation* a : s->collection) {
    if (a->kind == Annotation::kToken) tokens.push_back(static_cast<const Token*>(a));
  }
  return tokens;
}

inline bool plain_word(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// One generated rule: words ("" for the any-token) and the property its last word must have.
struct Rule {
  std::vector<std::string> words;
  std::string property;
};

inline std::vector<Rule> generate(std::size_t count, const std::vector<Sentence*>& sentences) {
  std::mt19937 random(static_cast<unsigned>(count) * 7919u + 1u);
  std::vector<Rule> rules;
  while (rules.size() < count) {
    const std::vector<const Token*> tokens = tokens_of(sentences[random() % sentences.size()]);
    if (tokens.empty()) continue;
    const std::size_t length = 1 + random() % 4;
    const std::size_t first = random() % tokens.size();
    if (first + length > tokens.size()) continue;
    Rule rule;
    bool usable = true;
    for (std::size_t i = first; i < first + length && usable; ++i) {
      usable = plain_word(tokens[i]->literal);
      rule.words.push_back(tokens[i]->literal);
    }
    if (!usable) continue;
    const std::size_t n = rules.size();
    if (n % 5 == 1 && length >= 3) rule.words[1].clear();
    const Token* last = tokens[first + length - 1];
    if (n % 7 == 3 && !last->properties.empty()) rule.property = *last->properties.begin();
    rules.push_back(std::move(rule));
  }
  return rules;
}

// The rules in a domain file, loaded as one grammar collection, with the word ids.
struct Domain {
  std::shared_ptr<jov::norvik::DomainFacade> facade;
  std::unique_ptr<jov::norvik::RuleCollection> collection;
  std::map<std::string, unsigned> word_ids;
};

inline fst::StdVectorFst rule_network(const Rule& rule, const std::map<std::string, unsigned>& ids,
                               std::uint32_t capture) {
  std::vector<std::uint32_t> labels{kCaptureBegin | capture};
  for (const std::string& word : rule.words) {
    labels.push_back(word.empty() ? kAnyToken : kToken | ids.at(word));
  }
  fst::SymbolTable strings;
  strings.AddSymbol("<eps>");
  if (!rule.property.empty()) {
    labels.push_back(kProperty | static_cast<std::uint32_t>(strings.AddSymbol(
                                     "0xa0000000+" + rule.property)));
  }
  labels.push_back(kCaptureEnd | capture);
  fst::StdVectorFst network = jov::norvik::testing::make_chain(labels);
  network.SetInputSymbols(&strings);
  network.SetOutputSymbols(&strings);
  return network;
}

// The words' literal paths in one encoder, as the domain build adds them (each path minimal and
// without symbol tables of its own).
inline std::shared_ptr<fst::StdVectorFst> encoder(const std::map<std::string, unsigned>& ids) {
  auto builder = std::make_shared<jov::tlex::Builder>();
  // Each path waits for a union, as the domain build unites them: in batches that grow with
  // the union made so far.
  std::size_t pending = 0;
  std::size_t united = 0;
  for (const auto& [word, id] : ids) {
    jov::compiler::ast::node::RuleToken token;
    token.literal = word;
    jov::compiler::push_token_path(builder, token, id);
    if (++pending >= std::max<std::size_t>(64, united / 4)) {
      builder->applyUnion(0);
      united += pending;
      pending = 0;
    }
  }
  if (pending > 0) builder->applyUnion(0);
  return std::make_shared<fst::StdVectorFst>(*builder->build(true));
}

// `attributes` is every rule's attribute text ("rt=2" for chain rules the forward matcher may take).
inline Domain make_domain(const std::vector<Rule>& rules, const fs::path& path,
                          const std::string& attributes = "") {
  Domain domain;
  for (const Rule& rule : rules) {
    for (const std::string& word : rule.words) {
      if (!word.empty()) domain.word_ids.emplace(word, domain.word_ids.size() + 1);
    }
  }
  std::vector<std::string> ids;
  {
    jov::norvik::testing::DomWriter writer(path);
    for (std::size_t n = 0; n < rules.size(); ++n) {
      std::vector<std::uint32_t> required;
      for (const std::string& word : rules[n].words) {
        if (!word.empty()) required.push_back(kToken | domain.word_ids.at(word));
      }
      const std::string top = std::to_string(required.front());
      std::sort(required.begin(), required.end());
      required.erase(std::unique(required.begin(), required.end()), required.end());
      ids.push_back(jov::norvik::testing::rule_id("grammar", "r" + std::to_string(n)));
      const auto capture = static_cast<std::uint32_t>(1 + n % kConcepts);
      writer.rule(ids.back(), attributes, rule_network(rules[n], domain.word_ids, capture),
                  jov::norvik::testing::make_chain(required), "{\"tlb\":[" + top + "]}");
    }
    writer.commit();
  }
  auto db = jov::tlex::serialization::open_file(path);
  domain.facade = std::make_shared<jov::norvik::DomainFacade>("bench");
  domain.facade->sqlite_filename = path.string();
  for (unsigned c = 1; c <= kConcepts; ++c) {
    domain.facade->concept_names[c] = "R" + std::to_string(c);
    domain.facade->concept_ids["R" + std::to_string(c)] = c;
  }
  domain.facade->token_encoder = std::make_unique<jov::norvik::EncoderFacade>(db, "token_encoder");
  domain.facade->token_encoder->fst = encoder(domain.word_ids);
  domain.facade->token_encoder_tables =
      jov::norvik::make_encoder_tables(*domain.facade->token_encoder->fst);
  domain.collection = std::make_unique<jov::norvik::RuleCollection>("grammar", "g");
  for (const std::string& id : ids) {
    domain.collection->rules.push_back(jov::norvik::make_rule(db, id, attributes));
  }
  domain.collection->index_rules();  // as the domain load does
  return domain;
}

inline std::size_t concepts_in(const std::vector<Sentence*>& sentences) {
  std::size_t count = 0;
  for (const Sentence* s : sentences) {
    for (const Annotation* a : s->collection) count += a->kind == Annotation::kConcept ? 1 : 0;
  }
  return count;
}

// The executor of the driver, counting its calls (passes) and the candidates it runs.
class CountingExecutor : public jov::norvik::IExecuteCandidates {
 public:
  explicit CountingExecutor(jov::norvik::IExecuteCandidates& inner) : inner_(inner) {}
  void operator()(jov::norvik::RuleCandidateCollectionBase& candidates,
                  const jov::norvik::AnnotationCollection& annotations) override {
    ++passes;
    this->candidates += candidates.candidates.size();
    inner_(candidates, annotations);
  }
  std::size_t passes = 0;
  std::size_t candidates = 0;

 private:
  jov::norvik::IExecuteCandidates& inner_;
};

}  // namespace bench
