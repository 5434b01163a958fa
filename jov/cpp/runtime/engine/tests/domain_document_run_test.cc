// One domain over one document: the processed-domain set, the conjecture step of the rule run,
// the removal of intermediate and deleted concepts and the output marks.
#include "runtime/engine/domain/document_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/document/output_filter.h"
#include "runtime/engine/domain/facade.h"
#include "runtime/engine/tests/hand_document.h"
#include "runtime/rules/conjecture.h"
#include "runtime/rules/token_encoder.h"

namespace jov {
namespace norvik {
namespace {

using testing::HandDocument;

std::shared_ptr<DomainFacade> facade(const std::string& file) {
  auto made = std::make_shared<DomainFacade>("domain");
  made->sqlite_filename = file;
  return made;
}

// A sentence's list as "uri<parent,parent" (deleted "-", to_delete "!"), token literals,
// "](uri,uri)" for end markers and "$" for the end of stream.
std::string shape(const Sentence& s) {
  std::string out;
  for (Annotation* a : s.collection) {
    if (!out.empty()) out += ' ';
    if (a->kind == Annotation::kConcept) {
      auto* c = static_cast<Concept*>(a);
      out += c->uri + (c->is_deleted() ? "-" : "") +
             (c->flags.test(concept_flag::to_delete) ? "!" : "");
      if (c->parents && !c->parents->empty()) {
        std::string names;
        for (Concept* p : *c->parents) names += (names.empty() ? "" : ",") + p->uri;
        out += "<" + names;
      }
    } else if (a->kind == Annotation::kToken) {
      out += static_cast<Token*>(a)->literal;
    } else if (a->kind == Annotation::kEndAnnotation) {
      std::string names;
      for (Concept* c : static_cast<EndAnnotation*>(a)->concepts) {
        names += (names.empty() ? "" : ",") + c->uri;
      }
      out += "](" + names + ")";
    } else {
      out += "$";
    }
  }
  return out;
}

// "Ann met Bob" with a top-level "$top", an intermediate "$x" over "Ann met" that a Person is
// nested in, a deleted Gone and its Child over "met", and an intermediate "$y" sharing its end
// marker with Thing over "Bob".
// An output filter of the given concept-name patterns, built.
std::shared_ptr<OutputFilter> filter_of(const std::vector<std::string>& names) {
  auto filter = std::make_shared<OutputFilter>();
  for (const std::string& name : names) filter->add(name);
  filter->build();
  return filter;
}

struct CleanupDocument {
  CleanupDocument() : hand("Ann met Bob") {
    top = new Concept(0, 11, "$top", Attributes());
    hand.bb.document->push_back(top);
    Sentence& s = hand.sentence(0, 11);
    sentence = &s;
    Concept& x = hand.concept(s, 0, 7, "$x", false);
    Concept& person = hand.concept(s, 0, 3, "Person", false);
    person.parents = std::vector<Concept*>{&x};
    hand.token(s, 0, 3);
    hand.close(s, person);
    gone = &hand.concept(s, 4, 7, "Gone", false);
    gone->flags.set(concept_flag::deleted);
    Concept& child = hand.concept(s, 4, 7, "Child", false);
    child.parents = std::vector<Concept*>{gone, &person};
    hand.token(s, 4, 7);
    close(s, {gone, &child});
    hand.close(s, x);
    Concept& y = hand.concept(s, 8, 11, "$y", false);
    Concept& thing = hand.concept(s, 8, 11, "Thing", false);
    thing.parents = std::vector<Concept*>{&y};
    hand.token(s, 8, 11);
    close(s, {&y, &thing});
    hand.end_of_stream(s);
  }
  void close(Sentence& s, const std::vector<Concept*>& concepts) {
    auto* marker = new EndAnnotation(concepts.front()->end);
    for (Concept* c : concepts) {
      marker->add(c);
      c->end_annotation = marker;
    }
    s.collection.push_back(marker);
  }

  HandDocument hand;
  Concept* top;
  Concept* gone;
  Sentence* sentence;
};

TEST(DomainProcessing, EachDomainFileRunsOnce) {
  HandDocument hand("a");
  const auto first = facade("/data/a.dom");
  const auto same_file = facade("/data/a.dom");
  const auto other = facade("/data/b.dom");
  EXPECT_TRUE(needs_to_run_domain(hand.bb, first));
  domain_done_processing(hand.bb, first);
  EXPECT_FALSE(needs_to_run_domain(hand.bb, first));
  EXPECT_FALSE(needs_to_run_domain(hand.bb, same_file));
  EXPECT_TRUE(needs_to_run_domain(hand.bb, other));
  EXPECT_EQ(hand.bb.domains_run, (std::set<std::string>{"/data/a.dom"}));
}

TEST(DomainProcessing, IntermediateConceptsGoWithTheirMarkersAndParentLinks) {
  CleanupDocument doc;
  remove_intermediate_concepts(doc.hand.bb);
  EXPECT_EQ(shape(*doc.sentence),
            "$x! Person Ann ](Person) Gone- Child<Gone,Person met ](Child,Gone) $y! Thing Bob "
            "](Thing) $");
  purge_deleted_concepts(doc.hand.bb);
  EXPECT_EQ(shape(*doc.sentence),
            "Person Ann ](Person) Gone- Child<Person met ](Child,Gone) Thing Bob ](Thing) $");
  // The top-level one is not visited.
  EXPECT_EQ(doc.hand.bb.document->front(), doc.top);
  EXPECT_FALSE(doc.top->flags.test(concept_flag::to_delete));
}

// A concept flagged to_delete without a "$" name leaves its end marker with it, so nothing
// that walks the markers later (matchers of the next domain, printers) meets a freed concept.
TEST(DomainProcessing, PurgedConceptsLeaveTheirEndMarkers) {
  auto build = [](CleanupDocument& doc) {
    for (Annotation* a : doc.sentence->collection) {
      if (a->kind != Annotation::kConcept) continue;
      auto* c = static_cast<Concept*>(a);
      if (c->uri == "Child" || c->uri == "Thing") c->flags.set(concept_flag::to_delete);
    }
  };
  const std::string expected = "Person Ann ](Person) Gone- met ](Gone) Bob $";
  CleanupDocument separate;
  build(separate);
  remove_intermediate_concepts(separate.hand.bb);
  purge_deleted_concepts(separate.hand.bb);
  EXPECT_EQ(shape(*separate.sentence), expected);
  CleanupDocument fused;
  build(fused);
  finish_domain_run(fused.hand.bb, true, nullptr, true);
  EXPECT_EQ(shape(*fused.sentence), expected);
}

TEST(DomainProcessing, PurgeDropsGoneParentsEverywhere) {
  HandDocument hand("a");
  auto* gone = new Concept(0, 1, "Gone", Attributes());
  gone->flags.set(concept_flag::to_delete);
  auto* kept = new Concept(0, 1, "Kept", Attributes());
  auto* top = new Concept(0, 1, "Top", Attributes());
  top->parents = std::vector<Concept*>{gone, kept};
  hand.bb.document->push_back(gone);
  hand.bb.document->push_back(kept);
  hand.bb.document->push_back(top);
  purge_deleted_concepts(hand.bb);
  EXPECT_EQ(*top->parents, std::vector<Concept*>{kept});
  // Top-level concepts stay in the list, to_delete or not.
  EXPECT_EQ(hand.bb.document->front(), gone);
}

TEST(DomainProcessing, OutputMarks) {
  struct Case {
    std::shared_ptr<OutputFilter> filter;
    std::string marked;  // uris of the sentence in list order, then the top-level "$top"
  };
  const std::vector<Case> cases = {
      {nullptr, "$x Person Gone Child $y Thing $top"},
      {filter_of({}), "$x Person Gone Child $y Thing $top"},
      {filter_of({"Person", "Gone"}), "Person Gone"},
      {filter_of({"T.*"}), "Thing"},
  };
  for (const Case& c : cases) {
    CleanupDocument doc;
    mark_output_concepts_as_import(doc.hand.bb, c.filter);
    std::string marked;
    auto note = [&](const Concept* concept) {
      if (!concept->flags.test(concept_flag::import)) return;
      marked += (marked.empty() ? "" : " ") + concept->uri;
    };
    for (Annotation* a : doc.sentence->collection) {
      if (a->kind == Annotation::kConcept) note(static_cast<Concept*>(a));
    }
    note(doc.top);
    EXPECT_EQ(marked, c.marked);
  }
  // A mark once set stays, whatever a later filter says.
  CleanupDocument doc;
  doc.gone->flags.set(concept_flag::import);
  mark_output_concepts_as_import(doc.hand.bb, filter_of({"Thing"}));
  EXPECT_TRUE(doc.gone->flags.test(concept_flag::import));
}

// A random document: sentences of tokens with concepts opened before them and closed by end
// markers shared by several concepts, top-level concepts between the sentences, names with and
// without "$", random flags, and parents anywhere in the document (later in the list, in another
// sentence, at the top level), and encoded ids on tokens, concepts and sentences. The same seed
// builds the same document.
struct RandomDocument {
  explicit RandomDocument(unsigned seed) : hand(std::string(400, 'x')) {
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const char* names[] = {"$a", "$b", "A", "B", "C"};
    std::vector<Concept*> all;
    auto make = [&](int32_t b, int32_t e) {
      std::string uri = names[random() % 5] + std::to_string(all.size());
      auto* c = new Concept(b, e, uri, Attributes());
      c->flags.set(concept_flag::deleted, chance(20));
      c->flags.set(concept_flag::to_delete, chance(8));
      c->flags.set(concept_flag::import, chance(15));
      if (chance(50)) c->push(1 + random() % 9);
      all.push_back(c);
      return c;
    };
    int32_t at = 0;
    const int sentences = 1 + static_cast<int>(random() % 4);
    for (int n = 0; n < sentences; ++n) {
      if (chance(40)) hand.bb.document->push_back(make(at, at + 1));
      Sentence& s = hand.sentence(at, at + 40);
      if (chance(70)) s.push_bit(1 + random() % 9);
      if (chance(30)) s.extra_bits.insert(1 + random() % 9);
      std::vector<Concept*> open;
      const int tokens = static_cast<int>(random() % 8);
      for (int t = 0; t < tokens; ++t, at += 2) {
        while (chance(45)) {
          Concept* c = make(at, at + 1);
          s.collection.push_back(c);
          open.push_back(c);
        }
        Token& token = hand.token(s, at, at + 1);
        while (chance(40)) token.push(1 + random() % 9);
        if (open.empty() || !chance(60)) continue;
        auto* marker = new EndAnnotation(at + 1);
        for (auto o = open.begin(); o != open.end();) {
          if (chance(50)) {
            marker->add(*o);
            (*o)->end_annotation = marker;
            o = open.erase(o);
          } else {
            ++o;
          }
        }
        if (marker->concepts.empty()) {
          delete marker;
        } else {
          s.collection.push_back(marker);
        }
      }
      hand.end_of_stream(s);
    }
    for (Concept* c : all) {
      std::vector<Concept*> parents;
      while (!all.empty() && chance(35)) {
        Concept* p = all[random() % all.size()];
        if (p != c && std::find(parents.begin(), parents.end(), p) == parents.end()) {
          parents.push_back(p);
        }
      }
      if (!parents.empty() || chance(10)) c->parents = parents;
    }
  }

  // Every top-level annotation and every sentence's list, with the import marks.
  std::string dump() {
    std::string out;
    for (Annotation* a : *hand.bb.document) {
      if (a->kind == Annotation::kSentence) {
        auto* s = static_cast<Sentence*>(a);
        out += "[" + shape(*s) + "] bits " + std::to_string(s->encoded_bits.size()) + "/" +
               std::to_string(s->extra_bits.size()) + " ids";
        for (Annotation* inner : s->collection) {
          if (inner->kind == Annotation::kConcept) {
            out += " " + std::to_string(static_cast<Concept*>(inner)->encoded_id);
          } else if (inner->kind == Annotation::kToken) {
            out += " t" + std::to_string(static_cast<Token*>(inner)->ids.size());
          }
        }
      } else if (a->kind == Annotation::kConcept) {
        auto* c = static_cast<Concept*>(a);
        out += c->uri + " id " + std::to_string(c->encoded_id);
        if (c->parents) {
          for (Concept* p : *c->parents) out += "<" + p->uri;
        }
      }
      out += "\n";
    }
    out += "import:";
    for_each_import([&](const Concept* c) { out += " " + c->uri; });
    return out;
  }
  template <typename Visit>
  void for_each_import(Visit&& visit) {
    for (Annotation* a : *hand.bb.document) {
      if (a->kind == Annotation::kConcept) {
        if (static_cast<Concept*>(a)->flags.test(concept_flag::import)) {
          visit(static_cast<Concept*>(a));
        }
      } else if (a->kind == Annotation::kSentence) {
        for (Annotation* inner : static_cast<Sentence*>(a)->collection) {
          if (inner->kind == Annotation::kConcept &&
              static_cast<Concept*>(inner)->flags.test(concept_flag::import)) {
            visit(static_cast<Concept*>(inner));
          }
        }
      }
    }
  }

  HandDocument hand;
};

// The one-walk clean-up against the passes it stands for, run one after the other.
TEST(DomainProcessing, FinishedRunEqualsTheSeparatePasses) {
  struct Case {
    bool mark;
    std::shared_ptr<OutputFilter> filter;
    bool clear;
  };
  const std::vector<Case> cases = {
      {false, nullptr, false},
      {true, nullptr, false},
      {true, filter_of({}), false},
      {true, filter_of({"A.*", "\\$b.*"}), false},
      {false, nullptr, true},
      {true, filter_of({"B.*"}), true},
  };
  for (unsigned seed = 1; seed <= 300; ++seed) {
    for (const Case& c : cases) {
      RandomDocument fused(seed);
      RandomDocument reference(seed);
      const std::string before = reference.dump();
      finish_domain_run(fused.hand.bb, c.mark, c.filter, c.clear);
      remove_intermediate_concepts(reference.hand.bb);
      purge_deleted_concepts(reference.hand.bb);
      if (c.mark) mark_output_concepts_as_import(reference.hand.bb, c.filter);
      if (c.clear) clear_encoded_stream(reference.hand.bb);
      ASSERT_EQ(fused.dump(), reference.dump())
          << "seed " << seed << " mark " << c.mark << " clear " << c.clear << "\nbefore:\n"
          << before;
    }
  }
}

// "Ann Smith met Ann Smith": a remembered text from an earlier domain is spread by a domain
// without conjecture rules of its own.
TEST(DomainProcessing, ConjectureRunsForEveryDomain) {
  HandDocument hand("Ann Smith met Ann Smith");
  Sentence& s = hand.sentence(0, 23);
  Concept& whole = hand.concept(s, 0, 23, "Sentence");
  std::vector<Token*> tokens;
  for (auto [b, e] : std::vector<std::pair<int, int>>{{0, 3}, {4, 9}, {10, 13}, {14, 17},
                                                       {18, 23}}) {
    tokens.push_back(&hand.token(s, b, e));
  }
  hand.close(s, whole);
  hand.end_of_stream(s);
  const auto first = facade("/data/first.dom");
  EXPECT_TRUE(domain_match_rules(hand.bb, first));
  ASSERT_NE(hand.bb.conjecture_collector, nullptr);
  const std::shared_ptr<IAddConcept> collector = hand.bb.conjecture_collector;
  (*collector)(static_cast<const Annotation*>(tokens[3]),
               static_cast<const Annotation*>(tokens[4]->next), "Person", "", nullptr,
               "conjecture");
  EXPECT_EQ(shape(s), "Sentence Ann Smith met Person Ann Smith ](Person,Sentence) $");

  EXPECT_TRUE(domain_match_rules(hand.bb, facade("/data/second.dom")));
  EXPECT_EQ(hand.bb.conjecture_collector, collector);
  EXPECT_EQ(shape(s).rfind("Sentence Person Ann Smith ](Person) met ", 0), 0u) << shape(s);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
