// The call-backs through which plugins read and change the document they are called on. Plugins
// are outside code: a null or wrong-kind annotation and a null text never crash the host.
#include "api/plugin_callbacks.h"

#include <string>

#include "api/buffers.h"
#include "api/error_capture.h"
#include "api/handles.h"
#include "runtime/document/annotation.h"
#include "runtime/document/attribute_value.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/concept_insertion.h"

namespace jov {
namespace api {
namespace {

using norvik::Annotation;
using norvik::Concept;
using norvik::MorphData;
using norvik::Token;

// Lets plugins walk a linked list of annotations and read or change concepts and tokens through
// plain C functions. Incoming pointers pass through small converters that check null and kind, and
// a failed check ends in a neutral value such as 0, false, null or the empty text. Adding
// attributes, collecting concepts and joining ranges also run inside guarded_logged, so an
// exception becomes such a value too. Some returned texts point into the annotation and others
// into a buffer that a later call overwrites, so a plugin must copy what it wants to keep.
const char kEmpty[] = "";

// The converted text of any_to_string and concept_get_attribute: a value's text may be
// computed, so it is copied here rather than pointed into.
thread_local std::string attribute_text_buffer;

// Both callers share one buffer per thread, so the text of one attribute is gone once the next is
// fetched on that thread.
const char* keep_attribute_text(const std::string& text) {
  attribute_text_buffer = text;
  return attribute_text_buffer.c_str();
}

// Building a std::string from a null pointer is undefined, so null is mapped to the empty string
// first.
std::string text_or_empty(const char* text) { return text == nullptr ? std::string() : text; }

// Drops const so that one converter serves reading and changing callbacks. Null stays null, but
// the kind is not checked; as_concept and as_token add that.
Annotation* annotation(const plugin_Annotation* a) {
  return static_cast<Annotation*>(const_cast<plugin_Annotation*>(a));
}

Concept* as_concept(const plugin_Annotation* a) {
  Annotation* x = annotation(a);
  // The kind tag is compared before the downcast, so callers need a single null test for both a
  // missing and a wrong-kind annotation.
  return x != nullptr && x->kind == Annotation::kConcept ? static_cast<Concept*>(x) : nullptr;
}

Token* as_token(const plugin_Annotation* a) {
  Annotation* x = annotation(a);
  return x != nullptr && x->kind == Annotation::kToken ? static_cast<Token*>(x) : nullptr;
}

norvik::Blackboard* document_of(const c_context* context) {
  return context == nullptr ? nullptr : static_cast<norvik::Blackboard*>(context->blackbrd);
}

// Attribute i of a concept over its own then its shared pairs; null outside the range.
norvik::AttributePair* attribute_at(const plugin_Annotation* a, int i) {
  Concept* c = as_concept(a);
  // Negative indexes are refused before the cast to size_t, which would turn -1 into a huge
  // number.
  if (c == nullptr || i < 0) return nullptr;
  auto index = static_cast<size_t>(i);
  norvik::Attributes& own = c->attributes.own;
  if (index < own.size()) return &own.values()[index];
  // Shared pairs are numbered after the own ones. With 2 own and 3 shared pairs, index 3 becomes
  // shared index 1, while index 5 becomes 3 and falls outside.
  index -= own.size();
  const std::shared_ptr<norvik::Attributes>& shared = c->attributes.shared;
  if (shared && index < shared->size()) return &shared->values()[index];
  return nullptr;
}

// The tokens of [begin, end) joined by separator; `write` appends one token's text.
template <typename Write>
const char* join_range(const plugin_Annotation* begin, const plugin_Annotation* end,
                       const char* separator, Write write) {
  std::string out;
  const std::string between = text_or_empty(separator);
  bool first = true;
  // The end is exclusive, so equal begin and end give the empty text. A null end, or one that does
  // not follow begin, lets the walk run to the end of the list.
  for (Annotation* a = annotation(begin); a != nullptr && a != end; a = a->next) {
    if (a->kind != Annotation::kToken) continue;
    // A flag is used instead of testing whether out is empty, so a first token with empty text
    // still gets its separator: "" and "b" joined by "-" give "-b".
    if (!first) out += between;
    first = false;
    write(*static_cast<Token*>(a), out);
  }
  // The buffer is replaced only after the walk, so an exception on the way leaves the previous
  // text whole. The next range call overwrites it.
  local_string_buffer = std::move(out);
  return local_string_buffer.c_str();
}

template <typename Handle, typename Get>
void* runtime_object(jov_object* handle, Get get) {
  // The cast is checked at run time, so a null handle or one of another kind gives null. The
  // pointer returned is bare and adds no reference; the handle has to be kept while it is used.
  Handle* h = dynamic_cast<Handle*>(Object::from_handle(handle));
  return h == nullptr ? nullptr : static_cast<void*>(get(*h));
}

}  // namespace
}  // namespace api
}  // namespace jov

using jov::api::annotation;
using jov::api::as_concept;
using jov::api::as_token;
using jov::api::kEmpty;
using jov::norvik::Annotation;
using jov::norvik::Concept;
using jov::norvik::MorphData;
using jov::norvik::Token;

extern "C" {

int norvik_plugin_get_begin_offset(const plugin_Annotation* a) {
  // The 0 for null looks the same as a real offset 0, so a plugin has to test the pointer itself
  // to tell them apart.
  return a == nullptr ? 0 : annotation(a)->begin;
}

int norvik_plugin_get_end_offset(const plugin_Annotation* a) {
  return a == nullptr ? 0 : annotation(a)->end;
}

PluginAnnotationType norvik_plugin_get_type(const plugin_Annotation* a) {
  return a == nullptr ? 0 : static_cast<PluginAnnotationType>(annotation(a)->kind);
}

plugin_Annotation* norvik_plugin_get_next(const plugin_Annotation* a) {
  // Null ends the walk in both directions, and passing that null back in gives null again.
  return a == nullptr ? nullptr : annotation(a)->next;
}

plugin_Annotation* norvik_plugin_get_prev(const plugin_Annotation* a) {
  return a == nullptr ? nullptr : annotation(a)->prev;
}

const char* norvik_plugin_any_to_string(const void* value) {
  if (value == nullptr) return jov::api::keep_attribute_text(std::string());
  // The untyped pointer is taken to be a boost::any without a check; any other type here is
  // undefined behaviour.
  return jov::api::keep_attribute_text(
      jov::norvik::to_string(*static_cast<const boost::any*>(value)));
}

const char* norvik_plugin_string_to_string(const void* text) {
  // Nothing is copied: the result points into the given std::string and lasts only while that
  // string is alive and unchanged.
  return text == nullptr ? kEmpty : static_cast<const std::string*>(text)->c_str();
}

bool norvik_plugin_concept_has_attribute(const plugin_Annotation* a, const char* key) {
  const Concept* c = as_concept(a);
  return c != nullptr && c->has_attribute(jov::api::text_or_empty(key));
}

const char* norvik_plugin_concept_get_attribute(const plugin_Annotation* a, const char* key) {
  const Concept* c = as_concept(a);
  // This path leaves the shared buffer untouched, so a text fetched earlier survives a call on
  // something that is not a concept.
  if (c == nullptr) return kEmpty;
  return jov::api::keep_attribute_text(c->get_attribute(jov::api::text_or_empty(key)));
}

const char* norvik_plugin_concept_uri(const plugin_Annotation* a) {
  const Concept* c = as_concept(a);
  return c == nullptr ? kEmpty : c->uri.c_str();
}

plugin_Annotation* norvik_plugin_concept_get_end(const plugin_Annotation* a) {
  const Concept* c = as_concept(a);
  return c == nullptr ? nullptr : static_cast<Annotation*>(c->end_annotation);
}

bool norvik_plugin_concept_add_attribute(plugin_Annotation* a, const char* key,
                                         const char* value) {
  return jov::api::guarded_logged("norvik_plugin_concept_add_attribute", false, [&] {
    Concept* c = as_concept(a);
    if (c == nullptr) return false;
    // False can mean a wrong kind of annotation, an add that returned zero or an exception caught
    // by the guard.
    return c->add(jov::api::text_or_empty(key), jov::api::text_or_empty(value),
                  jov::norvik::prefer_shared) != 0;
  });
}

plugin_Annotation* norvik_plugin_update_concept_in_collection(const c_context* context,
                                                              const plugin_Annotation* begin,
                                                              const plugin_Annotation* end,
                                                              const char* uri) {
  return jov::api::guarded_logged(
      "norvik_plugin_update_concept_in_collection", static_cast<plugin_Annotation*>(nullptr),
      [&]() -> plugin_Annotation* {
        jov::norvik::Blackboard* document = jov::api::document_of(context);
        // Without a collector there is nothing to hand the new concept to, so the call gives null.
        // A null end is not refused but passed on.
        if (document == nullptr || !document->collector || begin == nullptr) return nullptr;
        // The plugin supplies only range and uri; attribute text and rule come from APIMatchInfo,
        // which must therefore describe the current match when this is called.
        const jov::api::MatchInfo& info = jov::api::APIMatchInfo;
        Concept* added = (*document->collector)(annotation(begin), annotation(end),
                                                jov::api::text_or_empty(uri),
                                                info.attribute_text, nullptr, info.rule);
        if (added == nullptr) return nullptr;
        added->flags.set(jov::norvik::concept_flag::import);
        return added;
      });
}

plugin_Annotation* norvik_plugin_sentence_begin(plugin_Annotation* sentence) {
  auto* info = static_cast<jov::norvik::SentenceInfo*>(sentence);
  if (info == nullptr || info->collection == nullptr) return nullptr;
  return info->collection->front();
}

plugin_Annotation* norvik_plugin_sentence_end(plugin_Annotation* sentence) {
  auto* info = static_cast<jov::norvik::SentenceInfo*>(sentence);
  if (info == nullptr || info->collection == nullptr) return nullptr;
  return info->collection->back();
}

const plugin_Annotation* norvik_plugin_align_begin(const plugin_Annotation* a,
                                                   const plugin_Annotation* b) {
  if (a == b || a == nullptr) return a;
  const Annotation* at = annotation(a);
  // Steps back over neighbours with exactly the same span. For spans 0-4, 5-9, 5-9 and a start at
  // the last, it stops at the first 5-9, because 0-4 differs.
  while (at->prev != nullptr && at->prev->begin == at->begin && at->prev->end == at->end) {
    at = at->prev;
  }
  return at;
}

void norvik_plugin_concept_remove(plugin_Annotation* a) {
  // Only a flag is set. The concept is not unlinked or freed here, so a plugin in the middle of a
  // walk can still step on from it.
  if (Concept* c = as_concept(a)) c->flags.set(jov::norvik::concept_flag::deleted);
}

bool norvik_plugin_concept_is_deleted(const plugin_Annotation* a) {
  const Concept* c = as_concept(a);
  return c != nullptr && c->is_deleted();
}

const char* norvik_plugin_token_literal(const plugin_Annotation* a) {
  const Token* t = as_token(a);
  return t == nullptr ? kEmpty : t->literal.c_str();
}

bool norvik_plugin_token_has_attribute(const plugin_Annotation* a, const char* key) {
  const Token* t = as_token(a);
  return t != nullptr && t->properties.count(jov::api::text_or_empty(key)) != 0;
}

const char* norvik_plugin_token_head(const plugin_Annotation* a) {
  const Token* t = as_token(a);
  // Both containers are tested in this order because back() on an empty one is undefined.
  if (t == nullptr || t->readings.empty() || t->readings.back().components.empty()) {
    return kEmpty;
  }
  // Takes the last component of the last reading, whereas the range stems use the first reading.
  return t->readings.back().components.back().stem.c_str();
}

const char* norvik_plugin_token_pos(const plugin_Annotation* a, int i) {
  // The lookup covers null, wrong kind and an index out of range, so one null test is enough.
  const MorphData* reading = find_morph_data(a, i);
  return reading == nullptr ? kEmpty : reading->pos.c_str();
}

const char* norvik_plugin_token_stem(const plugin_Annotation* a, int i) {
  const MorphData* reading = find_morph_data(a, i);
  return reading == nullptr ? kEmpty : reading->stem.c_str();
}

void* norvik_plugin_concept_attribute_key(const plugin_Annotation* a, int i) {
  // Keys and values use the same numbering, so equal i in both calls refers to the same pair as
  // long as the attributes do not change between them.
  jov::norvik::AttributePair* pair = jov::api::attribute_at(a, i);
  return pair == nullptr ? nullptr : &pair->first;
}

void* norvik_plugin_concept_attribute_value(const plugin_Annotation* a, int i) {
  jov::norvik::AttributePair* pair = jov::api::attribute_at(a, i);
  return pair == nullptr ? nullptr : &pair->second;
}

const char* norvik_plugin_property(const c_context* context, const char* name) {
  jov::norvik::Blackboard* document = jov::api::document_of(context);
  // "language" is the one property answered. The name is wrapped in a std::string because
  // comparing two char pointers would compare addresses.
  if (document == nullptr || name == nullptr || std::string(name) != "language") return kEmpty;
  return document->language.c_str();
}

const char* norvik_plugin_range_stem(const plugin_Annotation* begin,
                                     const plugin_Annotation* end, const char* separator) {
  return jov::api::guarded_logged("norvik_plugin_range_stem", kEmpty, [&] {
    return jov::api::join_range(begin, end, separator, [](const Token& t, std::string& out) {
      // A token without readings adds no stem but still takes its separator, so "run", no reading,
      // "fast" joined by "-" give "run--fast".
      if (!t.readings.empty()) out += t.readings.front().stem;
    });
  });
}

const char* norvik_plugin_range_literal(const plugin_Annotation* begin,
                                        const plugin_Annotation* end, const char* separator) {
  return jov::api::guarded_logged("norvik_plugin_range_literal", kEmpty, [&] {
    return jov::api::join_range(begin, end, separator,
                                [](const Token& t, std::string& out) { out += t.literal; });
  });
}

MorphData* find_morph_data(const plugin_Annotation* token, int i) {
  Token* t = as_token(token);
  // The sign is tested before the cast, and the size test keeps the advance below from running
  // past the last reading.
  if (t == nullptr || i < 0 || static_cast<size_t>(i) >= t->readings.size()) return nullptr;
  auto it = t->readings.begin();
  std::advance(it, i);
  return &*it;
}

void* get_engine(jov_object* engine) {
  // Null comes back both for a wrong handle and for a right one that holds no engine.
  return jov::api::runtime_object<jov::api::Engine>(
      engine, [](jov::api::Engine& h) { return h.engine.get(); });
}

void* get_domain(jov_object* domain) {
  return jov::api::runtime_object<jov::api::Domain>(
      domain, [](jov::api::Domain& h) { return h.domain.get(); });
}

void* get_blackboard(jov_object* result) {
  return jov::api::runtime_object<jov::api::Blackboard>(
      result, [](jov::api::Blackboard& h) { return h.blackboard.get(); });
}

}  // extern "C"
