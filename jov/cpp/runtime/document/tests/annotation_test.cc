// The intrusive list, annotation ownership, token ids, end markers and token search.
#include "runtime/document/annotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace jov {
namespace norvik {
namespace {

// The begin offsets along the list, checked in both directions against the ends.
std::string dump(const AnnotationList& list) {
  std::string forward;
  const Annotation* previous = nullptr;
  for (Annotation* a : list) {
    EXPECT_EQ(a->prev, previous);
    forward += std::to_string(a->begin) + " ";
    previous = a;
  }
  EXPECT_EQ(list.last(), previous);
  std::string backward;
  for (const Annotation* a = list.last(); a != nullptr; a = a->prev) {
    backward = std::to_string(a->begin) + " " + backward;
  }
  EXPECT_EQ(forward, backward);
  return forward;
}

TEST(RawPtrList, PushInsertUnlink) {
  // A non-owning list over stack elements.
  std::vector<EndOfStream> items = {EndOfStream(0), EndOfStream(1), EndOfStream(2), EndOfStream(3),
                                    EndOfStream(4)};
  AnnotationList list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());

  list.push_back(&items[1]);
  list.push_back(&items[3]);
  EXPECT_EQ(dump(list), "1 3 ");
  list.insert(&items[1], &items[0]);  // before the first
  list.insert(&items[3], &items[2]);  // in the middle
  list.insert(nullptr, &items[4]);    // before the end: appended
  EXPECT_EQ(dump(list), "0 1 2 3 4 ");
  EXPECT_EQ(list.front(), &items[0]);
  EXPECT_EQ(list.back(), &items[4]);

  EXPECT_EQ(list.unlink(&items[4]), &items[4]);  // last moves to its predecessor
  EXPECT_EQ(list.back(), &items[3]);
  list.unlink(&items[0]);
  list.unlink(&items[2]);
  EXPECT_EQ(dump(list), "1 3 ");

  // An unlinked element keeps stale links; reinserting it sets them afresh.
  list.push_back(&items[2]);
  list.insert(list.begin(), &items[0]);
  EXPECT_EQ(dump(list), "0 1 3 2 ");

  AnnotationIterator it = list.begin();
  ++it;
  ++it;
  EXPECT_EQ(*it, &items[3]);
  --it;
  EXPECT_EQ(*it, &items[1]);

  while (!list.empty()) list.unlink(list.front());
  EXPECT_EQ(list.last(), nullptr);
}

TEST(RawPtrList, UnlinkOnlyElement) {
  EndOfStream only(7);
  AnnotationList list;
  list.push_back(&only);
  list.unlink(&only);
  EXPECT_EQ(list.first(), nullptr);
  EXPECT_EQ(list.last(), nullptr);
}

TEST(RawPtrList, SpliceBack) {
  struct Case {
    int from;         // the first element moved, of 0 1 2 3 in the source
    int target_size;  // elements 10, 11, ... already in the target
    const char* source_after;
    const char* target_after;
  };
  const Case cases[] = {
      {0, 0, "", "0 1 2 3 "},      {0, 2, "", "10 11 0 1 2 3 "},
      {2, 0, "0 1 ", "2 3 "},      {2, 1, "0 1 ", "10 2 3 "},
      {3, 2, "0 1 2 ", "10 11 3 "},
  };
  for (const Case& c : cases) {
    std::vector<EndOfStream> items = {EndOfStream(0), EndOfStream(1), EndOfStream(2),
                                      EndOfStream(3)};
    std::vector<EndOfStream> kept = {EndOfStream(10), EndOfStream(11)};
    AnnotationList source;
    AnnotationList target;
    for (EndOfStream& e : items) source.push_back(&e);
    for (int i = 0; i < c.target_size; ++i) target.push_back(&kept[i]);
    target.splice_back(source, &items[c.from]);
    EXPECT_EQ(dump(source), c.source_after) << c.from;
    EXPECT_EQ(dump(target), c.target_after) << c.from;
  }
}

// Every annotation of a document is deleted once, as its own kind (annotations have no
// virtual destructor; the collection deletes by kind). Each concept lets go of the attribute
// set it shares, counted here; a token, sentence or marker deleted as another kind, twice or
// not at all shows in the address sanitizer's build through its own heap blocks (a literal too
// long to sit inline, a reading with a long stem, the sentence's nested collection).
TEST(AnnotationCollection, DeletesEveryAnnotationOnce) {
  const auto shared = std::make_shared<Attributes>();
  const auto concept_at = [&shared](int b, int e, const std::string& name) {
    auto* made = new Concept(b, e, name, Attributes());
    made->attributes.shared = shared;
    return made;
  };
  {
    AnnotationCollection document;
    for (int s = 0; s < 2; ++s) {
      auto* sentence = new Sentence(s * 10, s * 10 + 9);
      Concept* sentence_concept = concept_at(s * 10, s * 10 + 9, "Sentence");
      auto* end = new EndAnnotation(s * 10 + 9);
      end->add(sentence_concept);
      sentence_concept->end_annotation = end;
      sentence->collection.push_back(sentence_concept);
      for (int t = 0; t < 3; ++t) {
        auto* token = new Token(s * 10 + t, s * 10 + t + 1, "a literal longer than inline room");
        token->add("Nn-Sg", "a stem longer than inline room", 1);
        sentence->collection.push_back(token);
      }
      sentence->collection.push_back(end);
      sentence->collection.push_back(new EndOfStream(s * 10 + 9));
      document.push_back(sentence);
    }
    // A concept standing directly in the document.
    document.push_back(concept_at(0, 19, "Doc"));
    EXPECT_EQ(shared.use_count(), 4);
  }
  EXPECT_EQ(shared.use_count(), 1);
  // destroy takes every kind, and null.
  Annotation::destroy(nullptr);
  for (Annotation* a : std::vector<Annotation*>{new Sentence(0, 1), concept_at(0, 1, "C"),
                                                new Token(0, 1, "w"), new EndAnnotation(1),
                                                new EndOfStream(1)}) {
    Annotation::destroy(a);
  }
  EXPECT_EQ(shared.use_count(), 1);
}

// Rule matching marks and asks annotations through the base: tokens and concepts keep ids,
// the other kinds none, and a deleted concept answers false.
TEST(Annotation, EncodedIdsByKind) {
  Token token(0, 1, "w");
  Concept deleted(0, 1, "D", Attributes());
  deleted.flags.set(concept_flag::deleted);
  Concept kept(0, 1, "C", Attributes());
  Sentence sentence(0, 1);
  EndAnnotation end(1);
  EndOfStream stream(1);
  const struct {
    Annotation* a;
    bool keeps;
  } cases[] = {{&token, true},     {&kept, true},  {&deleted, false},
               {&sentence, false}, {&end, false},  {&stream, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a->kind);
    EXPECT_FALSE(c.a->has(7));
    c.a->push(7);
    EXPECT_EQ(c.a->has(7), c.keeps);
    EXPECT_FALSE(c.a->has(8));
  }
  EXPECT_EQ(token.ids, (std::vector<uint32_t>{7}));
  EXPECT_EQ(kept.encoded_id, 7u);
}

TEST(Token, IdsStaySortedWithDuplicates) {
  Token token(0, 4, "word");
  EXPECT_FALSE(token.has(5));
  for (unsigned id : {7u, 3u, 5u, 5u}) token.push(id);
  EXPECT_EQ(token.ids, (std::vector<uint32_t>{3, 5, 5, 7}));
  EXPECT_TRUE(token.has(5));
  EXPECT_TRUE(token.has(7));
  EXPECT_FALSE(token.has(4));
  EXPECT_FALSE(token.has(8));

  MorphData& reading = token.add("Nn-Sg", "word", 0.5);
  EXPECT_EQ(reading.pos_id, 0x0020000Au);
  token.add("bogus", "word", 1);
  EXPECT_EQ(token.readings.back().pos_id, 0u);
  token.readings.back().set_pos("V");
  EXPECT_EQ(token.readings.back().pos_id, 0x10000001u);
}

// A literal given as bytes is those bytes, inline or on the heap, as a string would give it.
TEST(Token, LiteralFromBytes) {
  const std::string texts[] = {"",
                               "a",
                               "fifteen bytes!!",
                               "sixteen bytes!!!",
                               std::string("nul\0inside", 10),
                               "caf\xC3\xA9 and a literal long enough for a heap block"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const Token from_bytes(3, 9, text.data(), text.size());
    const Token from_string(3, 9, text);
    EXPECT_EQ(from_bytes.kind, Annotation::kToken);
    EXPECT_EQ(from_bytes.begin, 3);
    EXPECT_EQ(from_bytes.end, 9);
    EXPECT_EQ(from_bytes.literal.view(), text);
    EXPECT_EQ(from_bytes.literal, from_string.literal);
    EXPECT_EQ(from_bytes.literal.c_str()[text.size()], '\0');
    EXPECT_EQ(from_bytes.literal.is_inline(), text.size() <= CompactString::kInline);
  }
}

// The flat property set against a tree set on the same steps: same answers, same order.
TEST(TokenProperties, AgreesWithTreeSet) {
  struct Step {
    char op;  // '+' insert, '-' erase, '~' erase_interned, 'c' clear
    const char* name;
  };
  const Step steps[] = {{'+', "nf"},       {'+', "init-cap"}, {'+', "nf"},       {'+', ""},
                        {'+', "_mc_"},     {'-', "absent"},   {'-', "nf"},       {'+', "Nf"},
                        {'+', "alphanum"}, {'+', "nf"},       {'-', ""},         {'-', "alphanum"},
                        {'~', "absent"},   {'~', "nf"},       {'~', "nf"},       {'~', "init-cap"},
                        {'c', ""},         {'+', "measure"},  {'+', "currency"}, {'~', "zz"}};
  TokenProperties flat;
  std::set<std::string> tree;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(1, step.op) + step.name);
    if (step.op == '+') {
      const auto [at, added] = flat.insert(step.name);
      EXPECT_EQ(added, tree.insert(step.name).second);
      EXPECT_EQ(*at, step.name);
    } else if (step.op == '-') {
      EXPECT_EQ(flat.erase(step.name), tree.erase(step.name));
    } else if (step.op == '~') {
      EXPECT_EQ(flat.erase_interned(InternedText(std::string(step.name))), tree.erase(step.name));
    } else {
      flat.clear();
      tree.clear();
    }
    EXPECT_EQ(std::vector<std::string>(flat.begin(), flat.end()),
              std::vector<std::string>(tree.begin(), tree.end()));
    for (const char* probe : {"nf", "", "measure", "zz"}) {
      EXPECT_EQ(flat.count(probe), tree.count(probe)) << probe;
      const auto found = flat.find_interned(InternedText(std::string(probe)));
      EXPECT_EQ(found != flat.end(), tree.count(probe) != 0) << probe;
      if (found != flat.end()) {
        EXPECT_EQ(*found, probe);
      }
    }
  }
  // Range insert and list assignment keep the set sorted and unique.
  TokenProperties other = {"b", "a", "b"};
  flat.insert(other.begin(), other.end());
  EXPECT_EQ(std::vector<std::string>(flat.begin(), flat.end()),
            (std::vector<std::string>{"a", "b", "currency", "measure"}));
  EXPECT_EQ(other, (TokenProperties{"a", "b"}));
}

TEST(Readings, RemoveIfKeepsOrderOfTheRest) {
  Token token(0, 4, "runs");
  for (const char* pos : {"V", "Nn-Pl", "V", "Adj", "Nn-Pl"}) token.add(pos, "run", 1);
  token.readings.remove_if([](const MorphData& r) { return r.pos == "V"; });
  std::string got;
  for (const MorphData& r : token.readings) got += r.pos + " ";
  EXPECT_EQ(got, "Nn-Pl Adj Nn-Pl ");
  token.readings.remove_if([](const MorphData&) { return true; });
  EXPECT_TRUE(token.readings.empty());
}

// Compound parts: copies are deep, and a reading copied before its parts were added has none.
TEST(Readings, PartsCopyDeep) {
  MorphData whole("Nn", "doorbell", 1);
  const MorphData before = whole;
  whole.components.emplace_back("Nn", "door", 1);
  whole.components.push_back(MorphData("Nn", "bell", 1));
  MorphData copy = whole;
  copy.components.front().stem = "barn";
  std::string got;
  for (const MorphData* r : std::initializer_list<const MorphData*>{&before, &whole, &copy}) {
    for (const MorphData& part : r->components) got += part.stem + " ";
    got += "| ";
  }
  EXPECT_EQ(got, "| door bell | barn bell | ");
  copy = before;
  EXPECT_TRUE(copy.components.empty());
  whole.components.clear();
  EXPECT_EQ(whole.components.size(), 0u);
  EXPECT_EQ(whole.components.begin(), whole.components.end());
}

// Readings copied from a list (as a cache's answers are): by their bytes only when each owns
// nothing, deep otherwise. A copy must stay whole after its source changes and dies, which the
// sanitizers check for the texts and blocks a wrong byte copy would share.
TEST(Readings, CopiesAreTheirOwn) {
  auto plain = [] { return MorphData("Nn", "dog", 1); };
  auto long_stem = [] { return MorphData("Nn", "a stem too long to lie inline", 1); };
  auto attribute = [] {
    MorphData r("V", "run", 1);
    r.morpho_syntax.push_back(InternedText("past"));
    return r;
  };
  auto room_only = [] {  // a block, but no attribute in it
    MorphData r("V", "run", 1);
    r.morpho_syntax.reserve(2);
    return r;
  };
  auto part = [] {
    MorphData r("Nn", "doorbell", 1);
    r.components.push_back(MorphData("Nn", "door", 1));
    return r;
  };
  auto describe = [](const Readings& readings) {
    std::string out;
    for (const MorphData& r : readings) {
      out += r.pos + "/" + std::string(r.stem);
      for (const InternedText& a : r.morpho_syntax) out += "/" + a;
      for (const MorphData& c : r.components) out += "(" + std::string(c.stem) + ")";
      out += " ";
    }
    return out;
  };
  using Make = MorphData (*)();
  const std::vector<std::vector<Make>> cases = {
      {},          {plain},          {plain, plain},  {plain, plain, plain},
      {long_stem}, {plain, attribute}, {room_only},   {part, plain}};
  for (const std::vector<Make>& makers : cases) {
    auto source = std::make_unique<Readings>();
    for (Make make : makers) source->push_back(make());
    EXPECT_EQ(std::all_of(source->begin(), source->end(),
                          [](const MorphData& r) { return r.copies_as_bytes(); }),
              std::all_of(makers.begin(), makers.end(), [&](Make m) { return m == plain; }));
    const std::string expected = describe(*source);
    Readings copy;
    copy.push_back(long_stem());  // replaced, not kept
    copy.assign_copies(*source);
    for (MorphData& r : *source) {
      r.stem = "changed";
      r.morpho_syntax.clear();
      r.components.clear();
    }
    source.reset();
    EXPECT_EQ(describe(copy), expected);
    // The copy's block tells its size and room as any other: it grows from there.
    copy.push_back(plain());
    EXPECT_EQ(describe(copy), expected + describe(Readings{plain()}));
  }
}

// Random edits of a lazy vector and of a plain vector beside it (the reference) leave the same
// items; the texts are long enough to live on the heap, so a lost or doubled item shows under
// the sanitizers.
TEST(LazyVector, RandomEditsAsAPlainVector) {
  std::mt19937 random(7);
  LazyVector<std::string> lazy;
  std::vector<std::string> plain;
  auto text = [&] { return "item number " + std::to_string(random() % 1000) + " of the run"; };
  for (int step = 0; step < 4000; ++step) {
    const std::size_t at = plain.empty() ? 0 : random() % plain.size();
    switch (random() % 9) {
      case 0:
      case 1: {
        const std::string t = text();
        lazy.push_back(t);
        plain.push_back(t);
        break;
      }
      case 2: {
        const std::string t = text();
        lazy.insert(lazy.begin() + at, t);
        plain.insert(plain.begin() + at, t);
        break;
      }
      case 3:
        if (!plain.empty()) {
          // An item of the vector itself, added while the block grows.
          lazy.push_back(lazy[at]);
          plain.push_back(plain[at]);
        }
        break;
      case 4:
        if (!plain.empty()) {
          lazy.erase(lazy.begin() + at);
          plain.erase(plain.begin() + at);
        }
        break;
      case 5: {
        const std::size_t to = at + (plain.empty() ? 0 : random() % (plain.size() - at + 1));
        lazy.erase(lazy.begin() + at, lazy.begin() + to);
        plain.erase(plain.begin() + at, plain.begin() + to);
        break;
      }
      case 6: {
        LazyVector<std::string> copy = lazy;
        lazy = std::move(copy);
        lazy.shrink_to_fit();
        EXPECT_EQ(lazy.capacity(), plain.size());
        break;
      }
      case 7:
        if (random() % 8 == 0) {
          lazy.clear();
          plain.clear();
        }
        break;
      case 8:
        lazy.assign(plain.begin(), plain.begin() + at);
        plain.resize(at);
        break;
    }
    ASSERT_TRUE(lazy == plain) << "step " << step;
    ASSERT_EQ(lazy.size(), plain.size());
  }
  const LazyVector<std::string> empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_EQ(sizeof(empty), sizeof(void*));
}

// Room for one item is held apart from larger blocks; each step's items and capacity are
// what a plain vector's contract gives (the room of an erased item stays until shrink_to_fit).
TEST(LazyVector, RoomForOneItemKeepsTheContract) {
  struct Step {
    const char* op;  // "reserve N", "push X", "insert0 X", "erase0", "shrink", "copy", "clear"
    const char* items;
    std::size_t capacity;
  };
  const Step steps[] = {
      {"reserve 1", "", 1},   {"push a", "a", 1},    {"erase0", "", 1},
      {"push b", "b", 1},     {"push c", "b c", 2},  {"erase0", "c", 2},
      {"shrink", "c", 1},     {"copy", "c", 1},      {"insert0 d", "d c", 2},
      {"erase0", "c", 2},     {"erase0", "", 2},     {"shrink", "", 0},
      {"insert0 e", "e", 1},  {"clear", "", 0},      {"reserve 3", "", 3},
      {"push f", "f", 3},     {"shrink", "f", 1},    {"insert0 g", "g f", 2},
  };
  // Long texts live on the heap, so a lost or doubled item shows under the sanitizers.
  auto long_text = [](const std::string& name) { return name + std::string(40, '.'); };
  LazyVector<std::string> v;
  for (const Step& step : steps) {
    const std::string op = step.op;
    const std::string arg = op.substr(op.find(' ') + 1);
    if (op.rfind("reserve", 0) == 0) {
      v.reserve(std::stoul(arg));
    } else if (op.rfind("push", 0) == 0) {
      v.push_back(long_text(arg));
    } else if (op.rfind("insert0", 0) == 0) {
      v.insert(v.begin(), long_text(arg));
    } else if (op == "erase0") {
      v.erase(v.begin());
    } else if (op == "shrink") {
      v.shrink_to_fit();
    } else if (op == "copy") {
      const LazyVector<std::string> copy = v;
      v = copy;
    } else if (op == "clear") {
      v.clear();
    }
    std::string items;
    for (const std::string& item : v) items += (items.empty() ? "" : " ") + item.substr(0, 1);
    EXPECT_EQ(items, step.items) << op;
    EXPECT_EQ(v.capacity(), step.capacity) << op;
    EXPECT_EQ(v.end() - v.begin(), static_cast<std::ptrdiff_t>(v.size())) << op;
  }
}

TEST(Concept, OneIdHiddenWhileDeleted) {
  Attributes initial;
  initial.add("k", "v");
  Concept c(2, 5, "City", initial);
  EXPECT_EQ(c.kind, Annotation::kConcept);
  EXPECT_EQ(c.get_attribute("k"), "v");
  EXPECT_TRUE(c.flags.none());
  EXPECT_FALSE(c.parents.has_value());
  c.push(9);
  c.push(11);  // replaces
  EXPECT_FALSE(c.has(9));
  EXPECT_TRUE(c.has(11));
  c.flags.set(concept_flag::deleted);
  EXPECT_FALSE(c.has(11));
}

TEST(Concept, AttributeForwardersLeaveSharedSet) {
  Concept c(0, 1, "X", Attributes());
  c.attributes.shared = std::make_shared<Attributes>();
  c.add("own", "1", own_only);
  c.add("both", "own", own_only);
  c.add("both", "shared", prefer_shared);
  c.remove_attributes("both");
  EXPECT_EQ(c.get_attribute("both"), "shared");
  c.clear_attributes();
  EXPECT_FALSE(c.has_attribute("own"));
  EXPECT_TRUE(c.has_attribute("both"));
}

// A concept made from a set it may take over holds the pairs adding them one by one gives:
// sets in text order, as the attribute parser leaves them, sorted or not, with repeats.
TEST(Concept, TakenSetHoldsWhatAddingGives) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const std::vector<Pairs> cases = {
      {},
      {{"a", "1"}},
      {{"a", "1"}, {"b", "2"}, {"c", "3"}},
      {{"b", "2"}, {"a", "1"}},
      {{"a", "1"}, {"a", "2"}, {"b", "3"}},
      {{"a", "1"}, {"b", "3"}, {"a", "1"}},
      {{"a", "1"}, {"a", "2"}, {"a", "1"}},
      {{"_rule", "r"}, {"a", "1"}, {"pos", "/NN/"}, {"pos", "/NN/"}},
  };
  const auto own_of = [](const Concept& c) {
    Pairs pairs;
    for (const AttributePair& p : c.attributes.own) pairs.emplace_back(p.first, raw_string(p.second));
    return pairs;
  };
  for (const Pairs& pairs : cases) {
    Attributes given;
    for (const auto& [key, value] : pairs) given.values().emplace_back(key, value);
    const Concept copied(0, 1, "X", given);
    Attributes taken = given;
    const Concept moved(0, 1, "X", std::move(taken));
    EXPECT_EQ(own_of(moved), own_of(copied)) << pairs.size();
    EXPECT_EQ(moved.attributes.shared, nullptr);
  }
}

TEST(EndAnnotation, OrdersByBeginInnermostFirst) {
  std::vector<Concept> concepts;
  for (int begin : {10, 30, 20, 20, 40}) concepts.emplace_back(begin, 50, "c", Attributes());
  concepts[3].uri = "second-at-20";
  EndAnnotation end(50);
  for (int i = 0; i < 4; ++i) end.add(&concepts[i]);
  std::vector<const Concept*> expected = {&concepts[1], &concepts[3], &concepts[2], &concepts[0]};
  EXPECT_EQ(std::vector<const Concept*>(end.concepts.begin(), end.concepts.end()), expected);
  end.add(&concepts[4]);
  EXPECT_EQ(end.concepts.front(), &concepts[4]);
}

TEST(Sentence, PushBitAlwaysMarksChanged) {
  Sentence sentence(0, 10);
  EXPECT_TRUE(sentence.changed);
  EXPECT_TRUE(sentence.tokenizer_flags.none());
  sentence.push_bit(4);
  sentence.changed = false;
  sentence.push_bit(4);
  EXPECT_TRUE(sentence.changed);
  EXPECT_EQ(sentence.encoded_bits, (std::set<uint32_t>{4}));
  SentenceInfo info(&sentence);
  EXPECT_EQ(info.sentence, &sentence);
  EXPECT_EQ(info.collection, &sentence.collection);
}

TEST(TokenSearch, StepsOverOtherKinds) {
  // c0 t1 e2 t3 c4 t5 eos6, begins 0..6.
  AnnotationCollection list;
  std::vector<Annotation*> a = {new Concept(0, 0, "c", Attributes()),
                                new Token(1, 1, "a"),
                                new EndAnnotation(2),
                                new Token(3, 3, "b"),
                                new Concept(4, 4, "c", Attributes()),
                                new Token(5, 5, "c"),
                                new EndOfStream(6)};
  for (Annotation* x : a) list.push_back(x);
  struct Case {
    int from;
    int n;
    bool forward;
    int expected;  // begin of the token found, -1 for none
  };
  const Case cases[] = {
      {0, 1, true, 1},  {0, 2, true, 3},   {0, 3, true, 5},  {0, 4, true, -1},
      {1, 1, true, 3},  {6, 1, false, 5},  {6, 3, false, 1}, {6, 4, false, -1},
      {3, 1, false, 1}, {0, 1, false, -1}, {2, 0, true, -1}, {2, -1, false, -1},
  };
  for (const Case& c : cases) {
    AnnotationIterator from(a[c.from]);
    Token* found = c.forward ? find_next_token(from, c.n) : find_previous_token(from, c.n);
    EXPECT_EQ(found == nullptr ? -1 : found->begin, c.expected)
        << c.from << (c.forward ? " next " : " previous ") << c.n;
  }
  EXPECT_EQ(find_next_token(list.end(), 1), nullptr);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
