// The JSON documents a document is printed into: the result document (sentences, tokens,
// concepts and readings as positional arrays), its metadata document, and the internal
// document that shows every concept with its flags and the domains' text streams. Each is
// written in one pass, with no JSON tree: the printers stage their pieces in a buffer of their
// own (JsonText) and hand it to the stream in blocks.
//
// Printing is not read-only (concepts may gain instance attributes, the stream collection may
// be created): one thread at a time per blackboard, and no other thread may change it
// meanwhile. Nothing is thrown by the printers themselves; exceptions of the parts they call
// (the JSON library for metadata, attribute values) pass on, with what was written left in the
// stream.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/document/blackboard.h"
#include "runtime/document/output_filter.h"
#include "runtime/document/quoted_string.h"

namespace jov {
namespace norvik {

// The result document; forwards to v2::stream_json_api_format.
void stream_json_api_format(Blackboard& blackboard, std::ostream& os);
// The metadata document; forwards to v2::stream_json_api_metadata.
void stream_json_api_metadata(Blackboard& blackboard, std::ostream& os);
// The internal document; forwards to v2::stream_internal_results_json_format.
void stream_internal_results_json_format(Blackboard& blackboard, std::ostream& os);

namespace v2 {

// Option keys the printers read.
inline constexpr char option_document_id[] = "id";
inline constexpr char option_input_type[] = "input_type";
inline constexpr char option_unicode_offset[] = "unicode_offset";
inline constexpr char option_annotation_filter[] = "annotation_filter";

// A predicate on attribute keys: true writes the key.
using AttributeKeyFilter = std::function<bool(const std::string&)>;
// Maps a byte offset to the offset written.
using OffsetMapper = std::function<unsigned(unsigned)>;

// Hides keys beginning with '_' or with "inherit".
bool json_printer_attribute_filter(const std::string& key);
// Hides keys beginning with "inherit".
bool json_printer_attribute_filter_dbg(const std::string& key);
bool json_printer_attribute_filter_none(const std::string& key);

// The concept filters (true leaves the concept out); stateless.
// Writes every concept.
class FilterNothing : public FilterConceptInterface {
 public:
  bool operator()(const Concept& c) const override;
};
// Writes imported concepts that are not deleted and whose uri does not begin with '$' or ':'.
class ImportOnlyFilter : public FilterConceptInterface {
 public:
  bool operator()(const Concept& c) const override;
};
// For the compiler's tests: deleted concepts only under "nvk::filter...", every imported one,
// and the others unless their uri begins with '$' or ':'.
class NvxFilter : public FilterConceptInterface {
 public:
  bool operator()(const Concept& c) const override;
};

// Byte offsets as they are.
struct Utf8Mapper {
  unsigned operator()(unsigned offset) const { return offset; }
};
// Byte offsets as code-point offsets through the document's byte-to-code-point table (not
// owned). An offset past the table gives the table's last entry, the number of code points.
struct UnicodeMapper {
  explicit UnicodeMapper(const OffsetTable& offsets) : table(offsets) {}
  unsigned operator()(unsigned offset) const;
  const OffsetTable& table;
};

// Writes concepts, tokens and readings of one blackboard to one stream (both not owned).
// The offset mapper and key filter are chosen once, from the document's options, when it is
// built.
class json_object_printer {
 public:
  json_object_printer(Blackboard& blackboard, std::ostream& os, bool debug);

  // [2,begin,end,uri,{attributes}] (with debug set, a sixth element: the flags object). A
  // concept with an instance id first gains the attributes of its instance from the document's
  // store and the analyzer's long-term store: printing changes it.
  void operator()(const Concept& c);
  // [3,begin,end,literal,[properties],[readings]].
  void operator()(const Token& t);
  // [stem, pos, attributes..., [components]] (the components array only when there are some).
  void visit(const MorphData& reading);
  // [kind,begin,end, with the mapped offsets: the common head of every array.
  void head(const Annotation& a);
  // The head of a sentence array and its item array: its concepts (those the filter, when
  // there is one, lets through) and tokens in list order. The sentence array is left open.
  void sentence_items(const Sentence& sentence, const FilterConceptInterface* filter);

  // Hands what is staged to the stream; the printer's users call it before writing to the
  // stream themselves.
  void flush() { out.flush(); }

  Blackboard& blackboard;
  std::ostream& os;
  // Everything the printer writes is staged here first.
  JsonText out;
  OffsetMapper mapper;
  AttributeKeyFilter filter;
  AttributeKeyFilter debug_filter;  // for the flags object: every key
  bool debug;
  // The mapper is Utf8Mapper: offsets are written as they are, without a call per number.
  bool byte_offsets;
};

// Writes the sentences of the result document: only the concepts the concept filter lets
// through, and after the items the attribute object of the sentence's leading concept when
// that concept has attributes of its own.
class DefaultJSONFormatter {
 public:
  // `key_filter` (for the sentence attribute objects) must outlive the formatter.
  DefaultJSONFormatter(Blackboard& blackboard, std::ostream& os,
                       std::shared_ptr<FilterConceptInterface> filter,
                       const AttributeKeyFilter& key_filter);
  void operator()(const Sentence& sentence);

  Blackboard& blackboard;
  std::ostream& os;
  std::shared_ptr<FilterConceptInterface> filter;
  json_object_printer printer;
  const AttributeKeyFilter& key_filter;
  bool first = true;
};

// Writes the sentences of the internal document: every concept with its flags object, no
// sentence attribute object. The filter and key filter are held but not consulted.
class DebugJSONFormatter {
 public:
  DebugJSONFormatter(Blackboard& blackboard, std::ostream& os,
                     std::shared_ptr<FilterConceptInterface> filter,
                     const AttributeKeyFilter& key_filter);
  void operator()(const Sentence& sentence);

  bool first = true;
  Blackboard& blackboard;
  std::ostream& os;
  std::shared_ptr<FilterConceptInterface> filter;
  json_object_printer printer;
  const AttributeKeyFilter& key_filter;
};

void stream_json_api_format(Blackboard& blackboard, std::ostream& os);
void stream_json_api_metadata(Blackboard& blackboard, std::ostream& os);
void stream_internal_results_json_format(Blackboard& blackboard, std::ostream& os);
// The metadata object in the JSON library's compact form, "{}" without one.
void jsonMetaData(const Blackboard& blackboard, std::ostream& os);

// Writes "id":<escaped id> when the document options have "id"; returns whether it did.
bool jsonDocumentId(Blackboard& blackboard, std::ostream& os);
// Writes "language":<language name>.
void jsonLanguage(Blackboard& blackboard, std::ostream& os);
// The key filter of the document: json_printer_attribute_filter_dbg with rule information on
// (debug key "rule_info" or "rule_info_short"), else json_printer_attribute_filter.
AttributeKeyFilter get_filter(Blackboard& blackboard);
// True for a concept or a token.
bool is_valid(const Annotation& a);

// Writes "sentences":[ followed by the sentence arrays and ], each sentence of the document
// written by a Formatter. Instantiated for DefaultJSONFormatter and DebugJSONFormatter.
template <class Formatter>
void jsonSentences(Blackboard& blackboard, std::ostream& os,
                   std::shared_ptr<FilterConceptInterface> filter,
                   const AttributeKeyFilter& key_filter);
extern template void jsonSentences<DefaultJSONFormatter>(Blackboard&, std::ostream&,
                                                         std::shared_ptr<FilterConceptInterface>,
                                                         const AttributeKeyFilter&);
extern template void jsonSentences<DebugJSONFormatter>(Blackboard&, std::ostream&,
                                                       std::shared_ptr<FilterConceptInterface>,
                                                       const AttributeKeyFilter&);

// The filled text streams of the document as { "type":name,"text":text} objects separated by
// commas, in stream-type order; creates the empty stream collection when there is none.
void jsonStreams(Blackboard& blackboard, std::ostream& os);

// Text helpers for callers of the library (the printers do not use them).
// The literals of the tokens from the concept to its end marker; a blank before a token that
// does not begin where the previous one ended.
void get_token_literal_stream(const Concept& c, std::stringstream& out);
// The same over the stem of each token's first reading; tokens without readings are skipped.
void get_token_stem_stream(const Concept& c, std::stringstream& out);
// The text with a backslash before every double quote; nothing else changes.
std::string json_encode_text(std::string text);

}  // namespace v2
}  // namespace norvik
}  // namespace jov
