// The result document, its metadata document and the writers of concepts, tokens and readings
// that the internal document shares.
#include "runtime/engine/result_json.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "runtime/document/release_as_printed.h"
#include "runtime/rules/instance_stores.h"
#include "util/regex.h"

namespace jov {
namespace norvik {

// The three functions outside v2 only forward, so callers can use them without naming the format
// version.
void stream_json_api_format(Blackboard& blackboard, std::ostream& os) {
  v2::stream_json_api_format(blackboard, os);
}

void stream_json_api_metadata(Blackboard& blackboard, std::ostream& os) {
  v2::stream_json_api_metadata(blackboard, os);
}

void stream_internal_results_json_format(Blackboard& blackboard, std::ostream& os) {
  v2::stream_internal_results_json_format(blackboard, os);
}

namespace v2 {
namespace {

bool starts_with(const std::string& text, const char* prefix) {
  // Searching backwards from position 0 tests the start of the text alone, so a long text is not
  // scanned.
  return text.rfind(prefix, 0) == 0;
}

// '$' and ':' begin the uris of intermediate and internal concepts.
bool internal_uri(const std::string& uri) {
  return !uri.empty() && (uri[0] == '$' || uri[0] == ':');
}

// This overload writes to the stream directly and the next one into the printer's buffer. Code
// that mixes the two must flush the buffer before writing to the stream again, as jsonSentences
// does.
void write_string(std::ostream& os, std::string_view text) {
  write_json_string(os, text.data(), text.size());
}

void write_string(JsonText& out, std::string_view text) { out.string(text.data(), text.size()); }

// The decimal digits of `value` at `at` (room for ten); returns their end. The digit count
// first, then the digits from the last, two at a time: offsets are most of a result's numbers.
char* write_number(char* at, unsigned value) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  if (value < 10) {
    *at = static_cast<char>('0' + value);
    return at + 1;
  }
  int count = 2;
  // The limit is 64 bits wide because for a ten-digit value it grows to 10000000000, which does
  // not fit in 32 bits.
  for (unsigned long long limit = 100; count < 10 && value >= limit; limit *= 10) ++count;
  char* const end = at + count;
  char* d = end;
  // The digits are filled in from the end: 12345 has a count of 5, so 45 and then 23 are written
  // as pairs, and 1 is left for the single digit below.
  while (value >= 100) {
    d -= 2;
    std::memcpy(d, kPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  // One or two digits remain. A single one is written alone, since a pair would put a zero in
  // front of it and start before the counted room.
  if (value >= 10) {
    d -= 2;
    std::memcpy(d, kPairs + 2 * value, 2);
  } else {
    *--d = static_cast<char>('0' + value);
  }
  return end;
}

std::shared_ptr<FilterConceptInterface> concept_filter(Blackboard& blackboard) {
  const OptionAnywhere& options = *blackboard.option_view;
  // Any other value of the option falls through to the default filter, as if the option were not
  // set.
  if (options.has(option_annotation_filter)) {
    const std::string value = options.get(option_annotation_filter);
    if (value == "__debug__") return std::make_shared<FilterNothing>();
    if (value == "__compiler__") return std::make_shared<NvxFilter>();
  }
  return std::make_shared<ImportOnlyFilter>();
}

OffsetMapper offset_mapper(const Blackboard& blackboard) {
  const OptionAnywhere& options = *blackboard.option_view;
  const std::string input_type = options.get(option_input_type);
  // Other inputs carry their own offsets, which are bytes.
  const bool text_input = input_type.empty() || input_type == "text";
  // Code point offsets need all three: text input, the option switched on and a table to convert
  // with. If one is missing, offsets stay in bytes.
  if (text_input && options.get_bool(option_unicode_offset, false) && blackboard.offset_table) {
    return UnicodeMapper(*blackboard.offset_table);
  }
  return Utf8Mapper();
}

}  // namespace

// A true result marks a key as wanted. "_rule" and "inherited" are turned away, while an empty key
// passes.
bool json_printer_attribute_filter(const std::string& key) {
  return !(!key.empty() && key[0] == '_') && !starts_with(key, "inherit");
}

// Lets keys with a leading underscore through, such as "_rule", which the plain filter holds back.
bool json_printer_attribute_filter_dbg(const std::string& key) {
  return !starts_with(key, "inherit");
}

bool json_printer_attribute_filter_none(const std::string&) { return true; }

// For the concept filters true means leave the concept out, the reverse of the key filters above.
// This one leaves out nothing, not even deleted concepts.
bool FilterNothing::operator()(const Concept&) const { return false; }

bool ImportOnlyFilter::operator()(const Concept& c) const {
  // A concept is printed only if it is marked import, is not deleted and has a uri that does not
  // start with '$' or ':'.
  return !c.flags.test(concept_flag::import) || c.is_deleted() || internal_uri(c.uri);
}

bool NvxFilter::operator()(const Concept& c) const {
  // Deleted concepts are decided first: they are left out unless their uri starts with
  // "nvk::filter". After that an import flag is enough to keep a concept, even with an internal
  // uri, so the order of the tests matters.
  if (c.is_deleted()) return !starts_with(c.uri, "nvk::filter");
  if (c.flags.test(concept_flag::import)) return false;
  return internal_uri(c.uri);
}

unsigned UnicodeMapper::operator()(unsigned offset) const {
  // An end offset may lie just past the last table entry, so it gets the code point total instead
  // of a lookup.
  if (offset >= table.size()) return table.code_points();
  return table.byte_to_code_point(offset);
}

AttributeKeyFilter get_filter(Blackboard& blackboard) {
  if (blackboard.settings.rule_info) return json_printer_attribute_filter_dbg;
  return json_printer_attribute_filter;
}

bool is_valid(const Annotation& a) {
  return a.kind == Annotation::kConcept || a.kind == Annotation::kToken;
}

// The mapper is chosen once per printer. The target test tells whether it holds the byte mapper,
// in which case head uses begin and end as they are and saves two calls for each item.
json_object_printer::json_object_printer(Blackboard& b, std::ostream& o, bool debug_flag)
    : blackboard(b),
      os(o),
      out(o),
      mapper(offset_mapper(b)),
      filter(get_filter(b)),
      debug_filter(json_printer_attribute_filter_none),
      debug(debug_flag),
      byte_offsets(mapper.target<Utf8Mapper>() != nullptr) {}

// Opens the item's array and writes kind, begin and end, leaving a comma at the end. The caller
// must write at least one more value and the closing bracket.
void json_object_printer::head(const Annotation& a) {
  const auto begin = static_cast<unsigned>(a.begin), end = static_cast<unsigned>(a.end);
  const unsigned numbers[] = {static_cast<unsigned>(a.kind), byte_offsets ? begin : mapper(begin),
                              byte_offsets ? end : mapper(end)};
  // One room for the whole head: "[" and three numbers of up to ten digits, each with a comma.
  char* at = out.room(1 + 3 * 11);
  *at++ = '[';
  for (const unsigned number : numbers) {
    at = write_number(at, number);
    *at++ = ',';
  }
  out.commit(at);
}

namespace {

// The attributes of the concept's instance in the store join the concept. They are copied
// first: the concept may already share the instance's set.
void add_instance_attributes(instances::IStore* store, Blackboard& blackboard, Concept& c) {
  if (store == nullptr) return;
  const std::shared_ptr<instances::Instance> instance = store->get_instance(blackboard, &c);
  if (!instance) return;
  // The instance's own and shared attributes are merged in this local copy, so adding to the
  // concept cannot alter the set being read.
  Attributes found = instance->attributes.own;
  if (instance->attributes.shared) found.add(*instance->attributes.shared);
  if (!found.empty()) c.add(found, prefer_shared);
}

}  // namespace

// Writes kind, begin, end, uri and attributes as one array, with the flags as a further element in
// debug mode. Although the parameter is const, a concept tied to an instance is changed on the
// way.
void json_object_printer::operator()(const Concept& c) {
  head(c);
  write_string(out, c.uri);
  if (c.instance_key || c.instance_id) {
    // Printing completes the concept from its instance: the document's store, then the
    // analyzer's long-term one.
    auto& changed = const_cast<Concept&>(c);
    // Both stores must be consulted before the attributes are written below, or the instance's
    // attributes would be missing from the output. The analyzer guard has to be set for such a
    // concept.
    add_instance_attributes(blackboard.short_term_store.get(), blackboard, changed);
    add_instance_attributes(blackboard.analyzer_guard->analyzer->instance_store.get(), blackboard,
                            changed);
  }
  out.put(',');
  to_json(out, c.attributes, filter);
  if (debug) {
    // Indexed by bit number, so the names must stay in the order of the flag bits, with one name
    // for each bit of c.flags.
    static const char* const kFlagNames[] = {"deleted",  "shorted_match", "import",
                                             "filtered", "to_resolve",    "to_delete"};
    ConceptAttributes flags;
    for (size_t bit = 0; bit < c.flags.size(); ++bit) {
      if (c.flags.test(bit)) flags.add(kFlagNames[bit], "true", own_only);
    }
    out.put(',');
    to_json(out, flags, debug_filter);
  }
  out.put(']');
}

// Writes kind, begin, end, the literal, an array of properties and an array of readings. Both
// arrays are present even when empty, so a reader finds the readings at a fixed position.
void json_object_printer::operator()(const Token& t) {
  head(t);
  write_string(out, t.literal);
  out.put(",[");
  bool first = true;
  for (const std::string& property : t.properties) {
    // Skipped before the comma is handled, so a skipped first property does not leave a stray
    // comma.
    if (property.empty() || property[0] == '_') continue;
    if (!first) out.put(',');
    first = false;
    write_string(out, property);
  }
  out.put("],[");
  first = true;
  for (const MorphData& reading : t.readings) {
    if (!first) out.put(',');
    first = false;
    visit(reading);
  }
  out.put("]]");
}

// Writes stem, part of speech and attributes into one flat array. Components are readings too and
// go through this method again, nested to any depth; the recursion ends at readings without
// components.
void json_object_printer::visit(const MorphData& reading) {
  out.put('[');
  write_string(out, reading.stem);
  out.put(", ");
  write_string(out, reading.pos.str());
  for (const std::string& attribute : reading.morpho_syntax) {
    // An empty attribute is written as an empty string here, whereas an empty token property is
    // skipped.
    if (!attribute.empty() && attribute[0] == '_') continue;
    out.put(',');
    write_string(out, attribute);
  }
  // The nested array appears only if there are components; as the last element, it can be told
  // from the attributes by being an array.
  if (!reading.components.empty()) {
    out.put(",[");
    bool first = true;
    for (const MorphData& component : reading.components) {
      if (!first) out.put(',');
      first = false;
      visit(component);
    }
    out.put(']');
  }
  out.put(']');
}

DefaultJSONFormatter::DefaultJSONFormatter(Blackboard& b, std::ostream& o,
                                           std::shared_ptr<FilterConceptInterface> f,
                                           const AttributeKeyFilter& keys)
    : blackboard(b), os(o), filter(std::move(f)), printer(b, o, false), key_filter(keys) {}

// Writes the sentence's head and its items but leaves the outer array open, so that the caller can
// append more before closing it.
void json_object_printer::sentence_items(const Sentence& sentence,
                                         const FilterConceptInterface* filter) {
  head(sentence);
  out.put('[');
  bool first = true;
  // Only concepts and tokens are written; end markers (or anything else) are passed over.
  for (const Annotation* a : sentence.collection) {
    if (!is_valid(*a)) continue;
    const bool is_concept = a->kind == Annotation::kConcept;
    // Without a filter all concepts are written. Tokens are not filtered at all.
    if (is_concept && filter != nullptr && (*filter)(static_cast<const Concept&>(*a))) continue;
    if (!first) out.put(',');
    first = false;
    if (is_concept) {
      (*this)(static_cast<const Concept&>(*a));
    } else {
      (*this)(static_cast<const Token&>(*a));
    }
  }
  out.put(']');
}

void DefaultJSONFormatter::operator()(const Sentence& sentence) {
  if (!first) printer.out.put(',');
  first = false;
  printer.sentence_items(sentence, filter.get());
  // The sentence has no attributes of its own in the output; those of a concept at its very start
  // stand in, after the items. The concept counts even if the filter kept it out of the items.
  const Annotation* leading = sentence.collection.first();
  if (leading != nullptr && leading->kind == Annotation::kConcept) {
    const auto& c = static_cast<const Concept&>(*leading);
    // Own attributes decide whether the element appears, but the whole set, including the shared
    // part, is then handed on.
    if (!c.attributes.own.empty()) {
      printer.out.put(',');
      to_json(printer.out, c.attributes, key_filter);
    }
  }
  // Closes the array that head opened in sentence_items.
  printer.out.put(']');
}

template <class Formatter>
void jsonSentences(Blackboard& blackboard, std::ostream& os,
                   std::shared_ptr<FilterConceptInterface> filter,
                   const AttributeKeyFilter& key_filter) {
  // Goes straight to the stream, before the formatter's printer has buffered anything.
  put_text(os, "\"sentences\":[ ");
  Formatter formatter(blackboard, os, std::move(filter), key_filter);
  ReleaseAsPrinted release(blackboard);
  for (Annotation* a = blackboard.document->front(); a != nullptr;) {
    // Read before passed() is given the annotation, so the walk does not depend on it afterwards.
    Annotation* const next = a->next;
    if (a->kind == Annotation::kSentence) formatter(static_cast<const Sentence&>(*a));
    // Annotations that are not sentences are handed over too, although nothing is printed for
    // them.
    release.passed(a);
    a = next;
  }
  // The sentences may still sit in the printer's buffer; without this the closing bracket would
  // reach the stream ahead of them.
  formatter.printer.flush();
  put_char(os, ']');
}

// The template's body is in this source file, so the two formatters used elsewhere are
// instantiated here for the linker to find.
template void jsonSentences<DefaultJSONFormatter>(Blackboard&, std::ostream&,
                                                  std::shared_ptr<FilterConceptInterface>,
                                                  const AttributeKeyFilter&);
template void jsonSentences<DebugJSONFormatter>(Blackboard&, std::ostream&,
                                                std::shared_ptr<FilterConceptInterface>,
                                                const AttributeKeyFilter&);

// Returns whether an id was written, because the caller must add a comma only in that case.
bool jsonDocumentId(Blackboard& blackboard, std::ostream& os) {
  if (!blackboard.call_options || !blackboard.call_options->has(option_document_id)) return false;
  put_text(os, "\"id\":");
  write_string(os, blackboard.call_options->get(option_document_id));
  return true;
}

void jsonLanguage(Blackboard& blackboard, std::ostream& os) {
  put_text(os, "\"language\":");
  write_string(os, blackboard.language);
}

// The parts come in a fixed order: {"id":...,"language":...,"sentences":[ ...]}, with the id left
// out if the call gave none.
void stream_json_api_format(Blackboard& blackboard, std::ostream& os) {
  std::shared_ptr<FilterConceptInterface> filter = concept_filter(blackboard);
  put_char(os, '{');
  if (jsonDocumentId(blackboard, os)) put_char(os, ',');
  jsonLanguage(blackboard, os);
  put_char(os, ',');
  jsonSentences<DefaultJSONFormatter>(blackboard, os, std::move(filter), get_filter(blackboard));
  put_char(os, '}');
}

void jsonMetaData(const Blackboard& blackboard, std::ostream& os) {
  if (blackboard.metadata) {
    os << blackboard.metadata->dump();
  } else {
    // Without metadata the output is an empty object, so it is still valid JSON.
    put_text(os, "{}");
  }
}

void stream_json_api_metadata(Blackboard& blackboard, std::ostream& os) {
  jsonMetaData(blackboard, os);
}

namespace {

// Walks the tokens from the concept to its end marker, writing one text per token; a blank
// goes before a token that does not begin where the previous written one ended.
template <class TextOf>
void token_stream(const Concept& c, std::stringstream& out, TextOf text_of) {
  const Annotation* stop = c.end_annotation;
  int32_t previous_end = -1;
  bool first = true;
  // If the end marker is not met, the walk goes on to the end of the annotation list.
  for (AnnotationIterator it(const_cast<Concept*>(&c)); it != AnnotationIterator(); ++it) {
    const Annotation* a = *it;
    if (a == stop) break;
    if (a->kind != Annotation::kToken) continue;
    const auto& t = static_cast<const Token&>(*a);
    const CompactString* text = text_of(t);
    // A token without text does not move previous_end, so it leaves a gap: with tokens at 0-3, 3-5
    // and 5-8 and no text for the middle one, a blank is written before the third.
    if (text == nullptr) continue;
    // Tokens at 0-3 and 4-7 are parted by one blank, however wide the gap is; tokens at 0-3 and
    // 3-7 are joined.
    if (!first && previous_end < t.begin) out << ' ';
    out << *text;
    first = false;
    previous_end = t.end;
  }
}

}  // namespace

void get_token_literal_stream(const Concept& c, std::stringstream& out) {
  token_stream(c, out, [](const Token& t) { return &t.literal; });
}

void get_token_stem_stream(const Concept& c, std::stringstream& out) {
  token_stream(c, out, [](const Token& t) -> const CompactString* {
    // The first reading supplies the stem. A token without readings yields null, and token_stream
    // passes over it.
    return t.readings.empty() ? nullptr : &t.readings.front().stem;
  });
}

std::string json_encode_text(std::string text) {
  // Built once, on the first call. It matches double quotes only, so other characters are left as
  // they are.
  static const jov::Regex json_encode("\"", false);
  return RegexReplace(text, json_encode, "\\\\$&");
}

}  // namespace v2
}  // namespace norvik
}  // namespace jov
