// The built English pack loaded for tests and measurements, and a document analysed with it:
// one sentence per call tokenised, looked up in the main chain (the guess chain for tokens
// left without readings) and tagged with the pack's HMM; or a whole text run through the
// analysis steps of the runtime: sentence splitter (tokenising), morphology pass, sentence
// repair, tagger.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/document/blackboard.h"
#include "runtime/document/tests/fake_engine.h"
#include "runtime/document/token_readings.h"
#include "runtime/engine/analyzer.h"
#include "runtime/language/core/hmm_resource.h"
#include "runtime/language/core/language_files.h"
#include "runtime/language/core/morph_chain.h"
#include "runtime/language/core/tests/language_test_engine.h"
#include "runtime/language/hmm_tagger.h"
#include "runtime/language/pos_disambiguation.h"
#include "runtime/language/morphology_pass.h"
#include "runtime/language/sentence_repair.h"
#include "runtime/language/sentence_splitter.h"
#include "runtime/language/tokenizer.h"
#include "util/exception.h"

namespace jov {
namespace norvik {
namespace english {

namespace fs = std::filesystem;

// The language module of the pack in `folder`, with its HMM model. Throws jov::Exception when
// the description or a file it names is missing or broken.
inline std::shared_ptr<LanguageModule> load_pack(const fs::path& folder) {
  static testing::TestLanguageEngine* engine = nullptr;  // keeps the transducer cache alive
  if (engine == nullptr) engine = new testing::TestLanguageEngine({folder});
  engine->token_map = init_token_map();
  std::shared_ptr<LanguageModule> module = engine->get_language_module("english");
  const std::string hmm = module->data->get_config_option("hmm");
  const fs::path model = core::generate_filename(hmm, {folder});
  if (hmm.empty() || model.empty()) {
    std::ostringstream message;
    message << "The English pack in " << folder << " has no model file";
    throw jov::Exception(message);
  }
  // The language loader reads the model the description names; read it here only when it
  // did not.
  if (!core::hmm::has_model(module->data->hmm)) module->data->hmm = core::hmm::load(model.string());
  return module;
}

// The fortune files of `folder` in UTF-8, pictures left out, concatenated in name order, each
// followed by a line end; empty when none is installed.
inline std::string read_fortunes(const fs::path& folder = "/usr/share/games/fortunes") {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const fs::path& p = entry.path();
    const std::string name = p.filename().string();
    if (p.extension() == ".u8" && name != "art.u8" && name != "ascii-art.u8") files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  std::string out;
  for (const fs::path& p : files) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    out += content.str();
    out += '\n';
  }
  return out;
}

// The postagger's step over one sentence, as the analysis driver runs it before the HMM:
// a token of two readings or more keeps its best-scoring ones.
inline void disambiguate_sentence(disambiguation::Engine& engine, Sentence& sentence) {
  engine.reset(&sentence.collection);
  for (AnnotationIterator at = sentence.collection.begin(); at != sentence.collection.end();
       ++at) {
    if (at->kind != Annotation::kToken || static_cast<Token*>(*at)->readings.size() < 2) continue;
    engine(at);
    engine.remove_irrelevant(at);
  }
}

// One document of the pack's language. Sentences are added one at a time; not thread-safe.
class PackDocument {
 public:
  explicit PackDocument(const std::shared_ptr<LanguageModule>& module)
      : engine_(std::make_shared<testing::FakeEngine>()),
        bb(testing::analyzer(engine_, module), testing::options("{}")) {
    bb.set_languge_module(module);
    text_.reserve(1 << 20);
  }

  enum class Stage { kSplit, kMorphology, kTagging };

  // Splits `text` into tokenised sentences, then runs the steps up to `last` over each.
  // `text` must outlive the document and be its only text (offsets count from its start);
  // the splitter may rewrite hyphenated line breaks in it. Returns the new sentences.
  std::vector<Sentence*> analyse_text(std::string& text, Stage last = Stage::kTagging) {
    const std::size_t before = bb.sentences.size();
    Annotation* first = split(text);
    // As the analysis driver does: lookups, then the repair the readings call for, then the
    // taggers, a sentence at a time.
    if (last >= Stage::kMorphology) analyse_sentences(bb, first, last >= Stage::kTagging);
    return sentences_from(before);
  }

  // analyse_text's first step: splits `text` (the same demands) into tokenised sentences.
  // Returns the first annotation it added to the document (null when none).
  Annotation* split(std::string& text) {
    std::string sentyziser_value = bb.language_module->data->get_config_option(sentyziser);
    if (sentyziser_value.empty()) sentyziser_value = "3";
    Annotation* old_last = bb.document->last();
    split_sentences(bb, text.data(), text.size(), sentyziser_value, true);
    return old_last != nullptr ? old_last->next : bb.document->first();
  }

  // The sentences of the sentence table from entry `first` on.
  std::vector<Sentence*> sentences_from(std::size_t first) const {
    std::vector<Sentence*> made;
    if (first < bb.sentences.size()) made.reserve(bb.sentences.size() - first);
    for (std::size_t i = first; i < bb.sentences.size(); ++i) {
      made.push_back(bb.sentences[i].second.sentence);
    }
    return made;
  }

  // Tokenises `sentence` as a sentence of its own and gives its tokens their readings.
  // Returns the new sentence's tokens (owned by the document).
  std::vector<Token*> add(const std::string& sentence, bool tag = true) {
    const std::size_t begin = text_.size();
    text_ += sentence;
    text_ += ' ';
    auto* s = new Sentence(static_cast<int32_t>(begin), static_cast<int32_t>(begin + sentence.size()));
    bb.document->push_back(s);
    std::vector<Token*> tokens;
    tokenize(bb, sentence.data(), sentence.data() + sentence.size());
    for (Annotation* a : s->collection) {
      if (a->kind != Annotation::kToken) continue;
      auto* token = static_cast<Token*>(a);
      tokens.push_back(token);
      if (token->token_flags.test(token_flag::readings_final)) continue;
      const std::vector<std::string> found = bb.morph_data->lookup(token->literal);
      if (!found.empty()) {
        append_tlex_results_token_obj(token, found);
      } else if (token->readings.empty()) {
        append_tlex_results_token_obj(token, bb.morph_data->guess(token->literal));
      }
    }
    if (tag) {
      disambiguate(*s);
      core::hmm::sentence(bb, *s);
    }
    return tokens;
  }

 private:
  // The postagger's step; nothing without a postagger. One engine serves the document, as
  // the analysis driver keeps one per run.
  void disambiguate(Sentence& sentence) {
    if (!bb.morph_data || !bb.morph_data->postagger) return;
    if (!postagger_) postagger_ = std::make_unique<disambiguation::Engine>(*bb.morph_data);
    disambiguate_sentence(*postagger_, sentence);
  }

  std::shared_ptr<testing::FakeEngine> engine_;
  std::string text_;
  std::unique_ptr<disambiguation::Engine> postagger_;

 public:
  Blackboard bb;
};

}  // namespace english
}  // namespace norvik
}  // namespace jov
