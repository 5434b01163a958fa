// The exported functions over a result: its JSON forms, id, language and annotations, finding
// and adding concepts, removing readings and translating code-point offsets.
#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "api/buffers.h"
#include "api/error_capture.h"
#include "api/handles.h"
#include "api/jov_api.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/concept_insertion.h"
#include "runtime/document/navigation.h"
#include "runtime/document/profiler_interface.h"
#include "runtime/engine/result_json.h"
#include "util/growing_buffer.h"

namespace jov {
namespace api {
namespace {

// Tells apart a handle that is not a result, which handle_cast deals with, and a result that holds
// no document, which is reported as not initialized. The handle keeps ownership of the document.
norvik::Blackboard& document_of(jov_object* result) {
  Blackboard& handle = handle_cast<Blackboard>(result, "Result Object");
  if (!handle.blackboard) throw_not_initialized("Result Object");
  return *handle.blackboard;
}

// Byte offsets pass through unchanged, as do code-point offsets when the document has no table. In
// "é a" the code-point offset 2 becomes byte 3, because "é" takes two bytes.
unsigned to_byte_offset(const norvik::Blackboard& document, unsigned offset, bool unicode) {
  if (!unicode || !document.offset_table) return offset;
  return norvik::from_unicode_2_utf8_offset(document.offset_table.get(), offset);
}

// The returned pointer is into `member`, so it lasts until that string is next changed or
// destroyed. `len` may be null.
const char* store(std::string& member, std::string text, size_t* len) {
  member = std::move(text);
  if (len != nullptr) *len = member.size();
  return member.c_str();
}

// A stream buffer that prints straight into a growing buffer, which grows by remapping its
// pages: no piece of the text is ever copied, and the text is never held twice (a string
// growing by doubling held the old and the new block at once, pieces joined at the end the
// pieces and the whole).
class TextSink : public std::streambuf {
 public:
  // Empties the buffer; what is printed then goes into it.
  explicit TextSink(GrowingBuffer& text) : text_(text) { text_.clear(); }
  // Takes the bytes printed into the text; the sink is not used afterwards.
  void finish() {
    // Bytes printed since the last make_room are not yet counted in the text; without this commit
    // the end would be lost. Dropping the put area then keeps them from being committed twice.
    take_printed();
    setp(nullptr, nullptr);
  }

 protected:
  // The stream calls this when the put area is full, which includes the first write, when there is
  // none yet. An end-of-file argument stores nothing and reports success.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    make_room(1);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  // Copies in pieces as room allows: with 4 bytes free and 10 to write, it copies 4, makes room
  // for the remaining 6 and copies those.
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    auto left = static_cast<std::size_t>(size);
    while (left > 0) {
      if (pptr() == epptr()) make_room(left);
      // pbump takes an int.
      const std::size_t n =
          std::min({left, static_cast<std::size_t>(epptr() - pptr()), std::size_t{1} << 30});
      std::memcpy(pptr(), data, n);
      pbump(static_cast<int>(n));
      data += n;
      left -= n;
    }
    return size;
  }

 private:
  // Does not reset the put area itself, so each caller must call setp afterwards or the same bytes
  // would be committed again.
  void take_printed() {
    if (pbase() != nullptr) text_.commit(static_cast<std::size_t>(pptr() - pbase()));
  }
  // The order matters: printed bytes are committed first so that the free room starts after them,
  // and the pointer is fetched only after reserving, since growing may move the block. The put
  // area takes all the room there is, not just `at_least`.
  void make_room(std::size_t at_least) {
    take_printed();
    text_.reserve_more(at_least);
    char* room = text_.free_room();
    setp(room, room + text_.room_left());
  }

  GrowingBuffer& text_;
};

// Prints into the document's own buffer; the buffer is left empty when the printer fails.
template <typename Print>
const char* print_into(norvik::Blackboard& document, GrowingBuffer& buffer, Print print,
                       size_t* len) {
  try {
    TextSink sink(buffer);
    std::ostream out(&sink);
    print(document, out);
    sink.finish();
  } catch (...) {
    // Keeps half a text from being returned later as if it were whole; the exception then goes on
    // to the guard of the exported function.
    buffer.clear();
    throw;
  }
  if (len != nullptr) *len = buffer.size();
  return buffer.c_str();
}

// The text a take left: printing again would not give it.
const char* final_text(const norvik::Blackboard& document, size_t* len) {
  if (len != nullptr) *len = document.json_buffer.size();
  return document.json_buffer.c_str();
}

// The text is built apart from any document buffer, so a printer that throws leaves the caller's
// stored text as it was.
template <typename Print>
std::string printed(norvik::Blackboard& document, Print print) {
  std::ostringstream out;
  print(document, out);
  return out.str();
}

}  // namespace
}  // namespace api
}  // namespace jov

using jov::api::document_of;
using jov::api::guarded;
using jov::api::to_byte_offset;
using jov::norvik::Annotation;
using jov::norvik::AnnotationIterator;
using jov::norvik::Concept;
using jov::norvik::Token;

extern "C" {

// Prints anew on each call into the one buffer of the document, so text returned earlier is
// overwritten. After a take, it returns the kept text instead.
const char* jov_api_get_result_json_buffer(jov_object* result, size_t* len,
                                           jov_exception* error) {
  return guarded(error, static_cast<const char*>(nullptr), [&] {
    jov::norvik::Blackboard& document = document_of(result);
    if (document.result_text_final) return jov::api::final_text(document, len);
    return jov::api::print_into(document, document.json_buffer,
                                jov::norvik::stream_json_api_format, len);
  });
}

// The first call prints, and later calls return the same text. If that print throws, print_into
// has emptied the buffer and the text is already marked final, so later calls give an empty text
// of length 0.
const char* jov_api_take_result_json_buffer(jov_object* result, size_t* len,
                                            jov_exception* error) {
  return guarded(error, static_cast<const char*>(nullptr), [&] {
    jov::norvik::Blackboard& document = document_of(result);
    if (document.result_text_final) return jov::api::final_text(document, len);
    document.release_as_printed = true;
    // Whether it is printed whole or fails part way, no later print could give that text.
    document.result_text_final = true;
    const char* text = jov::api::print_into(document, document.json_buffer,
                                            jov::norvik::stream_json_api_format, len);
    document.release_as_printed = false;
    return text;
  });
}

const char* jov_api_get_result_json_metadata_buffer(jov_object* result, size_t* len,
                                                    jov_exception* error) {
  return guarded(error, static_cast<const char*>(nullptr), [&] {
    jov::norvik::Blackboard& document = document_of(result);
    std::string text = jov::api::printed(document, jov::norvik::stream_json_api_metadata);
    return jov::api::store(document.json_metadata_buffer, std::move(text), len);
  });
}

const char* jov_api_get_internal_result_json_buffer(jov_object* result, size_t* len,
                                                    jov_exception* error) {
  // Done outside the guard, so the buffer is empty even when the handle turns out to be bad.
  debug_buffer.clear();
  return guarded(error, static_cast<const char*>(nullptr), [&] {
    jov::norvik::Blackboard& document = document_of(result);
    std::string text =
        jov::api::printed(document, jov::norvik::stream_internal_results_json_format);
    return jov::api::store(debug_buffer, std::move(text), len);
  });
}

// Without a profiler the answer is an empty text of length 0, not null. Otherwise the pointer is
// into the profiler's report and not into `debug_buffer`, which is only cleared.
const char* jov_api_get_profiling_json_buffer(jov_object* result, size_t* len,
                                              jov_exception* error) {
  debug_buffer.clear();
  return guarded(error, static_cast<const char*>(nullptr), [&] {
    jov::norvik::Blackboard& document = document_of(result);
    if (!document.profiler) {
      if (len != nullptr) *len = 0;
      return debug_buffer.c_str();
    }
    const std::string& report = document.profiler->report();
    if (len != nullptr) *len = report.size();
    return report.c_str();
  });
}

// The id is stored in a buffer of the thread, so the pointer does not depend on the result staying
// alive.
const char* jov_api_get_result_id_buffer(jov_object* result, size_t* len, jov_exception* error) {
  return guarded(error, static_cast<const char*>(nullptr), [&] {
    return jov::api::store(tl_document_id, document_of(result).id(), len);
  });
}

// No copy is made: the pointer is into the document's own string and must not be used after the
// result is gone.
const char* jov_api_get_result_language_buffer(jov_object* result, size_t* len,
                                               jov_exception* error) {
  return guarded(error, static_cast<const char*>(nullptr), [&] {
    const std::string& language = document_of(result).language;
    if (len != nullptr) *len = language.size();
    return language.c_str();
  });
}

// The document keeps ownership of the annotation, so the caller must not free it.
plugin_Annotation* jov_api_get_result_annotations(jov_object* result, jov_exception* error) {
  return guarded(error, static_cast<plugin_Annotation*>(nullptr), [&] {
    return static_cast<plugin_Annotation*>(document_of(result).document.get());
  });
}

// Finds a concept only when begin, end and uri all match exactly. Null without an error means that
// there is no such concept or no sentence at `begin`.
plugin_Annotation* jov_api_get_concept(jov_object* result, unsigned int begin, unsigned int end,
                                       const char* uri, bool unicode_offsets,
                                       jov_exception* error) {
  return guarded(error, static_cast<plugin_Annotation*>(nullptr), [&]() -> plugin_Annotation* {
    jov::norvik::Blackboard& document = document_of(result);
    const std::string wanted = jov::api::text_of(uri, "the uri");
    const auto from = static_cast<int64_t>(to_byte_offset(document, begin, unicode_offsets));
    const auto to = static_cast<int64_t>(to_byte_offset(document, end, unicode_offsets));
    jov::norvik::SentenceInfo* sentence = jov::norvik::get_sentence(document, static_cast<unsigned>(from));
    if (sentence == nullptr) return nullptr;
    for (Annotation* a : *sentence->collection) {
      if (a->kind != Annotation::kConcept) continue;
      // Relies on the concepts of a sentence being ordered by their begin: once one starts past
      // `from`, no later one can match.
      if (a->begin > from) return nullptr;
      auto* c = static_cast<Concept*>(a);
      if (a->begin == from && a->end == to && c->uri == wanted) return c;
    }
    return nullptr;
  });
}

// Turns the offsets into a half-open range of list positions for the collector. With tokens at
// 0-3, 4-7 and 8-11, the span 4 to 7 gives the tokens at 4 and 8 as `first` and `after`. A begin
// that is not exactly the start of a token adds nothing and returns null.
plugin_Annotation* jov_api_add_concept(jov_object* result, unsigned int begin, unsigned int end,
                                       const char* uri, bool unicode_offsets,
                                       jov_exception* error) {
  return guarded(error, static_cast<plugin_Annotation*>(nullptr), [&]() -> plugin_Annotation* {
    jov::norvik::Blackboard& document = document_of(result);
    const std::string name = jov::api::text_of(uri, "the uri");
    const auto from = static_cast<int64_t>(to_byte_offset(document, begin, unicode_offsets));
    const auto to = static_cast<int64_t>(to_byte_offset(document, end, unicode_offsets));
    jov::norvik::SentenceInfo* sentence = jov::norvik::get_sentence(document, static_cast<unsigned>(from));
    if (sentence == nullptr || !document.collector) return nullptr;
    jov::norvik::AnnotationCollection& list = *sentence->collection;
    AnnotationIterator first = list.end();
    for (AnnotationIterator it = list.begin(); it != list.end(); ++it) {
      if ((*it)->kind == Annotation::kToken && (*it)->begin == from) {
        first = it;
        break;
      }
    }
    if (first == list.end()) return nullptr;
    // The position after the span: the first token that begins at or after `end`.
    AnnotationIterator after = first;
    // Starts one past `first`, so the range holds at least one token even when `end` is not after
    // `begin`.
    for (++after; after != list.end(); ++after) {
      if ((*after)->kind == Annotation::kToken && (*after)->begin >= to) break;
    }
    if (after == list.end()) {
      // No token past the span: end the concept with the sentence's last token.
      AnnotationIterator last = first;
      // `first` is itself a token, so `last` is valid from the start. Annotations listed after the
      // last token stay outside the range.
      for (AnnotationIterator it = first; it != list.end(); ++it) {
        if ((*it)->kind == Annotation::kToken) last = it;
      }
      after = last;
      ++after;
    }
    // The attribute text and the rule come from here, since the caller passes neither.
    const jov::api::MatchInfo& info = jov::api::APIMatchInfo;
    Concept* added =
        (*document.collector)(first, after, name, info.attribute_text, nullptr, info.rule);
    if (added == nullptr) return nullptr;
    added->flags.set(jov::norvik::concept_flag::import);
    return added;
  });
}

// A failure returns 0xFFFFFFFF, because 0 is a valid offset.
unsigned int jov_api_get_byte_offset(jov_object* result, unsigned int offset,
                                     jov_exception* error) {
  return guarded(error, 0xFFFFFFFFu, [&] { return document_of(result).get_byte_offset(offset); });
}

// Only tokens wholly inside the span lose readings: with tokens at 4-7 and 8-11, the span 4 to 9
// changes the first and stops at the second. A token stays in the list even if none of its
// readings remain.
void jov_api_remove_pos(jov_object* result, unsigned int begin, unsigned int end,
                        const char* pos, bool unicode_offsets, jov_exception* error) {
  jov::api::guarded_void(error, [&] {
    jov::norvik::Blackboard& document = document_of(result);
    const std::string wanted = jov::api::text_of(pos, "the part of speech");
    const auto from = static_cast<int64_t>(to_byte_offset(document, begin, unicode_offsets));
    const auto to = static_cast<int64_t>(to_byte_offset(document, end, unicode_offsets));
    jov::norvik::SentenceInfo* sentence = jov::norvik::get_sentence(document, static_cast<unsigned>(from));
    if (sentence == nullptr) return;
    jov::norvik::AnnotationCollection& list = *sentence->collection;
    // Unlike adding a concept, this needs no token at exactly `from`: a begin inside a token
    // starts with the next one.
    AnnotationIterator it = list.begin();
    while (it != list.end() && !((*it)->kind == Annotation::kToken && (*it)->begin >= from)) ++it;
    for (; it != list.end(); ++it) {
      if ((*it)->kind != Annotation::kToken) continue;
      // Ends the whole walk, not just this step, so it counts on tokens being in text order.
      if ((*it)->begin < from || (*it)->end > to) break;
      static_cast<Token*>(*it)->readings.remove_if(
          [&](const jov::norvik::MorphData& reading) { return reading.pos == wanted; });
    }
  });
}

}  // extern "C"
