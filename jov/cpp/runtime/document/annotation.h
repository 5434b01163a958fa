// The annotations of a document (sentences, tokens, concepts, end markers), the owning
// annotation collection and the token readings. A document is one ordered chain: each
// sentence's collection holds its concepts before their first token and their end markers
// after their last token, so one pass can open and close spans.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-tlex/large_table.h"
#include "qel/common/raw_ptr_list.h"
#include "runtime/document/attributes.h"
#include "runtime/document/boxed_optional.h"
#include "runtime/document/compact_string.h"
#include "runtime/document/id_set.h"
#include "runtime/document/interned_text.h"
#include "runtime/document/lazy_vector.h"
#include "runtime/document/slot_pool.h"
#include "runtime/document/token_properties.h"

namespace jov {
namespace norvik {

// Bit numbers of Token::token_flags that the document model and its readings use.
namespace token_flag {
enum : size_t {
  compound = 0,         // some reading came from a compound lookup result
  property_lookup = 1,  // a token-map row of a status 2000 to 2999 was applied
  punctuation = 2,      // a punctuation status (500 to 509, 3000 to 4000)
  plain_punctuation = 3,  // status 500 or 503
  tag = 4,          // the token has property "tag": its text streams split into component stems
  abbreviation = 5,  // covers a kept span that is an abbreviation of the language
  apostrophe = 6,    // status 513: the apostrophe repair looks at it
  unicode = 7,       // unknown words default to the reading "Unicode"
  markup = 8,        // status 512
  ambiguous_measurement = 9,  // a measurement part the measurement repair settles
  last_of_three_parts = 10,   // with ambiguous_measurement: last part of a 3-part measurement
  readings_final = 11,        // the lexicon lookups leave the token alone
  header_prefix = 12,         // covers a kept span that is a header prefix
};
}  // namespace token_flag

// The bits of token_flag in 32 bits.
class TokenFlags {
 public:
  bool test(size_t bit) const { return (bits_ >> bit) & 1u; }
  TokenFlags& set(size_t bit, bool value = true) {
    bits_ = value ? bits_ | (1u << bit) : bits_ & ~(1u << bit);
    return *this;
  }
  TokenFlags& reset(size_t bit) { return set(bit, false); }
  bool any() const { return bits_ != 0; }
  bool none() const { return bits_ == 0; }
  unsigned long long to_ullong() const { return bits_; }

 private:
  uint32_t bits_ = 0;
};

// The first word of every annotation, before its list links: the place plugins know as the
// virtual table pointer and never read (their call-backs read the links, kind and offsets
// that follow it). A token keeps its flags there; the other kinds leave them clear.
struct AnnotationHead {
  TokenFlags token_flags;  // bits of token_flag, set by the tokenizer and morphology
};

// The base of every annotation. Offsets are UTF-8 byte offsets into the input text, `end`
// one past the last byte. Code switches on `kind`; there is no run-time type query and no
// virtual function: a document holds millions of annotations, and the head word a table
// pointer took holds a token's flags instead, which lets its literal fit behind the fields.
// An annotation of unknown kind is deleted through `destroy`.
class Annotation : public AnnotationHead, public qel::common::BaseHook<Annotation> {
 public:
  static constexpr int32_t kSentence = 1;
  static constexpr int32_t kConcept = 2;
  static constexpr int32_t kToken = 3;
  static constexpr int32_t kEndAnnotation = 4;
  static constexpr int32_t kEndOfStream = 5;

  Annotation(int32_t k, int32_t b, int32_t e) : kind(k), begin(b), end(e) {}

  // How rule matching marks annotations with encoded rule-input ids and tests them: tokens
  // and concepts keep them (Token::push, Concept::push); the other kinds do nothing and
  // answer false.
  void push(const unsigned& id);
  bool has(const unsigned& id) const;

  // Deletes a, of whichever kind it is (null is fine).
  static void destroy(Annotation* a) noexcept;
  // The same, giving the room back to `pool` (the calling thread's slot_pool::here()): for
  // loops that delete many.
  static void destroy(Annotation* a, slot_pool::Local& pool) noexcept;

  // Annotations come from the slot pool (slot_pool.h): a document makes one per word or mark
  // and a few per sentence.
  static void* operator new(std::size_t size) { return slot_pool::allocate(size); }
  static void operator delete(void* room, std::size_t size) noexcept {
    slot_pool::release(room, size);
  }

  int32_t kind;
  int32_t begin;
  int32_t end;

 protected:
  // Not virtual: `delete` of an Annotation* would not compile, so every such delete goes
  // through destroy, which deletes the annotation as its own kind.
  ~Annotation() = default;
};

using AnnotationList = qel::common::RawPtrList<Annotation>;
using AnnotationIterator = AnnotationList::RawPtrIterator;

// A list that owns its annotations: its destructor unlinks and deletes each one. An
// annotation unlinked from it and not reinserted must be deleted by whoever unlinked it.
class AnnotationCollection : public AnnotationList {
 public:
  AnnotationCollection() = default;
  ~AnnotationCollection();
};

// One reading of a token. Copies are deep (components included). pos_id is always the
// part-of-speech table id of pos (0 for an empty or unknown tag): change pos with set_pos.
class MorphData {
 public:
  MorphData() = default;
  MorphData(std::string_view pos, std::string_view stem, double weight);

  // Sets pos and recomputes pos_id.
  void set_pos(std::string_view pos);

  // Whether a copy of the reading's bytes is a copy of it: its tag from the shared table, its
  // stem inline, no attributes or components. Most readings of a lexicon are so.
  bool copies_as_bytes() const {
    return pos.shared() && stem.is_inline() && morpho_syntax.unallocated() &&
           components.unallocated();
  }

  InternedText pos;  // one table entry per tag for the whole process
  CompactString stem;
  uint32_t pos_id = 0;  // in the room the stem leaves before the next 8-byte field
  LazyVector<InternedText> morpho_syntax;  // further attributes, in lookup order (a closed set)
  LazyVector<MorphData> components;        // readings of the parts of a compound
  double weight = 0;
};

// The readings of a token, in the order added. A flat vector of one pointer: most tokens have
// one or two readings, and a list paid a heap node for each. Adding a reading or erasing one moves the
// readings after it, so references to them do not survive that.
class Readings : public LazyVector<MorphData> {
 public:
  using LazyVector<MorphData>::LazyVector;

  // Erases every reading for which pred is true; the others keep their order. The room of
  // the erased ones stays (the taggers give it back with shrink_to_fit once they are done).
  template <class Pred>
  void remove_if(Pred pred) {
    erase(std::remove_if(begin(), end(), pred), end());
  }

  // Makes these readings copies of `other`'s (which must be another object): by their bytes
  // when every one of them copies so.
  void assign_copies(const Readings& other) {
    if (std::all_of(other.begin(), other.end(),
                    [](const MorphData& r) { return r.copies_as_bytes(); })) {
      assign_bytes(other.begin(), other.size());
    } else {
      assign(other.begin(), other.end());
    }
  }
};

// Bit numbers of Sentence::tokenizer_flags, set by the tokenizer for the repairs.
namespace sentence_flag {
enum : size_t {
  apostrophe_repair = 0,    // the sentence holds an apostrophe token
  measurement_repair = 1,   // it holds an ambiguous measurement part
};
}  // namespace sentence_flag

class Sentence : public Annotation {
 public:
  Sentence(int32_t b, int32_t e) : Annotation(kSentence, b, e) {}

  // Inserts v into encoded_bits and marks the sentence changed, also when v was present.
  void push_bit(uint32_t v) {
    encoded_bits.insert(v);
    changed = true;
  }

  AnnotationCollection collection;  // the sentence's own annotations (owned)
  IdSet encoded_bits;  // ids present in the sentence, for rule preselection
  IdSet extra_bits;
  bool changed = true;              // must be matched again
  std::bitset<64> tokenizer_flags;  // bits of sentence_flag
};

class Token : public Annotation {
 public:
  Token(int32_t b, int32_t e, std::string text)
      : Annotation(kToken, b, e), literal(std::move(text)) {}
  // The literal copied from `size` bytes at `text`: the tokenizer makes one token per word and
  // has its bytes at hand, with no string to build.
  Token(int32_t b, int32_t e, const char* text, std::size_t size)
      : Annotation(kToken, b, e), literal(text, size) {}

  // Inserts id after any equal ids, keeping `ids` sorted.
  void push(const unsigned& id);
  // Binary search in `ids`.
  bool has(const unsigned& id) const;
  // Appends a reading made from the arguments and returns it (valid until the readings change).
  MorphData& add(std::string_view pos, std::string_view stem, double weight);

  // token_flags (in the head) and then the literal: 12 bytes, byte-aligned, in the room behind
  // the annotation fields.
  CompactString literal;
  Readings readings;
  TokenProperties properties;
  LazyVector<uint32_t> ids;  // sorted ascending; duplicates kept
};

class EndAnnotation;

// Bit numbers of Concept::flags.
namespace concept_flag {
enum : size_t {
  deleted = 0,        // hidden from matching; stays in the list
  shorted_match = 1,  // inserted with shortest-match overlap handling
  import = 2,         // belongs to the output
  filtered = 3,       // deleted by a filter or delete function
  to_resolve = 4,
  to_delete = 5,  // unlinked and deleted at the end of a domain run
};
}  // namespace concept_flag

class Concept : public Annotation {
 public:
  // All flags clear, no parents; the attributes go into the own pairs.
  Concept(int32_t b, int32_t e, std::string name, const Attributes& initial);
  // The same own pairs, taking initial's room when it already holds them as add would.
  Concept(int32_t b, int32_t e, std::string name, Attributes&& initial);

  // A concept has one encoded id; a second push replaces the first.
  void push(const unsigned& id) { encoded_id = id; }
  // False while the concept is deleted.
  bool has(const unsigned& id) const {
    return !flags.test(concept_flag::deleted) && encoded_id == id;
  }

  bool is_deleted() const { return flags.test(concept_flag::deleted); }

  bool has_attribute(const std::string& key) const { return attributes.has_attribute(key); }
  const std::string& get_attribute(const std::string& key) const {
    return attributes.get_attribute(key);
  }
  const std::string* find_attribute(const std::string& key) const {
    return attributes.find_attribute(key);
  }
  unsigned add(const AttributePair& pair, ConceptAttributeStoreType store) {
    return attributes.add(pair, store);
  }
  unsigned add(const std::string& key, const std::string& value,
               ConceptAttributeStoreType store) {
    return attributes.add(key, value, store);
  }
  unsigned add(const Attributes& set, ConceptAttributeStoreType store) {
    return attributes.add(set, store);
  }
  void remove_attribute(const std::string& key, const std::string& pattern) {
    attributes.remove_attribute(key, pattern);
  }
  // Remove from the own pairs only; the shared set is left untouched.
  void remove_attributes(const std::string& key) { attributes.own.remove_attributes(key); }
  void clear_attributes() { attributes.own.clear(); }

  // Whether the concept carries wanted.first with a value matching wanted.second: after a
  // leading double quote the rest compares literally, after any other first byte the rest is
  // a regex that must match the whole value. Own values are tried before shared ones. An
  // invalid or failing regex is a non-match and a warning to the analysis-runtime logger.
  // Compiled patterns come from the process-wide regex cache. Thread-safe for readers.
  bool match(const AttributePair& wanted) const;

  uint32_t encoded_id = 0;  // first: in the room behind the annotation fields
  std::string uri;
  EndAnnotation* end_annotation = nullptr;         // set when the concept is placed
  BoxedOptional<std::vector<Concept*>> parents;    // no null, no self, no duplicate
  BoxedOptional<std::string> instance_key;         // long-term entity instance
  std::optional<int64_t> instance_id;              // document-level entity instance
  std::bitset<6> flags;
  ConceptAttributes attributes;
};

// Marks the end of the concepts whose last token precedes it; begin = end = their end.
class EndAnnotation : public Annotation {
 public:
  explicit EndAnnotation(int32_t offset) : Annotation(kEndAnnotation, offset, offset) {}

  // Inserts c before the first concept whose begin is not greater than c's, keeping the
  // vector ordered by begin from largest (innermost) to smallest.
  void add(Concept* c);

  LazyVector<Concept*> concepts;  // most markers close one concept
};

// The last annotation of every sentence's collection; begin = end = the sentence end.
class EndOfStream : public Annotation {
 public:
  explicit EndOfStream(int32_t offset) : Annotation(kEndOfStream, offset, offset) {}
};

inline void Annotation::push(const unsigned& id) {
  if (kind == kToken) {
    static_cast<Token*>(this)->push(id);
  } else if (kind == kConcept) {
    static_cast<Concept*>(this)->push(id);
  }
}

inline bool Annotation::has(const unsigned& id) const {
  if (kind == kToken) return static_cast<const Token*>(this)->has(id);
  if (kind == kConcept) return static_cast<const Concept*>(this)->has(id);
  return false;
}

// A sentence with its collection, as the sentence table and rule call contexts hold it.
struct SentenceInfo {
  explicit SentenceInfo(Sentence* s) : sentence(s), collection(&s->collection) {}

  Sentence* sentence;
  AnnotationCollection* collection;
};

// A document's sentences by sentence begin, in text order. A long document's table grows past a
// few pages, so its larger sizes go on huge pages, where a later document finds those freed.
using SentenceTable =
    std::vector<std::pair<uint32_t, SentenceInfo>,
                tlex::LargeTableAllocator<std::pair<uint32_t, SentenceInfo>, tlex::kGrowingHugeFrom>>;

// The n-th token met when stepping backwards (forwards) from the annotation at position,
// not counting that annotation; the nearest is the first. Null when the list ends first,
// when n < 1 or when position is the end.
Token* find_previous_token(AnnotationIterator position, int n);
Token* find_next_token(AnnotationIterator position, int n);

}  // namespace norvik
}  // namespace jov
