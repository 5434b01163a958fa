// A blackboard holding sentences of space-separated words, shaped as the sentence splitter
// leaves them: a "Sentence" concept, the tokens, an end marker and an end-of-stream marker.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/document/blackboard.h"
#include "runtime/document/tests/fake_engine.h"

namespace jov {
namespace norvik {
namespace testing {

// Turns plain sentences into a linked document that tests can run against. The constructor joins
// them with single spaces into one text, finds each word's byte range there, and files the
// annotations both in the blackboard and in the lists tests read. Concept and end marker point at
// each other, and shape() prints one sentence's annotations, so "New York" first reads "Sentence
// New York ] $".
struct TestDocument {
  explicit TestDocument(const std::vector<std::string>& sentences,
                        const char* analyzer_options = "{}", FunctionRunner runner = {})
      : engine(std::make_shared<FakeEngine>()),
        bb(analyzer(engine, module("english"), analyzer_options, runner), options("{}")) {
    for (const std::string& s : sentences) {
      if (!text.empty()) text += ' ';
      // Taken after the joining space: for "New York" and "is big" the second sentence runs from 9
      // to 15.
      const int32_t begin = static_cast<int32_t>(text.size());
      text += s;
      const int32_t end = static_cast<int32_t>(text.size());
      auto* sentence = new Sentence(begin, end);
      bb.document->push_back(sentence);
      auto* own = new Concept(begin, end, "Sentence", Attributes());
      sentence->collection.push_back(own);
      std::istringstream words(s);
      std::string word;
      size_t from = begin;
      while (words >> word) {
        // Searching on from the previous word's end keeps repeats apart: "go go" gives offsets 0
        // and 3, not 0 twice.
        const size_t at = text.find(word, from);
        auto* t = new Token(static_cast<int32_t>(at), static_cast<int32_t>(at + word.size()), word);
        sentence->collection.push_back(t);
        tokens.push_back(t);
        from = at + word.size();
      }
      auto* marker = new EndAnnotation(end);
      marker->add(own);
      own->end_annotation = marker;
      sentence->collection.push_back(marker);
      sentence->collection.push_back(new EndOfStream(end));
      bb.sentences.emplace_back(static_cast<uint32_t>(begin), SentenceInfo(sentence));
      sentence_list.push_back(sentence);
    }
    // The pointer is taken once the text has stopped growing, since appending may move its bytes.
    bb.input_text = text.c_str();
    bb.input_length = text.size();
  }

  // The annotations of the first sentence as "uri" / "word" / "]" (end marker) / "$" (end of
  // stream); deleted concepts get a trailing "-".
  std::string shape(size_t sentence = 0) const {
    std::string out;
    for (Annotation* a : sentence_list[sentence]->collection) {
      if (!out.empty()) out += ' ';
      switch (a->kind) {
        case Annotation::kConcept: {
          auto* c = static_cast<Concept*>(a);
          out += c->uri + (c->is_deleted() ? "-" : "");
          break;
        }
        case Annotation::kToken:
          out += static_cast<Token*>(a)->literal;
          break;
        case Annotation::kEndAnnotation:
          out += "]";
          break;
        default:
          out += "$";
      }
    }
    return out;
  }

  // Declared before bb because members are built in declaration order and bb's analyzer is made
  // from the engine.
  std::shared_ptr<FakeEngine> engine;
  Blackboard bb;
  std::string text;
  // The same objects the sentence collections hold, so a pointer here dangles once its annotation
  // is deleted.
  std::vector<Token*> tokens;
  std::vector<Sentence*> sentence_list;
};

}  // namespace testing
}  // namespace norvik
}  // namespace jov
