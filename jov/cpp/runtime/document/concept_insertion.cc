// Concept insertion: placement, end markers, parents, nested deletion and follow-up steps.
#include "runtime/document/concept_insertion.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "format/domain_file.h"
#include "runtime/document/analyzer_base.h"
#include "runtime/document/annotation_printer.h"
#include "runtime/document/attribute_parser.h"
#include "runtime/document/attribute_resolution.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/domain_interface.h"
#include "runtime/document/memento.h"
#include "runtime/document/navigation.h"
#include "runtime/document/profiler_interface.h"
#include "runtime/document/rule_function_types.h"
#include "runtime/document/text_streams.h"
#include "util/environment.h"
#include "util/logger.h"
#include "util/output.h"
#include "util/regex.h"

namespace jov {
namespace norvik {

namespace {

// Places a matched concept into a sentence's linked annotation list, or merges it with or refuses
// it against concepts of the same uri already there. The text form of the collector parses
// attributes and settles the uri, then the main form finds the sentence, looks for enclosing and
// equal concepts, inserts, adds the end marker, and runs filters, inheritance, nested deletion,
// functions, definitions and conditions in that order. ConceptReach indexes the spans of one
// sentence by uri, so that most list walks can be skipped; it and the per-uri longest span have to
// be told of each insertion, or those shortcuts miss concepts.
constexpr uint32_t kEncodedBit = domain_file::label::kConcept;

// Null counts as no concept, so the loops that walk prev or next while this holds also stop at
// either end of the list.
bool is_concept(const Annotation* a) { return a != nullptr && a->kind == Annotation::kConcept; }

// Uri equality for the walks over neighbouring concepts, which mostly meet other uris: the
// uris of one domain often differ only in their last bytes, so those are compared first.
inline bool same_uri(const std::string& a, const std::string& b) {
  // The size test comes first so that a and b can be indexed alike, and the empty case returns
  // before size - 1 could wrap. With the last bytes known equal, memcmp has size - 1 bytes left to
  // compare.
  const size_t size = a.size();
  if (size != b.size()) return false;
  if (size == 0) return true;
  if (a[size - 1] != b[size - 1]) return false;
  return std::memcmp(a.data(), b.data(), size - 1) == 0;
}

// Reads an inherit reference such as person[2].name: group 1 is the uri, group 2 a single digit
// from 1 to 9, and group 3 the key, unmatched when the reference ends at the bracket. Built once,
// on first use.
const Regex& inherit_regex() {
  static const Regex regex(R"(([A-Za-z_0-9]+)\[([1-9])\](?:\.([A-Za-z_0-9]+))?)", false);
  return regex;
}

// The formatted-value resolver of a call context.
FormatResolver resolver_of(Blackboard& bb, const runtime::Context& context) {
  // The uri is copied into the returned closure, while the blackboard and the context are held by
  // reference. The resolver must therefore not outlive either of them; resolve() uses it up within
  // one call.
  std::string function_uri;
  if (bb.analyzer_guard != nullptr && bb.analyzer_guard->analyzer != nullptr) {
    function_uri = bb.analyzer_guard->analyzer->resolve_formated_attribute_function;
  }
  return [&bb, function_uri, &context](const std::string& format_text) {
    return resolve_attribute(bb, function_uri, format_text, context);
  };
}

// Whether some value still waits for its formatted text: most insertions carry none, and
// need no resolver.
bool has_unresolved(const Attributes& attributes) {
  // The pointer form of any_cast gives null for a value of another type, so plain values are
  // passed over without an exception. An empty resolved text is what marks a formatted value as
  // still waiting.
  return !attributes.empty() && std::any_of(attributes.begin(), attributes.end(), [](const AttributePair& p) {
    const auto* value = boost::any_cast<AttributeFormatValue>(&p.second);
    return value != nullptr && value->resolved.empty();
  });
}

void resolve(Blackboard& bb, Attributes& attributes, const runtime::Context& context) {
  if (!has_unresolved(attributes)) return;
  resolve_attributes(attributes, bb.allow_plugins(), resolver_of(bb, context));
}

// Bounds the parsed attribute texts a collector keeps (a domain has far fewer).
constexpr size_t kMostParsedTexts = 1 << 14;

// Own pairs then shared pairs of c, as (key, value) references.
template <class F>
void for_each_pair(const Concept* c, F f) {
  // Own pairs are handed out before shared ones, and a key present in both is handed out twice;
  // callers that want one source per key have to track that themselves.
  for (const AttributePair& p : c->attributes.own) f(p);
  if (c->attributes.shared != nullptr) {
    for (const AttributePair& p : *c->attributes.shared) f(p);
  }
}

}  // namespace

// Makes the uri of a filter from its attribute values alone; the keys take no part. Sorting makes
// the order of the attributes irrelevant, and the NUL after each value keeps the pairs ab, c and
// a, bc from joining to the same text. Without attributes the suffix is 0.
std::string filter_uri(const Attributes& attributes) {
  if (attributes.empty()) return std::string(FUNC_FILTER) + "0";
  std::vector<std::string> values;
  for (const AttributePair& p : attributes) values.push_back(to_string(p.second));
  std::sort(values.begin(), values.end());
  std::string joined;
  for (const std::string& v : values) {
    joined += v;
    joined += '\0';
  }
  return std::string(FUNC_FILTER) + std::to_string(std::hash<std::string>()(joined));
}

AddConceptToCollection::AddConceptToCollection(Blackboard* bb)
    : blackboard(bb),
      print_insertions(bb->debug_options["insertion"]),
      add_domain_attribute(bb->settings.rule_info),
      print_overlaps(bb->debug_options["overlap"]) {}

// Parses an attribute text once and answers repeats from parsed_. The result is returned by value,
// since the caller goes on to add pairs to it and move it away. Once the cache holds 16384 texts,
// the ones in it still serve, and a new text is parsed at each call.
Attributes AddConceptToCollection::parsed(const std::string& attribute_text) {
  if (attribute_text.empty()) return Attributes();
  auto found = parsed_.find(attribute_text);
  if (found != parsed_.end()) return found->second;
  bool complete = true;
  Attributes attributes = parse_attributes(attribute_text, &complete);
  // An incomplete text is parsed (and reported) again each time, as it always was.
  if (complete && parsed_.size() < kMostParsedTexts) parsed_.emplace(attribute_text, attributes);
  return attributes;
}

SentenceInfo* AddConceptToCollection::sentence_at(int32_t offset) {
  auto& table = blackboard->sentences;
  const auto at = static_cast<uint32_t>(offset);
  // The sentence get_sentence finds: the last whose begin is not after the offset.
  const size_t hint = sentence_hint_;
  // The remembered index is tested against the table at each call, so an outdated hint costs a
  // search but gives no wrong sentence. With begins 0, 40 and 90, offset 55 finds index 1, and
  // offset 60 is then answered here because 40 <= 60 < 90. Offset 0 goes past the hint, as it
  // takes the first sentence whatever its begin.
  if (at != 0 && hint < table.size() && table[hint].first <= at &&
      (hint + 1 == table.size() || at < table[hint + 1].first)) {
    return &table[hint].second;
  }
  if (table.empty()) return nullptr;
  if (at == 0) return &table.front().second;
  // upper_bound gives the first sentence that begins after the offset, so the one before it holds
  // the offset. If even the first sentence begins later, there is none, and the caller inserts
  // nothing.
  auto it = std::upper_bound(
      table.begin(), table.end(), at,
      [](uint32_t value, const std::pair<uint32_t, SentenceInfo>& e) { return value < e.first; });
  if (it == table.begin()) return nullptr;
  sentence_hint_ = static_cast<size_t>(std::prev(it) - table.begin());
  return &std::prev(it)->second;
}

// Turns the rule's text arguments into the uri and attributes that the main overload takes. A uri
// with plus signs is split: a+b+c adds canonical a and canonical b and goes on as c. A bare filter
// uri is replaced by one derived from its attributes, so filters with different values are not
// taken for the same concept.
Concept* AddConceptToCollection::operator()(AnnotationIterator first, AnnotationIterator last,
                                            const std::string& uri,
                                            const std::string& attribute_text, Concept* parent,
                                            const std::string& rule) {
  Attributes attributes = parsed(attribute_text);
  // Most uris go on as they came, without a copy.
  std::string changed;
  // Uris are short: a scan in line costs less than the library's search call.
  if (std::find(uri.begin(), uri.end(), '+') != uri.end()) {
    size_t start = 0;
    for (size_t plus = uri.find('+'); plus != std::string::npos; plus = uri.find('+', start)) {
      attributes.add("canonical", uri.substr(start, plus - start));
      start = plus + 1;
    }
    changed = uri.substr(start);
  } else if (uri.size() == sizeof(FUNC_FILTER) - 1 && uri == FUNC_FILTER) {
    changed = filter_uri(attributes);
  } else {
    return (*this)(first, last, uri, std::move(attributes), parent, rule);
  }
  return (*this)(first, last, changed, std::move(attributes), parent, rule);
}

Concept* AddConceptToCollectionProfiler::operator()(AnnotationIterator first,
                                                    AnnotationIterator last,
                                                    const std::string& uri,
                                                    const std::string& attribute_text,
                                                    Concept* parent, const std::string& rule) {
  // The base call is qualified to run the plain insertion rather than this override again. A hit
  // is recorded when a concept comes back, be it new, updated or already marked deleted; a refused
  // insertion returns null and is not recorded.
  Concept* c = AddConceptToCollection::operator()(first, last, uri, attribute_text, parent, rule);
  if (c != nullptr && blackboard->profiler != nullptr) blackboard->profiler->hit(rule, c);
  return c;
}

std::shared_ptr<IAddConcept> create_collector(Blackboard* blackboard) {
  // The choice is made once, when the collector is created, so a profiler set on the blackboard
  // later is not noticed by a plain collector.
  if (blackboard->profiler != nullptr) {
    return std::make_shared<AddConceptToCollectionProfiler>(blackboard);
  }
  return std::make_shared<AddConceptToCollection>(blackboard);
}

// Skips the end markers of earlier concepts, which stand in front of the token they were closed
// at. The result may be the null iterator when only markers are left, so callers test it before
// reading begin.
AnnotationIterator align_begin(AnnotationIterator it) {
  while (it.get() != nullptr && it->kind == Annotation::kEndAnnotation) ++it;
  return it;
}

// Returns the first in the unbroken run of concepts before c that have exactly its span, or c
// itself if there is none. Any other annotation or a different span ends the run.
Concept* align_begin_concept(Concept* c) {
  if (c == nullptr) return nullptr;
  Concept* first = c;
  for (Annotation* a = c->prev; is_concept(a) && a->begin == c->begin && a->end == c->end;
       a = a->prev) {
    first = static_cast<Concept*>(a);
  }
  return first;
}

// Finds or makes the entry of a uri. Ids count up from 0 in order of first sight and stay fixed,
// because clear() keeps the entries. The bound pointer leads into the document's span map, where a
// new uri starts at -1, meaning no bound is known; an existing bound is left as it is.
ConceptReach::Uri& ConceptReach::looked_up(const std::string& uri, ConceptSpans& spans,
                                           Recent& recent) {
  auto [found, made] = uris_.try_emplace(uri);
  if (made) {
    found->second.id = static_cast<uint32_t>(uris_.size() - 1);
    found->second.longest = &spans.try_emplace(uri, -1).first->second;
    found->second.function = is_function(uri);
  }
  recent = Recent{&uri, &*found};
  return found->second;
}

// Linear probing: returns the slot that holds the key, or the empty slot where it would go, so
// callers compare the key before they trust the slot. The mask needs a power-of-two table that is
// not empty, and the probe needs at least one free slot to end. The shift brings high bits of the
// product down to where the mask keeps them.
size_t ConceptReach::slot_of(uint64_t key) const {
  const size_t mask = slots_.size() - 1;
  uint64_t hash = key * 0x9E3779B97F4A7C15ull;
  hash ^= hash >> 29;
  size_t at = static_cast<size_t>(hash) & mask;
  while (slots_[at].key != key && slots_[at].key != kEmpty) at = (at + 1) & mask;
  return at;
}

// Doubles the table, starting at 256 slots, and places each used slot again, since its position
// depends on the mask. taken_ holds positions and so is rebuilt with it. The chains need no
// change: they link indexes into spans_, which does not move here.
void ConceptReach::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<size_t>(256, old.size() * 2), Slot{kEmpty, kNone});
  taken_.clear();
  for (const Slot& slot : old) {
    if (slot.key == kEmpty) continue;
    const size_t at = slot_of(slot.key);
    slots_[at] = slot;
    taken_.push_back(at);
  }
}

// Empties just the slots in use, so the cost follows the sentence and not the table size. The long
// spans of each uri are not touched; the new generation marks them as outdated. A bucketed_longest
// from an earlier sentence also stays, which is still a valid upper bound and at worst widens a
// search.
void ConceptReach::clear() {
  for (const size_t at : taken_) slots_[at] = Slot{kEmpty, kNone};
  taken_.clear();
  spans_.clear();
  scattered_ = false;
  ++generation_;
}

// Rebuilds the index from one sentence list. Deleted concepts are noted as well, because the list
// walks this index stands in for do not look at that flag either.
void ConceptReach::read(const AnnotationCollection& list, ConceptSpans& spans) {
  const Annotation* head = list.first();
  clear();
  current_ = &list;
  head_ = head;
  // From the end, so each concept meets the token that follows its run first. The list's
  // first annotation (the sentence's own concept) stands before every token.
  const Annotation* token = nullptr;
  for (const Annotation* a = list.last(); a != nullptr; a = a->prev) {
    if (a->kind == Annotation::kToken) {
      token = a;
      continue;
    }
    if (a->kind != Annotation::kConcept) continue;
    const auto* c = static_cast<const Concept*>(a);
    // A concept whose begin differs from that of the next token, or that no token follows, stands
    // where its offsets do not tell. Once that happens, questions about where concepts begin are
    // answered with maybe, which sends the caller to the real list.
    if (a != head && (token == nullptr || token->begin != c->begin)) scattered_ = true;
    note(of(c->uri, spans), c->begin, c->end);
  }
}

// Files a span under its uri. Longer spans than kLongSpan go to a list of the uri's own, because
// one of them in the buckets would raise bucketed_longest and make each later lookup probe many
// buckets. The others are chained, newest first, in the bucket of their begin.
void ConceptReach::note(Uri& uri, int32_t begin, int32_t end) {
  const auto n = static_cast<uint32_t>(spans_.size());
  if (end - begin > kLongSpan) {
    // The list still belongs to an earlier sentence, so it is dropped at its first use in this
    // one.
    if (uri.long_generation != generation_) {
      uri.long_spans.clear();
      uri.long_generation = generation_;
    }
    spans_.push_back(Span{begin, end, kNone});
    uri.long_spans.push_back(n);
    return;
  }
  uri.bucketed_longest = std::max(uri.bucketed_longest, end - begin);
  // Keeps the table at most half full, which is what lets slot_of end. With 256 slots the 129th
  // key triggers growth, since 129 * 2 is more than 256, and an empty table grows at the first
  // key. It has to come before slot_of, as growing moves every slot.
  if ((taken_.size() + 1) * 2 > slots_.size()) grow();
  const uint64_t key = key_of(uri.id, begin >> kShift);
  const size_t at = slot_of(key);
  Slot& slot = slots_[at];
  if (slot.key == kEmpty) {
    slot = Slot{key, kNone};
    taken_.push_back(at);
  }
  spans_.push_back(Span{begin, end, slot.last});
  slot.last = n;
}

// Tells whether a noted span of the uri has the offset strictly inside. False means there is none
// among the noted spans; true may just mean that the uri has too many long spans to be worth
// checking.
bool ConceptReach::may_enclose(const Uri& uri, int32_t offset) const {
  const std::vector<uint32_t>& longs = long_spans(uri);
  if (longs.size() > kMostLongSpans) return true;
  for (const uint32_t n : longs) {
    if (spans_[n].begin < offset && offset < spans_[n].end) return true;
  }
  if (slots_.empty() || uri.bucketed_longest == 0) return false;
  // A bucketed span enclosing the offset begins in (offset - longest, offset).
  const int64_t low = (static_cast<int64_t>(offset) - uri.bucketed_longest) >> kShift;
  // A longest span of 30 and offset 100 shows the limits: a span that begins at 70 ends at 100 at
  // the latest and does not enclose it, and one that begins at 100 does not either. The 64-bit
  // arithmetic keeps the subtraction from overflowing.
  const int64_t high = (static_cast<int64_t>(offset) - 1) >> kShift;
  for (int64_t bucket = low; bucket <= high; ++bucket) {
    const uint64_t key = key_of(uri.id, static_cast<int32_t>(bucket));
    const Slot& slot = slots_[slot_of(key)];
    if (slot.key != key) continue;
    for (uint32_t n = slot.last; n != kNone; n = spans_[n].next) {
      if (spans_[n].begin < offset && offset < spans_[n].end) return true;
    }
  }
  return false;
}

// Answers two questions in one pass: whether a span has the offset strictly inside, and whether
// one begins exactly there. Both err towards true, which costs a list walk; a wrong false would
// let a duplicate or nested concept through.
ConceptReach::Near ConceptReach::near(const Uri& uri, int32_t offset) const {
  const std::vector<uint32_t>& longs = long_spans(uri);
  if (longs.size() > kMostLongSpans) return Near{true, true};
  Near near{false, scattered_};
  for (const uint32_t n : longs) {
    near.enclosed = near.enclosed || (spans_[n].begin < offset && offset < spans_[n].end);
    near.begun = near.begun || spans_[n].begin == offset;
  }
  if (slots_.empty()) return near;
  const int64_t low = (static_cast<int64_t>(offset) - uri.bucketed_longest) >> kShift;
  // Unlike in may_enclose, the bucket of the offset itself is included, because begun asks for
  // spans that begin right at it.
  const int64_t high = static_cast<int64_t>(offset) >> kShift;
  for (int64_t bucket = low; bucket <= high && !(near.enclosed && near.begun); ++bucket) {
    const uint64_t key = key_of(uri.id, static_cast<int32_t>(bucket));
    const Slot& slot = slots_[slot_of(key)];
    if (slot.key != key) continue;
    for (uint32_t n = slot.last; n != kNone && !(near.enclosed && near.begun);
         n = spans_[n].next) {
      near.enclosed = near.enclosed || (spans_[n].begin < offset && offset < spans_[n].end);
      near.begun = near.begun || spans_[n].begin == offset;
    }
  }
  return near;
}

// Tells whether a noted span of the uri may begin in [low, high], both ends included. As in the
// other questions, true is the answer whenever checking is unreliable or too costly.
bool ConceptReach::may_begin_within(const Uri& uri, int32_t low, int32_t high) const {
  const std::vector<uint32_t>& longs = long_spans(uri);
  if (scattered_ || longs.size() > kMostLongSpans) return true;
  for (const uint32_t n : longs) {
    if (low <= spans_[n].begin && spans_[n].begin <= high) return true;
  }
  if (slots_.empty() || high < low) return false;
  // A wide range would probe one slot per bucket, so from kMostBuckets on the list walk is left to
  // decide.
  if ((static_cast<int64_t>(high) >> kShift) - (low >> kShift) >= kMostBuckets) return true;
  for (int64_t bucket = low >> kShift; bucket <= (high >> kShift); ++bucket) {
    const uint64_t key = key_of(uri.id, static_cast<int32_t>(bucket));
    const Slot& slot = slots_[slot_of(key)];
    if (slot.key != key) continue;
    for (uint32_t n = slot.last; n != kNone; n = spans_[n].next) {
      if (low <= spans_[n].begin && spans_[n].begin <= high) return true;
    }
  }
  return false;
}

namespace {

// Notes c in the document's bounds and reach; `span` bounds the walk back to c.
void note_span(Blackboard& blackboard, const Concept& c, int32_t span) {
  // Raises the uri's bound to at least 0, which turns an unknown -1 into a known bound. The reach
  // is then made to forget its sentence, because this path records the length but not the span
  // itself.
  ConceptReach& reach = blackboard[concept_reach_key()];
  ConceptReach::Uri& entry = reach.of(c.uri, blackboard[concept_spans_key()]);
  *entry.longest = std::max(*entry.longest, std::max(span, 0));
  reach.forget();
}

}  // namespace

void note_concept_span(Blackboard& blackboard, const Concept& c) {
  note_span(blackboard, c, c.end - c.begin);
}

void note_placed_concept_span(Blackboard& blackboard, const Concept& c) {
  // The backward walk stops at a token by that token's begin; every token it meets before c
  // begins at or after the first token that follows c.
  int32_t from = c.begin;
  // Looks for the first token after c, because its begin may lie before that of c when c was
  // placed by position rather than by offset.
  for (const Annotation* a = c.next; a != nullptr; a = a->next) {
    if (a->kind == Annotation::kToken) {
      from = std::min(from, a->begin);
      break;
    }
  }
  // For a concept 10 to 30 in front of a token that begins at 6, the noted length is 24 and not
  // 20. A search for offset 29 would stop at that token with 20, since 6 + 20 <= 29, and miss the
  // concept; with 24 it goes on, since 6 + 24 > 29.
  note_span(blackboard, c, c.end - from);
}

namespace {

// has_bigger_concepts with the uri's longest span at hand (negative: not known).
Concept* find_bigger_concept(AnnotationIterator position, int32_t begin, const std::string& uri,
                             int32_t longest) {
  // Walks back from the position, itself included, to the nearest concept of the uri with begin
  // strictly inside. With a longest span of 12 and begin 40, a token at 20 ends the walk, as
  // nothing before it can reach past 32. Deleted concepts count as well.
  for (Annotation* a = position.get(); a != nullptr; a = a->prev) {
    if (a->kind == Annotation::kToken) {
      // Concepts stand in front of their first token, so none before this one can reach begin.
      if (longest >= 0 && static_cast<int64_t>(a->begin) + longest <= begin) break;
      continue;
    }
    if (a->kind != Annotation::kConcept) continue;
    auto* c = static_cast<Concept*>(a);
    // The offsets first: most concepts passed end before `begin`.
    if (c->begin < begin && begin < c->end && same_uri(c->uri, uri)) return c;
  }
  return nullptr;
}

}  // namespace

Concept* has_bigger_concepts(AnnotationIterator position, int32_t begin, int32_t /*end*/,
                             const std::string& uri, const ConceptSpans* bounds) {
  // Without a bounds table, or for a uri not in it, the length stays -1 and the walk runs to the
  // front of the list. The end offset is not used: whether the concept found covers it or just
  // overlaps is for the caller to decide.
  int32_t longest = -1;
  if (bounds != nullptr) {
    auto found = bounds->find(uri);
    if (found != bounds->end()) longest = found->second;
  }
  return find_bigger_concept(position, begin, uri, longest);
}

// Returns the run of neighbouring concepts around the position as a half-open range: first is in
// it, second is the annotation after it. Both are the same when there is no run. A null position
// means the end of the list.
std::pair<Annotation*, Annotation*> find_range(Annotation* a, const AnnotationCollection& list) {
  if (list.empty()) return {nullptr, nullptr};
  Annotation* p = a != nullptr ? a->prev : list.last();
  while (is_concept(p)) p = p->prev;
  Annotation* start = nullptr;
  if (p != nullptr) {
    start = p->next;
  } else {
    // The walk reached the front of the list, whose first annotation is the sentence's own
    // concept. It is stepped over so that nothing is placed before it, unless it is alone in the
    // list.
    start = list.first()->next != nullptr ? list.first()->next : list.first();
  }
  Annotation* stop = start;
  while (is_concept(stop)) stop = stop->next;
  return {start, stop};
}

namespace {

// find_insertion_point in one pass over the window; `same_possible` false says no concept of
// the uri begins at `begin` there, so only the place before the first contained one is asked.
std::pair<Annotation*, int> insertion_point(std::pair<Annotation*, Annotation*> window,
                                            int32_t begin, int32_t end, const std::string& uri,
                                            bool same_possible) {
  // Keeps wider concepts in front of the ones they contain. For a new 10 to 30, a concept of the
  // same uri at 10 to 30 is the same one, one at 10 to 40 makes the new one ignored, and one at 10
  // to 20 has it placed in front.
  Annotation* contained = nullptr;  // the first annotation within [begin, end]
  for (Annotation* a = window.first; a != nullptr && a != window.second; a = a->next) {
    if (contained == nullptr && a->begin >= begin && a->end <= end) {
      contained = a;
      // With no equal begin possible, no later annotation could change the answer.
      if (!same_possible) break;
    }
    if (!same_possible || !is_concept(a)) continue;
    auto* c = static_cast<Concept*>(a);
    if (c->begin != begin || !same_uri(c->uri, uri)) continue;
    if (c->end == end) return {c, same_concept};
    if (end < c->end) return {c, ignore_concept};
    Annotation* earliest = c;
    // Other concepts that end where c does are nested with it, so the new and longer one goes in
    // front of them too.
    for (Annotation* p = c->prev; is_concept(p) && p->end == c->end; p = p->prev) earliest = p;
    return {earliest, insert_before};
  }
  // Nothing of the uri begins here, so the place is before the first annotation the new span
  // contains, or at the end of the window if it contains none.
  return {contained != nullptr ? contained : window.second, insert_before};
}

// insertion_point(find_range(token, list), ...) for a start that is not a concept: the walk
// back to the run's first concept tests the kind alone, and nothing walks the run twice
// forwards. The run grows with the concepts that begin at the token.
std::pair<Annotation*, int> insertion_point_before(Annotation* token,
                                                   const AnnotationCollection& list,
                                                   int32_t begin, int32_t end,
                                                   const std::string& uri, bool same_possible) {
  // The caller has made sure that token has a predecessor. With no concepts before it the window
  // is empty, and the token itself becomes the insertion point.
  const Annotation* head = list.first();  // the sentence's own concept leads no run
  Annotation* first = token;
  for (Annotation* a = token->prev; is_concept(a) && a != head; a = a->prev) first = a;
  return insertion_point({first, token}, begin, end, uri, same_possible);
}

}  // namespace

std::pair<Annotation*, int> find_insertion_point(std::pair<Annotation*, Annotation*> window,
                                                 int32_t begin, int32_t end,
                                                 const std::string& uri) {
  return insertion_point(window, begin, end, uri, true);
}

// Looks for a line feed in [begin, end), cut off at the input length; a carriage return alone does
// not count. The sign of begin is tested before the cast, which would turn a negative offset into
// a huge one.
bool has_crlf(const Blackboard& bb, int32_t begin, int32_t end) {
  if (begin >= end || bb.input_text == nullptr || begin < 0) return false;
  size_t stop = std::min(static_cast<size_t>(end), bb.input_length);
  if (static_cast<size_t>(begin) >= stop) return false;
  return std::memchr(bb.input_text + begin, '\n', stop - begin) != nullptr;
}

// Links c to an end marker just in front of match_end. Concepts that end at the same place share
// one marker, so an existing one is reused before a new one is made. At the end of the list or at
// a sentence there is no marker, and c->end_annotation stays as it was; callers have to allow for
// null.
EndAnnotation* add_end_annotation(AnnotationCollection& list, AnnotationIterator match_end,
                                  Concept* c) {
  Annotation* x = match_end.get();
  if (x == nullptr || x->kind == Annotation::kSentence) return nullptr;
  EndAnnotation* target = nullptr;
  if (x->kind == Annotation::kEndAnnotation) {
    target = (x->prev != nullptr && x->prev->kind == Annotation::kEndAnnotation)
                 ? static_cast<EndAnnotation*>(x->prev)
                 : static_cast<EndAnnotation*>(x);
  } else if (x->prev != nullptr && x->prev->kind == Annotation::kEndAnnotation) {
    target = static_cast<EndAnnotation*>(x->prev);
  } else {
    target = new EndAnnotation(c->end);
    list.insert(x, target);
  }
  target->add(c);
  c->end_annotation = target;
  return target;
}

// Moves a in front of the neighbours that begin with it and end no later, so a 10 to 30 ends up
// before a 10 to 20. The concept object stays the same and is just linked elsewhere, so pointers
// to it hold.
void move_to_new_location(AnnotationCollection& list, Annotation* a) {
  Annotation* earliest = nullptr;
  for (Annotation* p = a->prev; is_concept(p) && p->begin == a->begin && p->end <= a->end;
       p = p->prev) {
    earliest = p;
  }
  if (earliest == nullptr) return;
  list.unlink(a);
  list.insert(earliest, a);
}

// Adds a parent once and refuses a concept as its own parent. The first one added stays at the
// front as long as it is not removed, and that is the one the walk to the top-level group follows.
void add_parent(Concept* c, Concept* parent) {
  if (parent == nullptr || parent == c || c == nullptr) return;
  if (!c->parents) {
    c->parents.emplace(1, parent);
    return;
  }
  auto& list = *c->parents;
  if (std::find(list.begin(), list.end(), parent) == list.end()) list.push_back(parent);
}

bool has_parent(const Concept* c, const Concept* parent) {
  if (parent == nullptr || c == nullptr || !c->parents) return false;
  const auto& list = *c->parents;
  return std::find(list.begin(), list.end(), parent) != list.end();
}

// Removing the last parent leaves an empty list behind, not an absent one. Code that reads the
// front must therefore test for both.
void remove_parent(Concept* c, Concept* parent) {
  if (c == nullptr || !c->parents) return;
  auto& list = *c->parents;
  auto it = std::find(list.begin(), list.end(), parent);
  if (it != list.end()) list.erase(it);
}

Concept* get_top_level_capture_group_recursive(Concept* c, int& level) {
  if (c == nullptr) return nullptr;
  // Follows the first parent upwards. The limit of five steps, counted in the caller's level, also
  // ends the walk if parents form a loop.
  while (level < 5 && c->parents && !c->parents->empty()) {
    c = c->parents->front();
    ++level;
  }
  return c;
}

Concept* get_top_level_capture_group(Concept* c) {
  int level = 0;
  return get_top_level_capture_group_recursive(c, level);
}

// Marks with flag n each concept up to the end marker of a that has its uri or has it as parent,
// and does the same below each one marked. Returns false when a shortest match that begins after a
// stands in the way; marks set until then stay.
bool mark_childeren_as_deleted(Concept* a, size_t n) {
  Annotation* stop = a->end_annotation;
  for (Annotation* x = a->next; x != nullptr && x != stop; x = x->next) {
    if (!is_concept(x)) continue;
    auto* d = static_cast<Concept*>(x);
    // A concept already marked is not entered again, which also keeps the recursion finite.
    if (d->flags.test(n)) continue;
    if (!same_uri(d->uri, a->uri) && !has_parent(d, a)) continue;
    if (d->flags.test(concept_flag::shorted_match) && d->begin > a->begin) return false;
    d->flags.set(n);
    if (!mark_childeren_as_deleted(d, n)) return false;
  }
  return true;
}

// Runs the walk above from the concept at first, then goes over the range for concepts of the
// given uri, which may differ from that of the head. False tells the caller to drop the head:
// either a shortest match was met, or nothing at all lies between the head and last.
bool mark_childeren_as_deleted(AnnotationIterator first, AnnotationIterator last,
                               const std::string& uri, size_t n) {
  auto* head = static_cast<Concept*>(first.get());
  const bool through = mark_childeren_as_deleted(head, n);
  if (head->next == last.get()) return false;
  // Once the walk above went through the same range unstopped, every concept of the uri in it
  // is deleted, and the walk below would pass them all by.
  if (through && n == concept_flag::deleted && last.get() == head->end_annotation &&
      same_uri(uri, head->uri)) {
    return true;
  }
  for (Annotation* x = head->next; x != nullptr && x != last.get(); x = x->next) {
    if (!is_concept(x)) continue;
    auto* d = static_cast<Concept*>(x);
    if (d->is_deleted() || !same_uri(d->uri, uri)) continue;
    if (d->flags.test(concept_flag::shorted_match)) return false;
    d->flags.set(n);
    if (!mark_childeren_as_deleted(d, n)) return false;
  }
  return true;
}

bool mark_childeren_as_deleted(AnnotationCollection& /*list*/, Concept* c, size_t n) {
  return mark_childeren_as_deleted(AnnotationIterator(c), AnnotationIterator(c->end_annotation),
                                   c->uri, n);
}

// Checks the pos attribute against the part-of-speech sequence of c and marks c deleted if none
// fits. Several pos values are alternatives, so one match is enough. A value between slashes is a
// pattern for the whole sequence; another is compared as text after its spaces are dropped, so DT
// NN is tested as DTNN.
bool apply_pos_filter(AnnotationCollection& /*list*/, Concept* c) {
  static const std::string kPos = "pos";
  // Most concepts carry no attributes at all.
  if (c->attributes.own.empty() && c->attributes.shared == nullptr) return true;
  if (!c->has_attribute(kPos)) return true;
  const std::string sequence = get_pos_sequence(c);
  bool pass = false;
  for (const AttributePair& p : c->attributes.own) {
    if (pass || p.first != "pos") continue;
    std::string value = to_string(p.second);
    if (value.find(' ') != std::string::npos) {
      value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
    }
    if (value.size() >= 2 && value.front() == '/' && value.back() == '/') {
      // Cached: the same patterns come back for every insertion of a rule.
      pass = nvk_regex(nvk::convert_range(value.substr(1, value.size() - 2)))
                 .regex_match(sequence);
    } else {
      pass = value == sequence;
    }
  }
  // The attribute is an instruction for the insertion and not data, so it is removed whether or
  // not it fitted.
  c->remove_attributes("pos");
  if (!pass) c->flags.set(concept_flag::deleted);
  return pass;
}

// Gathers attributes from the undeleted concepts of the same uri inside c, from the last to the
// first. The later concept wins: with colour red and then colour blue, blue is taken. Keys that
// start with an underscore are left out.
Attributes collect_inheritance_attribute(AnnotationCollection& /*list*/, Concept* c) {
  Attributes collected;
  if (c->end_annotation == nullptr) return collected;
  std::set<std::string> seen;  // keys taken from concepts visited earlier
  for (Annotation* a = c->end_annotation->prev; a != nullptr && a != c; a = a->prev) {
    if (!is_concept(a)) continue;
    auto* d = static_cast<Concept*>(a);
    if (d->uri != c->uri || d->is_deleted()) continue;
    std::set<std::string> keys;
    for_each_pair(d, [&](const AttributePair& p) {
      if (!p.first.empty() && p.first[0] == '_') return;
      if (seen.count(p.first) != 0) return;
      collected.add(p);
      keys.insert(p.first);
    });
    // Keys are merged after the whole concept has been read, so one concept can give several
    // values for a key while earlier concepts can no longer add to it.
    seen.insert(keys.begin(), keys.end());
  }
  return collected;
}

// Takes the attributes of one numbered concept inside c: person[2].name means the name pairs of
// the second undeleted person, and without a key all pairs but those starting with an underscore.
// A malformed reference is logged and gives nothing.
Attributes collect_inheritance_attribute(AnnotationCollection& /*list*/, Concept* c,
                                         const std::string& reference) {
  Attributes collected;
  SMatch match;
  if (!inherit_regex().regex_match(reference, match)) {
    wlog::log(wlog::kRuntimeComponent, wlog::kDebug, [](std::ostream& os) {
      os << "Could not parse inherit attribute, check your rules";
    });
    return collected;
  }
  const std::string name = match[1].str;
  int occurrence = std::stoi(match[2].str);
  const bool with_key = match.size() > 3 && match[3].matched;
  const std::string key = with_key ? match[3].str : std::string();
  // Concepts with the same span may stand in front of c, so counting starts at the first of them;
  // c itself is skipped.
  Concept* start = align_begin_concept(c);
  Annotation* stop = start->end_annotation;
  for (Annotation* a = start; a != nullptr && a != stop; a = a->next) {
    if (!is_concept(a) || a == c) continue;
    auto* d = static_cast<Concept*>(a);
    if (d->uri != name || d->is_deleted()) continue;
    // For occurrence 2 the first match brings the counter to 1 and is passed by, and the second
    // brings it to 0 and is used.
    if (--occurrence > 0) continue;
    for_each_pair(d, [&](const AttributePair& p) {
      if (!p.first.empty() && p.first[0] == '_') return;
      if (with_key && p.first != key) return;
      collected.add(p);
    });
    break;
  }
  return collected;
}

void apply_inheritance(AnnotationCollection& list, Concept* c) {
  static const std::string kInherit = "inherit";
  if (c->attributes.own.empty() || c->uri == FUNC_ANAPHORA) return;
  // The texts are copied and all sets gathered before c changes, since removing the inherit pairs
  // would alter the container being read.
  std::vector<std::string> values;
  for (const AttributePair& p : c->attributes.own) {
    if (p.first == kInherit) values.push_back(to_string(p.second));
  }
  if (values.empty()) return;
  std::vector<Attributes> sets;
  for (const std::string& v : values) {
    sets.push_back(v == "true" ? collect_inheritance_attribute(list, c)
                               : collect_inheritance_attribute(list, c, v));
  }
  c->remove_attributes("inherit");
  for (const Attributes& set : sets) c->add(set, prefer_shared);
}

// Gives c the id its uri has in the current domain and sets the matching bit in the sentence, with
// the concept mark added. A uri the domain does not know leaves both unchanged.
void reset_encoding(Blackboard& bb, Concept* c, Sentence* sentence) {
  if (bb.current_domain == nullptr) return;
  const auto& ids = bb.current_domain->get_concept_ids();
  auto found = ids.find(c->uri);
  if (found == ids.end()) return;
  c->push(found->second);
  if (sentence != nullptr) sentence->push_bit(found->second | kEncodedBit);
}

// Deletes c unless every _condition among its own attributes holds at its begin. The text is split
// at its first equals sign, so a=b=c asks for a with the value b=c. A text without the sign, or a
// missing memento store, counts as not holding.
void apply_conditions(Blackboard& bb, Concept* c) {
  for (const AttributePair& p : c->attributes.own) {
    if (p.first != "_condition") continue;
    const std::string& text = to_string(p.second);
    const size_t eq = text.find('=');
    const bool holds = eq != std::string::npos && bb.mementos != nullptr &&
                       bb.mementos->has(text.substr(0, eq), text.substr(eq + 1),
                                        static_cast<unsigned>(c->begin));
    if (!holds) {
      c->flags.set(concept_flag::deleted);
      return;
    }
  }
}

// Adds the default attributes the domain defines for the uri of c, then runs the actions defined
// for it. The caller's context is reused, and a push action overwrites its name and arguments.
void apply_concept_definitions(AddConceptToCollection& collector,
                               const ConceptDefinitions& definitions, Concept* c,
                               runtime::Context& context) {
  auto found = definitions.find(c->uri);
  if (found == definitions.end()) return;
  const ConceptDefinition& definition = found->second;
  Blackboard& bb = *collector.blackboard;

  Attributes defaults = definition.attributes;
  for (AttributePair& p : defaults.values()) {
    const std::string& text = to_string(p.second);
    if (text.size() >= 2 && text[0] == 'f' && text[1] == '"') {
      // Takes off the f and the quote in front and one character at the end: for f"ab" the size is
      // 5, so substr(2, 2) leaves ab. The empty second part marks the value as unresolved, which
      // is what makes the resolve below pick it up.
      std::string format = text.size() > 2 ? text.substr(2, text.size() - 3) : std::string();
      p.second = AttributeFormatValue(std::move(format), std::string());
    }
  }
  resolve(bb, defaults, context);
  for (const AttributePair& p : defaults) c->add(p.first, to_string(p.second), prefer_shared);

  const std::string uri = c->uri;  // the concept may be revisited by the insertions below
  for (const auto& [action, attributes] : definition.actions) {
    AnnotationIterator first(c);
    AnnotationIterator last(c->end_annotation);
    if (action == FUNC_INHERIT) {
      // The definition belongs to the domain and is read-only, so the target uri is added to a
      // copy.
      Attributes with_target = attributes;
      with_target.add("to", uri);
      collector(first, last, action, std::move(with_target), nullptr, "concept_definitions");
    } else if (action == FUNC_PUSH_ATT) {
      context.name = action;
      runtime::Context::Arguments arguments;
      for (const AttributePair& p : attributes) {
        arguments.emplace_back(p.first, to_string(p.second));
      }
      context.arguments = std::move(arguments);
      dispatch_function(bb, context);
    } else {
      // This goes through the whole insertion again over the same range, so a definition for the
      // action's own uri is applied in turn.
      collector(first, last, action, attributes, nullptr, "concept_definitions");
    }
  }
}

void print_annotaion_range(const Concept* c) {
  RawAnnotationPrinter printer;
  for (const Annotation* a = c; a != nullptr && a != c->end_annotation; a = a->next) {
    printer.visit(a);
  }
}

// Returns null when the concept is refused, and otherwise the new or updated concept. That one may
// already be marked deleted by a filter, a nested shortest match or a condition, so callers that
// need a live one have to test the flag.
Concept* AddConceptToCollection::operator()(AnnotationIterator first, AnnotationIterator last,
                                            const std::string& uri, Attributes attributes,
                                            Concept* parent, const std::string& /*rule*/) {
  Blackboard& bb = *blackboard;
  AnnotationIterator start = align_begin(first);
  if (start.get() == nullptr) return nullptr;
  const int32_t begin = start->begin;
  SentenceInfo* info = sentence_at(begin);
  if (info == nullptr) return nullptr;
  AnnotationCollection& list = *info->collection;

  // The end offset comes from the last token before the match end. Without a match end it is the
  // last token of the list; failing both, the first token, and at last the sentence itself, so
  // end_token is set before it is read.
  Annotation* end_token = last.get() != nullptr ? find_previous_token(last, 1) : nullptr;
  if (last.get() == nullptr) {
    for (Annotation* a = list.last(); a != nullptr && end_token == nullptr; a = a->prev) {
      if (a->kind == Annotation::kToken) end_token = a;
    }
  }
  if (end_token == nullptr) end_token = find_next_token(list.begin(), 1);
  if (end_token == nullptr) end_token = info->sentence;
  const int32_t end = end_token->end;

  if (print_insertions) {
    output::out() << "add concept:" << uri << ":" << begin << ":" << end;
    if (!attributes.empty()) output::out() << "@" << attributes;
    output::out() << " [" << get_annotation_string(start, last) << "]\n";
  }
  if (add_domain_attribute && bb.current_domain != nullptr) {
    attributes.add("_domain", filesystem::chop_filename(bb.current_domain->name(), 3));
  }

  static const std::string kMatch = "match";
  static const std::string kShortest = "shortest";
  const bool shortest = !attributes.empty() && get_value(attributes, kMatch) == kShortest;
  // Fetched once and kept for the life of the collector, so the blackboard look-up is not repeated
  // for each concept.
  if (reach_ == nullptr) {
    spans_ = &bb[concept_spans_key()];
    reach_ = &bb[concept_reach_key()];
  }
  // One look-up of the uri serves the search and the note after the insertion; a bound of -1
  // is no bound, as an absent uri.
  reach_->enter(list, *spans_);
  ConceptReach::Uri& reach = reach_->of(uri, *spans_);
  int32_t& longest = *reach.longest;
  // Where no concept of the uri in the sentence encloses the start, the walk back finds none.
  const ConceptReach::Near near = reach_->near(reach, begin);
  // With a known bound and no enclosing span noted, the backward walk would find nothing and is
  // skipped.
  const bool walk = longest < 0 || near.enclosed;
  if (Concept* bigger = walk ? find_bigger_concept(start, begin, uri, longest) : nullptr) {
    // An existing 5 to 30 covers a new 10 to 20, which is refused, unless the rule asks for the
    // shortest match: then the bigger one is deleted and the insertion goes on. An existing 5 to
    // 15 merely overlaps, and the new one is refused either way.
    if (bigger->end >= end) {
      if (!shortest) return nullptr;
      bigger->flags.set(concept_flag::deleted);
    } else {
      // Overlaps are refused; the debug key only reports them.
      if (print_overlaps) {
        output::out() << "! we have a overlapping issue. for " << begin << ":" << end << ":" << uri
                      << "\n";
      }
      return nullptr;
    }
  }

  // A concept of the uri at the same begin stands in the run of the start's token.
  std::pair<Annotation*, int> placed;
  // The short way needs a start that is not a concept and has something before it. Otherwise the
  // start may lie within a run, and find_range has to look in both directions.
  if (start->kind != Annotation::kConcept && start->prev != nullptr) {
    placed = insertion_point_before(start.get(), list, begin, end, uri, longest < 0 || near.begun);
  } else {
    const std::pair<Annotation*, Annotation*> window = find_range(start.get(), list);
    placed = insertion_point(window, begin, end, uri,
                             longest < 0 || window.first == list.first() || near.begun);
  }
  auto [point, code] = placed;
  if (print_insertions) {
    if (code == insert_before) {
      output::out() << " - add new:" << uri << "\n";
    } else if (code == same_concept) {
      auto* x = static_cast<Concept*>(point);
      if (x->flags.test(concept_flag::filtered)) {
        output::out() << " ! has been filtered (sorry):" << uri << "@" << x->attributes << "\n";
      } else {
        output::out() << (x->is_deleted() ? "x" : " ") << " - update:" << uri << "@"
                      << print_verbose(x->attributes) << "\n";
      }
    } else {
      output::out() << " - ignore:" << uri << "\n";
    }
  }
  if (code == ignore_concept) return nullptr;

  if (code == same_concept) {
    auto* x = static_cast<Concept*>(point);
    // A filtered concept is not brought back by a second match, unlike a merely deleted one, which
    // the lines below revive.
    if (x->flags.test(concept_flag::filtered)) {
      x->flags.set(concept_flag::deleted);
      return nullptr;
    }
    add_parent(x, parent);
    x->flags.reset(concept_flag::deleted);
    // The call context only when a formatted value or a function needs it.
    std::optional<runtime::Context> context;
    auto context_of = [&]() -> runtime::Context& {
      if (!context) context.emplace(&bb, info, x, get_top_level_capture_group(parent));
      return *context;
    };
    // Formatted values are resolved before the merge, so that x receives finished texts.
    if (has_unresolved(attributes)) resolve(bb, attributes, context_of());
    x->add(attributes, prefer_shared);
    if (apply_pos_filter(list, x)) {
      apply_inheritance(list, x);
      if (reach.function) {
        // The function is run on the concept in its final place, so the move comes first.
        move_to_new_location(list, x);
        dispatch_function(bb, context_of());
      }
      info->sentence->push_bit(x->encoded_id | kEncodedBit);
    }
    return x;
  }

  // Tested before the concept is created, so that a refusal leaves no trace in the list or the
  // sentence.
  if (bb.current_domain != nullptr && bb.current_domain->get_no_crlf_entries().count(uri) != 0 &&
      has_crlf(bb, begin, end)) {
    return nullptr;
  }
  // The attributes are moved away here; from this line on they have to be read from c.
  auto* c = new Concept(begin, end, uri, std::move(attributes));
  if (shortest) c->flags.set(concept_flag::shorted_match);
  add_parent(c, parent);
  reset_encoding(bb, c, info->sentence);
  // A parent with the same span must stand in front of its child. Inserting at the point, which is
  // the parent itself, would put the child outside it.
  if (parent != nullptr && parent == point && parent->begin == begin && parent->end == end) {
    list.insert(parent->next, c);
  } else {
    list.insert(point, c);
  }
  add_end_annotation(list, last, c);
  // Nested concepts to delete are of the uri (nothing has the new concept as parent yet), and
  // stand in the list between its begin and the first token from its end marker on: where no
  // concept of the uri begins there, the walk over its range would mark none.
  bool nested = longest < 0 || c->end_annotation == nullptr;
  // Asks the index whether the deletion walk is needed at all. The range ends at the first token
  // after the marker, and without such a token the walk is made to be sure.
  if (!nested) {
    const Annotation* after = c->end_annotation;
    while (after != nullptr && after->kind != Annotation::kToken) after = after->next;
    nested = after == nullptr || reach_->may_begin_within(reach, begin, after->begin);
  }
  // The bound and the index are updated after the question above. Noted earlier, c itself would
  // begin in the range asked about, and the walk would be made each time.
  longest = std::max(longest, c->end - c->begin);
  reach_->note(reach, c->begin, c->end);

  if (apply_pos_filter(list, c)) {
    // Inheritance has to come before the nested concepts are deleted, since the collecting
    // functions pass over deleted ones and would find nothing to inherit.
    apply_inheritance(list, c);
    // When no walk is needed, the comparison gives the result the walk would have given: false if
    // nothing lies between c and its marker. A false result deletes c, either because it is empty
    // or because a shortest match inside it takes precedence.
    if (c->end_annotation != nullptr &&
        !(nested ? mark_childeren_as_deleted(list, c, concept_flag::deleted)
                 : c->next != c->end_annotation)) {
      c->flags.set(concept_flag::deleted);
    }
    std::optional<runtime::Context> context;
    auto context_of = [&]() -> runtime::Context& {
      if (!context) context.emplace(&bb, info, c, get_top_level_capture_group(parent));
      return *context;
    };
    // The context is built at most once and shared by the resolver, the function and the
    // definitions, so changes one step makes to it are seen by the next.
    if (has_unresolved(c->attributes.own)) resolve(bb, c->attributes.own, context_of());
    if (reach.function) dispatch_function(bb, context_of());
    if (bb.current_domain != nullptr) {
      const ConceptDefinitions& definitions = bb.current_domain->get_concept_definitions();
      if (!definitions.empty() && definitions.count(c->uri) != 0) {
        apply_concept_definitions(*this, definitions, c, context_of());
      }
    }
    // Runs last and changes nothing but the deleted flag; c stays in the list and is still
    // returned.
    apply_conditions(bb, c);
  }
  return c;
}

}  // namespace norvik
}  // namespace jov
