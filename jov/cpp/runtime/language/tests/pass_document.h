// A blackboard for the morphology pass and the repairs: sentences built on it
// directly, with the shape the tokenizer leaves, and lookup chains over answer
// tables that count the questions.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/document/blackboard.h"
#include "runtime/document/tests/fake_engine.h"
#include "runtime/document/token_tests.h"
#include "runtime/language/core/lookup_proxy.h"

namespace jov {
namespace norvik {
namespace testing {

using Answers = std::map<std::string, std::vector<std::string>>;

// A lexicon lookup answering from a table; counts every question.
class TableLookup : public jov::tlex::LookupInterface {
 public:
  explicit TableLookup(Answers answers) : answers_(std::move(answers)) {}
  int type() const override { return jov::tlex::kLookupPlain; }
  std::vector<std::string> up(const std::string& word) override {
    ++questions;
    auto found = answers_.find(word);
    return found == answers_.end() ? std::vector<std::string>() : found->second;
  }
  int questions = 0;

 private:
  Answers answers_;
};

struct PassDocument {
  explicit PassDocument(const char* call_options = "{}", const char* analyzer_options = "{}")
      : engine(std::make_shared<FakeEngine>()),
        module(testing::module("english")),
        bb(analyzer(engine, module, analyzer_options), options(call_options)) {
    bb.language_module = module;
    bb.language = "english";
    bb.morph_data = std::make_shared<core::MorphData>();
  }

  // A chain link over the table, bound to the document's lookup cache.
  std::shared_ptr<core::ILookup> link(Answers answers) {
    auto table = std::make_shared<TableLookup>(std::move(answers));
    tables.push_back(table);
    return std::make_shared<core::LookupProxy>(table, bb.lookup_cache.get());
  }
  int questions() const {
    int n = 0;
    for (const auto& t : tables) n += t->questions;
    return n;
  }

  // Appends a sentence. Tokens are separated by blanks (kept in the text) or by
  // '|' (adjacent tokens, nothing in the text). Every token gets its shape
  // properties, as from the tokenizer.
  Sentence* add(const std::string& spec) {
    if (!text.empty()) text += ' ';
    const int32_t begin = static_cast<int32_t>(text.size());
    std::vector<std::pair<int32_t, std::string>> words;
    std::string word;
    const auto flush = [&] {
      if (word.empty()) return;
      words.emplace_back(static_cast<int32_t>(text.size() - word.size()), word);
      word.clear();
    };
    for (char c : spec) {
      if (c == '|' || c == ' ') {
        flush();
        if (c == ' ') text += ' ';
        continue;
      }
      word += c;
      text += c;
    }
    flush();
    const int32_t end = static_cast<int32_t>(text.size());
    auto* sentence = new Sentence(begin, end);
    bb.document->push_back(sentence);
    auto* own = new Concept(begin, end, "Sentence", Attributes());
    sentence->collection.push_back(own);
    for (const auto& [at, literal] : words) {
      auto* t = new Token(at, at + static_cast<int32_t>(literal.size()), literal);
      add_properties(t);
      sentence->collection.push_back(t);
      tokens.push_back(t);
    }
    auto* marker = new EndAnnotation(end);
    marker->add(own);
    own->end_annotation = marker;
    sentence->collection.push_back(marker);
    sentence->collection.push_back(new EndOfStream(end));
    bb.sentences.emplace_back(static_cast<uint32_t>(begin), SentenceInfo(sentence));
    bb.input_text = text.c_str();
    bb.input_length = text.size();
    return sentence;
  }

  // The first token with the literal.
  Token* token(const std::string& literal) const {
    for (Token* t : tokens) {
      if (t->literal == literal) return t;
    }
    ADD_FAILURE() << "no token " << literal;
    return nullptr;
  }

  std::shared_ptr<FakeEngine> engine;
  std::shared_ptr<LanguageModule> module;
  Blackboard bb;
  std::string text;
  std::vector<Token*> tokens;  // as made; tokens deleted by a repair stay listed
  std::vector<std::shared_ptr<TableLookup>> tables;
};

// A punctuation reading as the tokenizer gives it, with its flag.
inline Token* punct(Token* token, const char* pos) {
  token->add(pos, token->literal, 1.0);
  token->token_flags.set(token_flag::punctuation);
  return token;
}

// "literal begin-end", then " +POS/stem/weight[/attr,attr]" per reading, "
// .property" per property and the flag word in hex when not 0; the sentence's
// tokens joined by " | ".
inline std::string dump(const AnnotationCollection& collection) {
  std::ostringstream out;
  for (Annotation* a = collection.first(); a != nullptr; a = a->next) {
    if (a->kind != Annotation::kToken) continue;
    auto* t = static_cast<Token*>(a);
    if (out.tellp() > 0) out << " | ";
    out << t->literal << ' ' << t->begin << '-' << t->end;
    for (const MorphData& m : t->readings) {
      out << " +" << m.pos << '/' << m.stem << '/' << m.weight;
      for (size_t i = 0; i < m.morpho_syntax.size(); ++i) {
        out << (i == 0 ? '/' : ',') << m.morpho_syntax[i];
      }
    }
    for (const std::string& p : t->properties) out << " ." << p;
    if (t->token_flags.any()) out << " 0x" << std::hex << t->token_flags.to_ullong() << std::dec;
  }
  return out.str();
}

// The sentences of the document as "begin-end: words", one per line.
inline std::string sentences(const Blackboard& bb) {
  std::ostringstream out;
  for (Annotation* a = bb.document->first(); a != nullptr; a = a->next) {
    if (a->kind != Annotation::kSentence) continue;
    out << a->begin << '-' << a->end << ':';
    for (Annotation* b : static_cast<Sentence*>(a)->collection) {
      if (b->kind == Annotation::kToken) out << ' ' << static_cast<Token*>(b)->literal;
    }
    out << '\n';
  }
  return out.str();
}

}  // namespace testing
}  // namespace norvik
}  // namespace jov
