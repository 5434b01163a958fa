// A document put together by hand for the printer and profiler tests: sentences, concepts,
// tokens and end markers appended in the order a test gives them.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "runtime/document/analyzer_base.h"
#include "runtime/document/blackboard.h"
#include "runtime/engine/result_json.h"
#include "util/options.h"

namespace jov {
namespace norvik {
namespace testing {

class HandDocument {
 public:
  // A document over `text` (kept by the document) in the language "english", with the call
  // options and the analyzer's options as JSON.
  explicit HandDocument(std::string text, const char* call = "{}",
                        const char* analyzer_options = "{}")
      : text_(std::move(text)),
        bb(std::make_shared<AnalyzerBase>(nullptr, nullptr,
                                          std::make_shared<jov::Options>(analyzer_options)),
           std::make_shared<jov::Options>(call)) {
    bb.language = "english";
    bb.input_text = text_.data();
    bb.input_length = text_.size();
  }

  // Appends a sentence to the document.
  Sentence& sentence(int32_t begin, int32_t end) {
    auto* s = new Sentence(begin, end);
    bb.document->push_back(s);
    bb.sentences.emplace_back(static_cast<uint32_t>(begin), SentenceInfo(s));
    return *s;
  }
  // Appends a concept to the sentence, imported unless told otherwise.
  Concept& concept(Sentence& s, int32_t begin, int32_t end, const std::string& uri,
                   bool import = true) {
    auto* c = new Concept(begin, end, uri, Attributes());
    c->flags.set(concept_flag::import, import);
    s.collection.push_back(c);
    return *c;
  }
  // Appends a token whose literal is the text between the offsets.
  Token& token(Sentence& s, int32_t begin, int32_t end) {
    auto* t = new Token(begin, end, text_.substr(begin, end - begin));
    s.collection.push_back(t);
    return *t;
  }
  // Appends the end marker of the concept.
  void close(Sentence& s, Concept& c) {
    auto* marker = new EndAnnotation(c.end);
    marker->add(&c);
    c.end_annotation = marker;
    s.collection.push_back(marker);
  }
  void end_of_stream(Sentence& s) { s.collection.push_back(new EndOfStream(s.end)); }

  std::string json() {
    std::ostringstream os;
    stream_json_api_format(bb, os);
    return os.str();
  }
  std::string internal() {
    std::ostringstream os;
    stream_internal_results_json_format(bb, os);
    return os.str();
  }

 private:
  std::string text_;

 public:
  Blackboard bb;
};

}  // namespace testing
}  // namespace norvik
}  // namespace jov
