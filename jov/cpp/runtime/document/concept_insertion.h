// The document's concept collector: it decides whether a matched concept is new, an update or
// ignored, places it and its end marker among the sentence's annotations, and runs the
// follow-up steps a new concept triggers (part-of-speech filter, inheritance, deletion of
// nested duplicates, formatted values, rule functions, concept definitions, conditions).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/document/annotation.h"
#include "runtime/document/attributes.h"
#include "runtime/document/rule_context.h"

namespace jov {
namespace norvik {

class Blackboard;

// The default attributes and follow-up actions of a concept uri.
struct ConceptDefinition {
  Attributes attributes;                                // f"..." values are formatted values
  std::vector<std::pair<std::string, Attributes>> actions;  // action name, its attributes
};
using ConceptDefinitions = std::map<std::string, ConceptDefinition>;

// The longest span per uri of the concepts the document's collectors placed; it bounds the
// backward search for a bigger concept, so long sentences do not make insertion quadratic.
// A uri the collectors have only refused or met in a list so far holds -1, which bounds nothing.
using ConceptSpans = std::unordered_map<std::string, int32_t>;
struct concept_spans_key {
  using type = ConceptSpans;
  static constexpr const char* key = "concept_spans";
};

// Where the concepts of one sentence lie, per uri: it answers "may a concept of the uri enclose
// this offset, or begin there?" without walking over the sentence, where most insertions meet
// none. It holds one sentence at a time, read from its list on entering it and kept up by the
// collector; removed concepts stay held, so an answer may be a false yes, never a false no.
// Not thread-safe (the blackboard's).
class ConceptReach {
 public:
  // A uri's entry; its address stays valid while the reach lives.
  struct Uri {
    uint32_t id = 0;
    int32_t* longest = nullptr;        // the uri's value in ConceptSpans
    int32_t bucketed_longest = 0;      // the longest span ever kept in buckets
    std::vector<uint32_t> long_spans;  // spans too long for the buckets, as indexes
    uint32_t long_generation = 0;      // the sentence long_spans belong to
    bool function = false;             // a rule function's uri
  };
  // The uri's entry, made (with its ConceptSpans value) on first use. Asked once per
  // insertion, mostly with a string asked with before: that answer is in line.
  Uri& of(const std::string& uri, ConceptSpans& spans) {
    Recent& recent = recent_[(reinterpret_cast<uintptr_t>(&uri) >> 5) % recent_.size()];
    if (recent.asked == &uri && recent.entry->first.size() == uri.size() &&
        std::char_traits<char>::compare(recent.entry->first.data(), uri.data(), uri.size()) == 0) {
      return recent.entry->second;
    }
    return looked_up(uri, spans, recent);
  }
  // Holds the concepts linked in `list` now, unless it holds that list already.
  void enter(const AnnotationCollection& list, ConceptSpans& spans) {
    if (current_ != &list || head_ != list.first()) read(list, spans);
  }
  // Drops the sentence held (a concept was linked outside the collector): the next enter
  // reads its list again.
  void forget() { current_ = nullptr; }
  void note(Uri& uri, int32_t begin, int32_t end);
  // Notes that a concept stands in the list away from the token its begin names.
  void note_scattered() { scattered_ = true; }
  // False only when no span [b, e) of the uri held has b < offset < e.
  bool may_enclose(const Uri& uri, int32_t offset) const;
  // may_enclose(uri, offset) and may_begin_within(uri, offset, offset) in one look-up.
  struct Near {
    bool enclosed;
    bool begun;
  };
  Near near(const Uri& uri, int32_t offset) const;
  // False only when no span of the uri held begins in [low, high] and no concept stands away
  // from its first token: then none of the uri lies in the list between those offsets' tokens.
  bool may_begin_within(const Uri& uri, int32_t low, int32_t high) const;

 private:
  static constexpr int kShift = 6;              // 64 offsets to a bucket
  static constexpr int32_t kLongSpan = 256;     // longer spans are listed apart
  static constexpr size_t kMostLongSpans = 16;  // beyond this the walk is as cheap
  static constexpr int64_t kMostBuckets = 8;    // the same for a range of offsets
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint64_t kEmpty = UINT64_MAX;
  struct Span {
    int32_t begin;
    int32_t end;
    uint32_t next;  // the span noted before it in the same bucket, or kNone
  };
  struct Slot {
    uint64_t key;   // uri id and bucket
    uint32_t last;  // the last span noted in the bucket
  };
  static uint64_t key_of(uint32_t id, int32_t bucket) {
    return (static_cast<uint64_t>(id) << 32) | static_cast<uint32_t>(bucket);
  }
  const std::vector<uint32_t>& long_spans(const Uri& uri) const {
    static const std::vector<uint32_t> kNoSpans;
    return uri.long_generation == generation_ ? uri.long_spans : kNoSpans;
  }
  struct Recent;
  Uri& looked_up(const std::string& uri, ConceptSpans& spans, Recent& recent);
  void read(const AnnotationCollection& list, ConceptSpans& spans);
  size_t slot_of(uint64_t key) const;
  void grow();
  void clear();

  std::unordered_map<std::string, Uri> uris_;
  // Entries by the address of the uri string asked with (a rule's own, mostly), checked
  // against the entry's uri before use.
  struct Recent {
    const std::string* asked = nullptr;
    std::pair<const std::string, Uri>* entry = nullptr;
  };
  std::array<Recent, 64> recent_{};
  // The sentence held: its list (and first annotation, against a list made again at the same
  // place), its spans, the slots they take (to clear only those).
  const AnnotationCollection* current_ = nullptr;
  const Annotation* head_ = nullptr;
  uint32_t generation_ = 1;
  std::vector<Span> spans_;
  std::vector<Slot> slots_;  // open addressing, a power of two in size
  std::vector<size_t> taken_;
  bool scattered_ = false;
};
struct concept_reach_key {
  using type = ConceptReach;
  static constexpr const char* key = "concept_reach";
};

// The collector interface every concept of a document passes through. The iterators delimit
// the match: first is its first annotation, last the one just after it, both in one sentence's
// list. Returns the inserted or updated concept, or null when nothing was added.
class IAddConcept {
 public:
  virtual Concept* operator()(AnnotationIterator first, AnnotationIterator last,
                              const std::string& uri, const std::string& attribute_text,
                              Concept* parent, const std::string& rule) = 0;
  virtual Concept* operator()(const Annotation* first, const Annotation* last,
                              const std::string& uri, const std::string& attribute_text,
                              Concept* parent, const std::string& rule) {
    return (*this)(AnnotationIterator(const_cast<Annotation*>(first)),
                   AnnotationIterator(const_cast<Annotation*>(last)), uri, attribute_text,
                   parent, rule);
  }
  virtual ~IAddConcept() = default;
};

// The collector of one document; one thread at a time, as its blackboard.
class AddConceptToCollection : public IAddConcept {
 public:
  // Reads the debug keys "insertion" and "overlap" and the rule-info setting once.
  explicit AddConceptToCollection(Blackboard* blackboard);

  using IAddConcept::operator();
  // Parses the attribute text (its parse errors escape), splits a "+"-joined uri into
  // canonical values and the last piece, gives "nvk::filter" a suffix per value set, inserts.
  Concept* operator()(AnnotationIterator first, AnnotationIterator last, const std::string& uri,
                      const std::string& attribute_text, Concept* parent,
                      const std::string& rule) override;
  // The insertion proper. Exceptions of rule functions, plugins and regexes pass through.
  Concept* operator()(AnnotationIterator first, AnnotationIterator last, const std::string& uri,
                      Attributes attributes, Concept* parent, const std::string& rule);

  Blackboard* blackboard;
  bool print_insertions;
  bool add_domain_attribute;
  bool print_overlaps;

 private:
  // The parsed form of an attribute text: the rules of a domain carry few distinct texts, and
  // each would otherwise be parsed again for every concept it makes.
  Attributes parsed(const std::string& attribute_text);
  // get_sentence, asking first the sentence of the previous insertion.
  SentenceInfo* sentence_at(int32_t offset);

  ConceptSpans* spans_ = nullptr;  // the blackboard's entries, looked up on first use
  ConceptReach* reach_ = nullptr;
  size_t sentence_hint_ = 0;       // index in the sentence table of the last sentence found
  std::unordered_map<std::string, Attributes> parsed_;
};

// Counts a profiler hit for every concept the base insertion returns.
class AddConceptToCollectionProfiler : public AddConceptToCollection {
 public:
  using AddConceptToCollection::AddConceptToCollection;
  using AddConceptToCollection::operator();
  Concept* operator()(AnnotationIterator first, AnnotationIterator last, const std::string& uri,
                      const std::string& attribute_text, Concept* parent,
                      const std::string& rule) override;
};

// A profiling collector when the blackboard has a profiler, else a plain one.
std::shared_ptr<IAddConcept> create_collector(Blackboard* blackboard);

// The nvk::filter uri for a value set: the decimal hash of the sorted values joined by NUL
// bytes, so different value sets give different uris (0 without values).
std::string filter_uri(const Attributes& attributes);

// Code of find_insertion_point.
enum insertion_code { insert_before = 0, same_concept = 1, ignore_concept = 2 };

// Where a concept (begin, end, uri) goes in the window [window.first, window.second).
std::pair<Annotation*, int> find_insertion_point(std::pair<Annotation*, Annotation*> window,
                                                 int32_t begin, int32_t end,
                                                 const std::string& uri);
// Records c's span in the document's bounds. Code that links concepts into a sentence without
// a collector (imports) calls it too, or bigger concepts of that uri may be missed.
void note_concept_span(Blackboard& blackboard, const Concept& c);
// The same for a concept that may stand after tokens that begin before it (an import keeps the
// order it is given): its bound counts from the begin of the first token after it in the list.
void note_placed_concept_span(Blackboard& blackboard, const Concept& c);

// The nearest concept of the uri before position with begin < `begin` < its end, or null.
// With bounds that know the uri, the walk stops at the first token from which no concept of the
// uri could still reach `begin`; otherwise it walks the whole sentence.
Concept* has_bigger_concepts(AnnotationIterator position, int32_t begin, int32_t end,
                             const std::string& uri, const ConceptSpans* bounds = nullptr);
// The run of concepts in front of the token at a (after the sentence's own concept).
std::pair<Annotation*, Annotation*> find_range(Annotation* a, const AnnotationCollection& list);
AnnotationIterator align_begin(AnnotationIterator it);
Concept* align_begin_concept(Concept* c);
// Whether the input bytes [begin, end) hold a line feed; false without input.
bool has_crlf(const Blackboard& blackboard, int32_t begin, int32_t end);
EndAnnotation* add_end_annotation(AnnotationCollection& list, AnnotationIterator match_end,
                                  Concept* c);
void move_to_new_location(AnnotationCollection& list, Annotation* a);

void add_parent(Concept* c, Concept* parent);
bool has_parent(const Concept* c, const Concept* parent);
void remove_parent(Concept* c, Concept* parent);
// Follows first parents at most 5 steps; null stays null.
Concept* get_top_level_capture_group(Concept* c);
Concept* get_top_level_capture_group_recursive(Concept* c, int& level);
inline void assert_level_capture_group(Concept*) {}

// Sets flag bit n on nested concepts; false when a shortest match stops it. Throws
// std::out_of_range for n > 5 when the range holds a concept.
bool mark_childeren_as_deleted(Concept* a, size_t n);
bool mark_childeren_as_deleted(AnnotationIterator first, AnnotationIterator last,
                               const std::string& uri, size_t n);
bool mark_childeren_as_deleted(AnnotationCollection& list, Concept* c, size_t n);

// Keeps the concept when one of its "pos" values accepts its part-of-speech sequence; drops
// the "pos" values and marks a refused concept deleted. Patterns come from the regex cache.
bool apply_pos_filter(AnnotationCollection& list, Concept* c);
void apply_inheritance(AnnotationCollection& list, Concept* c);
Attributes collect_inheritance_attribute(AnnotationCollection& list, Concept* c);
Attributes collect_inheritance_attribute(AnnotationCollection& list, Concept* c,
                                         const std::string& reference);
void reset_encoding(Blackboard& blackboard, Concept* c, Sentence* sentence);
// Marks the concept deleted at the first "_condition" key=value the memento store does not
// hold at its begin (a value without "=" fails).
void apply_conditions(Blackboard& blackboard, Concept* c);
void apply_concept_definitions(AddConceptToCollection& collector,
                               const ConceptDefinitions& definitions, Concept* c,
                               runtime::Context& context);
// Debug print of the annotations from c up to its end marker on standard output.
void print_annotaion_range(const Concept* c);

}  // namespace norvik
}  // namespace jov
