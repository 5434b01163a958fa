// A test document whose rule functions run through the rule layer, with a helper that inserts
// concepts through the document's collector as rule matches do, and a capture of the library's
// error stream.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "runtime/document/concept_insertion.h"
#include "runtime/document/tests/test_document.h"
#include "runtime/rules/rule_functions.h"
#include "util/output.h"

namespace jov {
namespace norvik {
namespace testing {

struct RuleDocument {
  explicit RuleDocument(const std::vector<std::string>& sentences = {"w0 w1 w2 w3 w4"},
                        const char* analyzer_options = "{}")
      : doc(sentences, analyzer_options, rule_function_runner()) {}

  // A match from token i through token j, attributes in the attribute text form ("@k=v;").
  Concept* insert(const std::string& uri, const std::string& attributes, size_t i, size_t j,
                  Concept* parent = nullptr) {
    return (*doc.bb.collector)(AnnotationIterator(doc.tokens[i]),
                               AnnotationIterator(doc.tokens[j]->next), uri, attributes, parent,
                               "rule");
  }

  TestDocument doc;
};

// The library's error stream, captured for the life of the object.
class CapturedErrors {
 public:
  CapturedErrors() { output::set_error_stream(&stream_); }
  ~CapturedErrors() { output::set_error_stream(nullptr); }
  CapturedErrors(const CapturedErrors&) = delete;
  CapturedErrors& operator=(const CapturedErrors&) = delete;

  // What was written since the last take.
  std::string take() {
    std::string text = stream_.str();
    stream_.str(std::string());
    return text;
  }

 private:
  std::ostringstream stream_;
};

}  // namespace testing
}  // namespace norvik
}  // namespace jov
