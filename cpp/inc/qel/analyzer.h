// Analyzers and the analysed documents they return: a result object holds its document handle
// with its analyzer and engine, prints the document and reads it back into the client's
// annotation tree on first use.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "qel/callable.h"
#include "qel/common/annotation.h"
#include "qel/common/printers.h"
#include "qel/engine.h"
#include "qel/object.h"

namespace qel {
namespace analyzer {

using common::Options;
using engine::Engine;

// One analysed document. Copies (moves alike) share the document, analyzer and engine handles
// but never a parsed tree: each parses on its own. Not thread-safe: the lazily read tree,
// language and id belong to one thread at a time.
class Results : public common::Object {
 public:
  // Takes over `r` (announced) and shares the two handles.
  Results(jov_object* r, const common::Object& analyzer, const common::Object& engine)
      : common::Object(r), _analyzer(analyzer), _engine(engine) {}
  // A null document (announced), with null analyzer and engine.
  Results() : common::Object(nullptr) {}
  Results(const Results& r) : common::Object(r), _analyzer(r._analyzer), _engine(r._engine) {}
  Results(Results&& r) : Results(static_cast<const Results&>(r)) {}
  Results& operator=(const Results& r) {
    if (this == &r) return *this;
    clear();
    common::Object::operator=(r);
    _analyzer = r._analyzer;
    _engine = r._engine;
    _language.clear();
    _id.clear();
    return *this;
  }
  ~Results() override { clear(); }

  // Deletes the parsed tree, if any; the next walk parses afresh.
  void clear() {
    if (collection == nullptr) return;
    common::delete_annotations(*collection);
    collection.reset();
  }

  // The result document (JSON); "" for a null document. Throws the library's errors.
  std::string to_json() const {
    if (ptr_ == nullptr) return std::string();
    size_t length = 0;
    jov_exception ex_info;
    const char* text = jov_api_get_result_json_buffer(ptr_, &length, &ex_info);
    common::handle_exception(ex_info);
    return common::detail::copy_text(text, length);
  }
  std::string metadata() const;
  std::string internal_annotations() const;
  // The document's language; asked for again while the library's answer is empty.
  std::string language() const;
  std::string id() const;

  // The concept of that span and uri, or null; the pointer lives as long as the document is
  // unchanged.
  plugin_Annotation* get_concept(unsigned begin_offset, unsigned end_offset,
                                 const std::string& uri, bool unicode_offsets) {
    return concept_call(jov_api_get_concept, begin_offset, end_offset, uri, unicode_offsets);
  }
  // Adds a concept over the tokens of the span; null when the span does not fit the tokens.
  plugin_Annotation* add_concept(unsigned begin_offset, unsigned end_offset,
                                 const std::string& uri, bool unicode_offsets) {
    return concept_call(jov_api_add_concept, begin_offset, end_offset, uri, unicode_offsets);
  }
  // Removes the readings with part of speech `pos` from the tokens of the span.
  void remove_pos(unsigned begin_offset, unsigned end_offset, const std::string& pos,
                  bool unicode_offsets);
  // The byte offset of a code-point offset. Unchecked: a failure shows only as 0xffffffff.
  unsigned get_byte_offset(unsigned begin_offset);

  // The parsed tree, read from to_json() on first use (or always, without the cache). Throws
  // std::runtime_error "Invalid nvk/json format,..." for a document that does not read; no
  // tree is kept then. The tree lives until clear() or the next forced parse.
  const common::AnnotationCollection& parse_results(bool use_cache = true) const {
    if (collection != nullptr && use_cache) return *collection;
    // A forced parse replaces the tree; the list never deletes its elements itself.
    const_cast<Results*>(this)->clear();
    collection = std::make_shared<common::AnnotationCollection>();
    common::JsonToResult parsed(*collection);
    try {
      common::json_to_jov_results_v2(parsed, json_text());
    } catch (...) {
      const_cast<Results*>(this)->clear();
      throw;
    }
    _language = parsed.language;
    return *collection;
  }
  // Calls `fn` for each sentence while the document is read, keeping no tree; a sentence lives
  // for its call only. False when the document is not of the usual shape: `fn` may have had
  // some sentences, and parse_results() then gives the whole tree or the error. Throws the
  // library's errors and what `fn` throws.
  bool stream_sentences(const std::function<void(const common::Sentence&)>& fn) const {
    return common::stream_sentences(json_text(), fn);
  }
  // Prints the annotation tree of the document as common::AnnotationPrinter prints its
  // sentences, straight from the document's text, keeping no tree. False as for
  // stream_sentences: `out` may have had some sentences then.
  bool print_tree(std::ostream& out, bool print_offsets) const {
    return common::print_tree_from_json(json_text(), out, print_offsets);
  }
  const common::AnnotationCollection& annotations(bool use_cache = true) const {
    return parse_results(use_cache);
  }

  common::Object _analyzer;
  common::Object _engine;
  mutable common::AnnotationCollectionPtr collection;
  mutable std::string _language;
  mutable std::string _id;

 private:
  // The result document in the library's own buffer, which lives until the document's next
  // print; null for a null document. Read in place, it is never copied.
  const char* json_text() const {
    if (ptr_ == nullptr) return nullptr;
    size_t length = 0;
    jov_exception ex_info;
    const char* text = jov_api_get_result_json_buffer(ptr_, &length, &ex_info);
    common::handle_exception(ex_info);
    return text;
  }
  using ConceptFunction = plugin_Annotation* (*)(jov_object*, unsigned, unsigned, const char*,
                                                 bool, jov_exception*);
  plugin_Annotation* concept_call(ConceptFunction function, unsigned begin_offset,
                                  unsigned end_offset, const std::string& uri,
                                  bool unicode_offsets) {
    jov_exception ex_info;
    plugin_Annotation* annotation =
        function(ptr_, begin_offset, end_offset, uri.c_str(), unicode_offsets, &ex_info);
    common::handle_exception(ex_info);
    return annotation;
  }
};

namespace detail {

using ResultTextFunction = const char* (*)(jov_object*, size_t*, jov_exception*);
inline std::string result_text(ResultTextFunction function, const Results& results) {
  size_t length = 0;
  jov_exception ex_info;
  const char* text = function(results.ptr_, &length, &ex_info);
  common::handle_exception(ex_info);
  return common::detail::copy_text(text, length);
}

}  // namespace detail

// The texts of a document: id, language, internal document and metadata. Throw the library's
// errors.
inline std::string wrapper_jov_api_get_result_id_buffer(const Results& results) {
  return detail::result_text(jov_api_get_result_id_buffer, results);
}
inline std::string wrapper_jov_api_get_result_language_buffer(const Results& results) {
  return detail::result_text(jov_api_get_result_language_buffer, results);
}
inline std::string wrapper_jov_api_get_internal_result_json_buffer(const Results& results) {
  return detail::result_text(jov_api_get_internal_result_json_buffer, results);
}
inline std::string wrapper_jov_api_get_result_json_metadata_buffer(const Results& results) {
  return detail::result_text(jov_api_get_result_json_metadata_buffer, results);
}
// The byte offset of a code-point offset; a failure is not raised and shows as 0xffffffff.
inline unsigned wrapper_jov_api_get_byte_offset(const Results& results, unsigned offset) {
  jov_exception ex_info;
  return jov_api_get_byte_offset(results.ptr_, offset, &ex_info);
}
inline void wrapper_jov_api_remove_pos(const Results& results, unsigned begin_offset,
                                       unsigned end_offset, const std::string& pos,
                                       bool unicode_offsets) {
  jov_exception ex_info;
  jov_api_remove_pos(results.ptr_, begin_offset, end_offset, pos.c_str(), unicode_offsets,
                     &ex_info);
  common::handle_exception(ex_info);
}

inline std::string Results::metadata() const {
  return wrapper_jov_api_get_result_json_metadata_buffer(*this);
}
inline std::string Results::internal_annotations() const {
  return wrapper_jov_api_get_internal_result_json_buffer(*this);
}
inline std::string Results::language() const {
  if (_language.empty()) _language = wrapper_jov_api_get_result_language_buffer(*this);
  return _language;
}
inline std::string Results::id() const {
  if (_id.empty()) _id = wrapper_jov_api_get_result_id_buffer(*this);
  return _id;
}
inline void Results::remove_pos(unsigned begin_offset, unsigned end_offset,
                                const std::string& pos, bool unicode_offsets) {
  wrapper_jov_api_remove_pos(*this, begin_offset, end_offset, pos, unicode_offsets);
}
inline unsigned Results::get_byte_offset(unsigned begin_offset) {
  return wrapper_jov_api_get_byte_offset(*this, begin_offset);
}

class Analyzer;

// A new analyzer handle for the language the options name.
inline jov_object* wrapper_jov_api_get_analyzer(const Engine& eng, const Options& options) {
  const std::string text = common::options_to_string(options);
  jov_exception ex_info;
  jov_object* handle = jov_api_get_analyzer(eng.ptr_, text.c_str(), text.size(), &ex_info);
  common::handle_exception(ex_info);
  return handle;
}

// Analyses the text into a new result that holds the analyzer and the engine. On failure the
// result is released before the library's error is raised.
inline Results wrapper_jov_api_analyze_document(const Engine& eng, const Analyzer& ana,
                                                const char* document_c_str,
                                                size_t document_size, const Options& options);
inline Results wrapper_jov_api_analyze_document(const Engine& eng, const Analyzer& ana,
                                                const std::string& document,
                                                const Options& options);

// An analyzer of one language; keeps its engine alive. Several threads may analyse with one
// analyzer, each with its own results.
class Analyzer : public common::Object, public common::CallableInterface {
 public:
  Analyzer(const Engine& eng, const Options& analyzer_options)
      : common::Object(wrapper_jov_api_get_analyzer(eng, analyzer_options)),
        _engine(eng),
        options(analyzer_options) {}

  Results operator()(const std::string& text_document, const Options& options) const override {
    return wrapper_jov_api_analyze_document(_engine, *this, text_document, options);
  }
  Results operator()(const std::string& text_document) const {
    return (*this)(text_document, empty);
  }
  // Analyses the document again in place; the copy returned has no parsed tree.
  Results operator()(Results document) const override {
    jov_exception ex_info;
    jov_api_analyze_result(ptr_, document.ptr_, &ex_info);
    common::handle_exception(ex_info);
    return document;
  }
  // The result document of the text.
  std::string process(const std::string& text_document, const Options& options) const {
    return (*this)(text_document, options).to_json();
  }
  // The language file name. Throws std::runtime_error for one of more than 500 bytes.
  std::string filename() const;

  Engine _engine;
  Options empty;
  Options options;
};

inline Results wrapper_jov_api_analyze_document(const Engine& eng, const Analyzer& ana,
                                                const char* document_c_str,
                                                size_t document_size, const Options& options) {
  const std::string text = common::options_to_string(options);
  jov_exception ex_info;
  jov_object* handle = jov_api_analyze_document(ana.ptr_, document_c_str, document_size,
                                                text.c_str(), text.size(), &ex_info);
  Results result(handle, ana, eng);
  common::handle_exception(ex_info);
  return result;
}
inline Results wrapper_jov_api_analyze_document(const Engine& eng, const Analyzer& ana,
                                                const std::string& document,
                                                const Options& options) {
  return wrapper_jov_api_analyze_document(eng, ana, document.data(), document.size(), options);
}

// The analyzer's language file name through the 500-byte protocol.
inline std::string wrapper_jov_api_analyze_filename(const Analyzer& analyzer) {
  return common::detail::file_name(jov_api_analyze_filename, analyzer.ptr_,
                                   "analyzer filename to big.");
}
inline std::string Analyzer::filename() const { return wrapper_jov_api_analyze_filename(*this); }

}  // namespace analyzer

namespace common {

// The default of a step that takes no text: an empty result.
inline analyzer::Results CallableInterface::operator()(const std::string&,
                                                       const Options&) const {
  return analyzer::Results();
}

// Calls `fn` for the concepts of every sentence of the result, parsing it on demand; a false
// ends the walk of that sentence only.
inline void foreach_concept(const analyzer::Results& results,
                            const std::function<bool(const Concept&)>& fn) {
  for (const Annotation* a : results.annotations(true)) {
    if (a->type == AnnotationType::Sentence) foreach_concept(static_cast<const Sentence&>(*a), fn);
  }
}

}  // namespace common
}  // namespace qel
