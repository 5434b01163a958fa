// The domain lexicon pass: concepts over whole-token matches, the "nf-lex" property, the
// once-per-domain gate, streams per filed type, queued functions, the profiler keys, the
// debug output, and the token-wise lexicon lookup.
#include "runtime/language/lexicon_lookup.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/document/concept_insertion.h"
#include "runtime/document/profiler_interface.h"
#include "runtime/document/tests/test_document.h"
#include "runtime/engine/domain/facade.h"
#include "runtime/language/core/lexicon_facade.h"
#include "runtime/language/core/tests/entity_lexicon.h"
#include "runtime/rules/rule_functions.h"
#include "util/output.h"

namespace jov {
namespace norvik {
namespace {

using testing::EntityEntry;
using testing::TestDocument;

// Every lexicon here goes by the name "test". The attributes string is handed on unchanged, so
// "input=canonical" in one test reaches the facade as it is written there.
std::shared_ptr<core::LexiconFacade> lexicon(const std::vector<EntityEntry>& entries,
                                             const std::string& attributes = "") {
  return std::make_shared<core::LexiconFacade>(testing::entity_network(entries), "test",
                                               attributes);
}

std::shared_ptr<DomainFacade> domain(const std::string& name, LexiconMap lexicons) {
  auto d = std::make_shared<DomainFacade>(name);
  // The file name is derived from the domain's name, and the pass builds its profiler key from it:
  // domain "shared" is timed as "lexicon:/data/shared.dom".
  d->sqlite_filename = "/data/" + name + ".dom";
  d->lexicons = std::move(lexicons);
  return d;
}

// The concepts of a sentence other than its own "Sentence", as "uri[first..last]k=v;" with the
// literals of the first and last token.
std::string concepts(const Sentence* sentence) {
  std::string out;
  for (Annotation* a : sentence->collection) {
    if (a->kind != Annotation::kConcept) continue;
    auto* c = static_cast<Concept*>(a);
    if (c->uri == "Sentence") continue;
    std::string first, last;
    // A concept's extent runs from the annotation after it up to, but not including, its end
    // annotation. Other kinds of annotation inside that range, nested concepts among them, are
    // stepped over.
    for (Annotation* x = c->next; x != nullptr && x != c->end_annotation; x = x->next) {
      if (x->kind != Annotation::kToken) continue;
      // An empty string stands for "no token seen yet", so for a single token both ends carry the
      // same literal, as in "City[Oslo..Oslo]".
      if (first.empty()) first = static_cast<Token*>(x)->literal;
      last = static_cast<Token*>(x)->literal;
    }
    if (!out.empty()) out += ' ';
    std::ostringstream attributes;
    attributes << c->attributes;
    out += c->uri + "[" + first + ".." + last + "]" + attributes.str();
  }
  return out;
}

// Standard output and standard error of the library, captured for one test.
class Captured {
 public:
  // The library is given pointers to the two members, so only one of these objects should live at
  // a time: the destructor of an inner one would end the capture of an outer one as well.
  Captured() {
    output::set_output_stream(&out);
    output::set_error_stream(&err);
  }
  // This runs before the members are destroyed, so the library never holds a pointer to a dead
  // stream.
  ~Captured() {
    output::set_output_stream(nullptr);
    output::set_error_stream(nullptr);
  }
  std::ostringstream out;
  std::ostringstream err;
};

const std::vector<EntityEntry>& people() {
  static const std::vector<EntityEntry> entries = {{"John Smith", "Person", "gender=male"},
                                                   {"Oslo", "City", ""}};
  return entries;
}

TEST(LexiconPass, WithoutLexiconsReturnsFalseAndKeepsTheStreams) {
  TestDocument t({"John Smith"});
  auto& streams = t.bb[annotation_stream_info_key()];
  // The buffer is filled beforehand so that the last check can tell an early return from a
  // rebuild: had the pass rebuilt its streams, these two characters would be gone.
  streams[0].buffer = {'x', ' '};
  EXPECT_FALSE(all_domains_lexicon_lookup(t.bb));
  // A domain with an empty lexicon map and a null domain pointer must both be skipped, leaving the
  // pass with nothing to do.
  t.bb.domains = {{"empty", domain("empty", {})}, {"none", nullptr}};
  EXPECT_FALSE(all_domains_lexicon_lookup(t.bb));
  EXPECT_EQ(streams[0].buffer, (std::vector<char>{'x', ' '}));
}

TEST(LexiconPass, TwoTokenMatchBecomesOneConceptWithItsAttributes) {
  TestDocument t({"yes John Smith lives in Oslo", "Oslo again"});
  // "John Smith" is one entry with a space in it, so its concept has to span two tokens. Oslo has
  // no attributes, and its concept prints nothing after the bracket.
  t.bb.domains = {{"people", domain("people", {{text_stream_type::literal, lexicon(people())}})}};
  EXPECT_TRUE(all_domains_lexicon_lookup(t.bb));
  EXPECT_EQ(concepts(t.sentence_list[0]), "Person[John..Smith]gender=male; City[Oslo..Oslo]");
  EXPECT_EQ(concepts(t.sentence_list[1]), "City[Oslo..Oslo]");
}

TEST(LexiconPass, MatchEndingInsideATokenAddsNothingButCountsAsMatched) {
  TestDocument t({"NY Times"});
  // The entry "New" matches the start of this token's text but stops before "York". No token ends
  // at that point, so there is nothing a concept could cover.
  t.tokens[0]->literal = "New York";  // one token whose text holds a space
  t.tokens[0]->properties = {"nf"};
  t.tokens[1]->properties = {"nf"};
  t.bb.domains = {{"d", domain("d", {{text_stream_type::literal,
                                      lexicon({{"New", "City", ""}, {"Times", "Paper", ""}})}})}};
  EXPECT_TRUE(all_domains_lexicon_lookup(t.bb));
  EXPECT_EQ(concepts(t.sentence_list[0]), "Paper[Times..Times]");
  // The token still counts as matched, which is why "nf-lex" is not added to its "nf".
  EXPECT_EQ(t.tokens[0]->properties, (std::set<std::string>{"nf"}));
  EXPECT_EQ(t.tokens[1]->properties, (std::set<std::string>{"nf"}));
}

TEST(LexiconPass, UnmatchedUnknownTokensGetNfLexUntilAMatch) {
  TestDocument t({"Zorg met Oslo"});
  for (Token* token : t.tokens) token->properties = {"nf"};
  // "met" is not in the lexicon either, but without "nf" it must stay unmarked. That separates the
  // two conditions for the mark: unknown before the pass, and unmatched by it.
  t.tokens[1]->properties.clear();
  t.bb.domains = {{"a", domain("a", {{text_stream_type::literal, lexicon(people())}})}};
  all_domains_lexicon_lookup(t.bb);
  EXPECT_EQ(t.tokens[0]->properties, (std::set<std::string>{"nf", "nf-lex"}));
  EXPECT_TRUE(t.tokens[1]->properties.empty());  // no "nf": nothing added
  EXPECT_EQ(t.tokens[2]->properties, (std::set<std::string>{"nf"}));

  // This is a new domain object, so the once-per-domain gate lets it run on the same document. Its
  // match on "Zorg" takes back the mark that the first domain left.
  t.bb.domains = {{"b", domain("b", {{text_stream_type::literal,
                                      lexicon({{"Zorg", "Alien", ""}})}})}};
  all_domains_lexicon_lookup(t.bb);
  EXPECT_EQ(t.tokens[0]->properties, (std::set<std::string>{"nf"}));
}

// A profiler that records the keys it is started and stopped with.
class KeyProfiler : public profiler::ProfilerInterface {
 public:
  void init(DomainInterface*, const RuleCollectionBase&) override {}
  // Starts and stops share one list, so the test checks their pairing and order as well as the
  // keys.
  void start(const std::string& key) override { events.push_back("start " + key); }
  void stop(const std::string& key) override { events.push_back("stop " + key); }
  void hit(const std::string&, const Concept*) override {}
  // The result is a reference, so the text has to be a member that lives as long as the profiler.
  const std::string& report() const override { return text; }
  void clear() override {}
  std::vector<std::string> events;
  std::string text;
};

TEST(LexiconPass, EachDomainRunsOncePerDocument) {
  // With this debug value each lookup writes a "[literal]:" line to the error stream, which is
  // what the test counts further down.
  TestDocument t({"in Oslo"}, R"({"dbg":"stream_lookup"})");
  auto profiler = std::make_shared<KeyProfiler>();
  t.bb.profiler = profiler;
  auto shared = domain("shared", {{text_stream_type::literal, lexicon(people())}});
  auto other = domain("other", {{text_stream_type::literal, lexicon({{"in", "Prep", ""}})}});
  // The same domain object is listed twice in one call, with another one between.
  t.bb.domains = {{"shared", shared}, {"other", other}, {"shared", shared}};
  Captured captured;
  all_domains_lexicon_lookup(t.bb);
  // The profiler is started and stopped for the repeated entry too, so the gate lies inside the
  // timed stretch. The events alone would not show that the second run did no work; the lookup
  // count does.
  EXPECT_EQ(profiler->events,
            (std::vector<std::string>{"start lexicon:/data/shared.dom", "stop lexicon:/data/shared.dom",
                                      "start lexicon:/data/other.dom", "stop lexicon:/data/other.dom",
                                      "start lexicon:/data/shared.dom", "stop lexicon:/data/shared.dom"}));
  // The gate has to hold across calls on the same document as well, so this call must add no
  // lookups.
  t.bb.domains = {{"other", other}};
  all_domains_lexicon_lookup(t.bb);
  // Two tokens looked up by "shared" and by "other", once each.
  const std::string err = captured.err.str();
  size_t lookups = 0;
  for (size_t at = err.find("[literal]:"); at != std::string::npos;
       at = err.find("[literal]:", at + 1)) {
    ++lookups;
  }
  // Two tokens times two domains gives 4. Without the gate the repeated "shared" and the second
  // call would add two each, making 8.
  EXPECT_EQ(lookups, 4u) << err;
  // The concepts come out in text order, although "shared" found Oslo before "other" found "in".
  EXPECT_EQ(concepts(t.sentence_list[0]), "Prep[in..in] City[Oslo..Oslo]");
}

TEST(LexiconPass, DebugKeyPrintsLookupsAndResults) {
  const struct {
    const char* options;
    const char* err;
    const char* out;
  } cases[] = {
      {"{}", "", ""},
      {R"({"dbg":"streams"})", "", "Display Lexicon Streams\ninput= literal\n[in Oslo ]\n"},
      {R"({"dbg":"stream_lookup"})",
       " msg:[Stream Lookup]\n"
       "[literal]:in Oslo \n"
       "[literal]:Oslo \n"
       "[result]:\n - length    :4\n - uri       :City\n - total     :7\n",
       "Display Lexicon Streams\ninput= literal\n[in Oslo ]\n"},
  };
  for (const auto& c : cases) {
    TestDocument t({"in Oslo"}, c.options);
    t.bb.domains = {{"d", domain("d", {{text_stream_type::literal, lexicon(people())}})}};
    // A fresh capture for every case keeps the output of one from leaking into the next. It is set
    // up before the call, since the pass prints while it runs.
    Captured captured;
    all_domains_lexicon_lookup(t.bb);
    EXPECT_EQ(captured.err.str(), c.err) << c.options;
    EXPECT_EQ(captured.out.str(), c.out) << c.options;
  }
}

TEST(LexiconPass, LexiconsReadTheStreamTheyAreFiledUnder) {
  TestDocument t({"she walked to Oslo"});
  // The reading supplies the stem "walk", which the stem stream holds in place of the literal
  // "walked".
  t.tokens[1]->add("V", "walk", 0);
  t.tokens[3]->add("Prop", "Oslo", 0);
  // The stem row without "input" reads as literal input but stays filed under stem.
  t.bb.domains = {{"d", domain("d", {{text_stream_type::stem, lexicon({{"walk", "Move", ""}})},
                                     {text_stream_type::canonical,
                                      lexicon({{"walked", "Wrong", ""}}, "input=canonical")}})}};
  EXPECT_TRUE(all_domains_lexicon_lookup(t.bb));
  // The match is made on the stem, but the concept covers the token, so the helper prints its
  // literal. No "Wrong" concept appears, although that entry is the token's literal.
  EXPECT_EQ(concepts(t.sentence_list[0]), "Move[walked..walked]");
  auto& streams = t.bb[annotation_stream_info_key()];
  // "she" and "to" were given no reading here, and their literals stand in the stem stream. Each
  // token is followed by one blank, the last one included.
  EXPECT_EQ(std::string(streams[1].buffer.begin(), streams[1].buffer.end()), "she walk to Oslo ");
  EXPECT_EQ(streams[1].type, 1u);
  // No lexicon is filed under literal, so that stream is not filled.
  EXPECT_TRUE(streams[0].buffer.empty());
}

TEST(LexiconPass, QueuedFunctionsRunAfterAnAddedConcept) {
  TestDocument t({"to Oslo"}, "{}", rule_function_runner());
  int calls = 0;
  auto queue_one = [&] {
    // The queued function keeps a reference to the counter and a context pointing at the
    // blackboard, so both must outlive the queue entry.
    t.bb.delayed_functions.emplace_back(
        [&calls](const runtime::Context&) {
          ++calls;
          return std::string();
        },
        runtime::Context(&t.bb));
  };
  queue_one();
  t.bb.domains = {{"none", domain("none", {{text_stream_type::literal,
                                            lexicon({{"Bergen", "City", ""}})}})}};
  // The lexicon has no entry for this text, so no concept is added and the function must stay
  // queued rather than run or be dropped.
  all_domains_lexicon_lookup(t.bb);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(t.bb.delayed_functions.size(), 1u);

  t.bb.domains = {{"d", domain("d", {{text_stream_type::literal, lexicon(people())}})}};
  // The function left over from the first call is run now, because this domain adds a concept, and
  // the queue is emptied with it.
  all_domains_lexicon_lookup(t.bb);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(t.bb.delayed_functions.empty());
}

TEST(LexiconPass, StreamsAreRebuiltOnEveryCall) {
  TestDocument t({"Oslo"});
  auto& streams = t.bb[annotation_stream_info_key()];
  // A pass that appended to the buffer would give "stale Oslo ". The check for "Oslo " shows that
  // the old content is replaced.
  streams[0].buffer = {'s', 't', 'a', 'l', 'e', ' '};
  t.bb.domains = {{"d", domain("d", {{text_stream_type::literal, lexicon(people())}})}};
  all_domains_lexicon_lookup(t.bb);
  EXPECT_EQ(std::string(streams[0].buffer.begin(), streams[0].buffer.end()), "Oslo ");
  EXPECT_EQ(concepts(t.sentence_list[0]), "City[Oslo..Oslo]");
}

TEST(LexiconLookup, FirstNonEmptyAnswerOverLiteralNormalisedLiteralAndStems) {
  TestDocument t({"OSLO Byen Ålesund walked"});
  t.tokens[1]->add("Nn", "by", 0);
  t.tokens[1]->add("Nn", "byen", 0);
  // Within a domain the literal and its normalised form are both tried before the next domain is
  // asked. For "OSLO" the first domain answers "Lower" through "oslo", and the exact "OSLO" in the
  // second is not reached.
  auto first = domain("first", {{text_stream_type::literal,
                                 lexicon({{"oslo", "Lower", ""}, {"byen", "Town", ""}})}});
  auto second = domain("second", {{text_stream_type::literal,
                                   lexicon({{"OSLO", "Upper", ""}, {"alesund", "Port", ""}})}});
  t.bb.domains = {{"first", first}, {"second", second}};
  const struct {
    size_t token;
    std::vector<std::string> answer;
  } cases[] = {
      {0, {"Lower"}},  // the first domain's normalised literal wins over the second's literal
      {1, {"Town"}},   // the second reading's stem
      {2, {"Port"}},
      {3, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lexicon_lookup(t.bb, t.tokens[c.token]), c.answer) << t.tokens[c.token]->literal;
  }
  // A null token is allowed and gives an empty answer.
  EXPECT_TRUE(lexicon_lookup(t.bb, nullptr).empty());
}

}  // namespace
}  // namespace norvik
}  // namespace jov
