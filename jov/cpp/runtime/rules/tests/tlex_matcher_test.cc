// The transducer rule matcher over tiny rule transducers written to domain files here, matched
// on hand-built encoded sentences; matches are compared as dumps of (label, annotation).
#include "runtime/rules/tlex_matcher.h"

#include <fst/symbol-table.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/rules/rule_facade.h"
#include "runtime/rules/start_tokens.h"
#include "runtime/rules/tests/dom_fixture.h"
#include "util/output.h"

extern char** environ;

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
using matcher::MatcherInterface;
using matcher::Position;
using testing::DomWriter;
using testing::FixtureArc;
using testing::make_graph;
using testing::rule_id;

namespace label = domain_file::label;
constexpr std::uint32_t tk(std::uint32_t id) { return label::kToken | id; }
constexpr std::uint32_t cncpt(std::uint32_t id) { return label::kConcept | id; }
constexpr std::uint32_t cbeg(std::uint32_t id) { return label::kConceptBegin | id; }
constexpr std::uint32_t cend(std::uint32_t id) { return label::kConceptEnd | id; }
constexpr std::uint32_t att(std::uint32_t entry) { return label::kAttributes | entry; }
constexpr std::uint32_t capbeg(std::uint32_t id) { return label::kCaptureBegin | id; }
constexpr std::uint32_t capend(std::uint32_t id) { return label::kCaptureEnd | id; }
constexpr std::uint32_t kShortest = label::kShortestMatch;
constexpr std::uint32_t kAny = label::kAnyToken;
constexpr std::uint32_t prop(std::uint32_t entry) { return label::kProperties | entry; }
constexpr std::uint32_t kNegation = label::kNegation;
constexpr std::uint32_t kNegatedPart = label::kNegationMatch;
constexpr std::uint32_t kContinuation = label::kNegationContinue;
constexpr std::uint32_t kNegationEnd = label::kNegationEnd;

// A rule transducer: its arcs, final states and rule string table (entry 0 is epsilon).
struct RuleNet {
  int states;
  std::vector<FixtureArc> arcs;
  std::set<int> finals;
  std::vector<std::string> strings = {"<eps>"};
};

// A chain of labels whose last state is final.
RuleNet chain(const std::vector<std::uint32_t>& labels,
              const std::vector<std::string>& strings = {}) {
  RuleNet net{static_cast<int>(labels.size()) + 1, {}, {static_cast<int>(labels.size())}};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    net.arcs.push_back({static_cast<int>(i), labels[i], static_cast<int>(i + 1)});
  }
  net.strings.insert(net.strings.end(), strings.begin(), strings.end());
  return net;
}

// Outer: CAPBEG 1, CNCPT_BEG 1; inner: CAPBEG 2, ANYTK*, CAPEND 2, ANYTK*, CNCPT_END 1;
// outer again: CAPEND 1. Every split of the concept's tokens reaches its end.
RuleNet concept_span_net() {
  return RuleNet{7,
                 {{0, capbeg(1), 1},
                  {1, cbeg(1), 2},
                  {2, capbeg(2), 3},
                  {3, capend(2), 4},
                  {3, tk(5), 3},
                  {4, kAny, 4},
                  {4, cend(1), 5},
                  {5, capend(1), 6}},
                 {6}};
}

// CAPBEG, TK a, NEGATION -> { C1: TK b, NEGATION_END ; C2: CAPEND } : "a not followed by b".
RuleNet negation_net() {
  return RuleNet{9,
                 {{0, capbeg(1), 1},
                  {1, tk(1), 2},
                  {2, kNegation, 3},
                  {3, kNegatedPart, 4},
                  {4, tk(2), 5},
                  {5, kNegationEnd, 6},
                  {3, kContinuation, 7},
                  {7, capend(1), 8}},
                 {8}};
}

fs::path matcher_domain_path(const std::string& name) {
  return fs::path(NORVIK_TEST_TMP_DIR) / "tlex_matcher" / (name + ".dom");
}

// Writes the rule into a domain file of its own and loads its facade.
std::shared_ptr<RuleInterface> load_rule(const std::string& name, const RuleNet& net,
                                         const std::string& bitset_attributes = "{}",
                                         const std::string& attributes = "") {
  fst::StdVectorFst network = make_graph(net.states, net.arcs, net.finals);
  fst::SymbolTable strings;
  for (const std::string& text : net.strings) strings.AddSymbol(text);
  network.SetInputSymbols(&strings);
  network.SetOutputSymbols(&strings);
  DomWriter writer(matcher_domain_path(name));
  const std::string id = rule_id("grammar", name);
  writer.rule(id, attributes, network, make_graph(1, {}, {0}), bitset_attributes);
  writer.commit();
  return make_rule(tlex::serialization::open_file(matcher_domain_path(name)), id, attributes);
}

// A sentence's list built annotation by annotation; tokens are "wN" at offset 3N.
class BuiltSentence {
 public:
  Token* token(std::vector<std::uint32_t> ids, const std::string& text = "") {
    const int n = tokens_++;
    auto* t = new Token(3 * n, 3 * n + 2, text.empty() ? "w" + std::to_string(n) : text);
    std::sort(ids.begin(), ids.end());
    t->ids = ids;
    list.push_back(t);
    return t;
  }
  // A concept over tokens first..last (not yet added), standing before them.
  Concept* concept(const std::string& uri, std::uint32_t id, int first, int last) {
    auto* c = new Concept(3 * first, 3 * last + 2, uri, Attributes());
    c->encoded_id = id;
    list.push_back(c);
    return c;
  }
  // The end marker of the concepts given, after their last token.
  EndAnnotation* end(const std::vector<Concept*>& concepts) {
    auto* marker = new EndAnnotation(concepts.front()->end);
    for (Concept* c : concepts) {
      marker->add(c);
      c->end_annotation = marker;
    }
    list.push_back(marker);
    return marker;
  }

  Position begin() const { return matcher::make_position(list.begin(), list.end()); }
  Position stop() const { return matcher::make_position(list.end(), list.end()); }
  Position at(const Annotation* a) const {
    return matcher::make_position(AnnotationIterator(const_cast<Annotation*>(a)), list.end());
  }

  AnnotationCollection list;

 private:
  int tokens_ = 0;
};

std::string name_of(const Annotation* a) {
  if (a == nullptr) return "-";
  switch (a->kind) {
    case Annotation::kToken:
      return static_cast<const Token*>(a)->literal;
    case Annotation::kConcept:
      return static_cast<const Concept*>(a)->uri;
    case Annotation::kEndAnnotation:
      return "]";
    default:
      return "$";
  }
}

// "label@annotation ..." per match, matches separated by " | ".
std::string dump(const matcher::Matches& matches) {
  std::ostringstream out;
  for (std::size_t m = 0; m < matches.size(); ++m) {
    if (m > 0) out << " | ";
    for (std::size_t i = 0; i < matches[m].size(); ++i) {
      if (i > 0) out << ' ';
      out << std::hex << std::get<1>(matches[m][i]) << '@' << name_of(std::get<0>(matches[m][i]));
    }
  }
  return out.str();
}

std::string match_all(const std::string& name, const RuleNet& net, const BuiltSentence& s) {
  const auto rule = load_rule(name, net);
  const auto m = rule->get_matcher();
  m->match(s.begin(), s.stop());
  return dump(m->matches());
}

// The library's output stream, captured for the life of the object.
class CapturedOutput {
 public:
  CapturedOutput() { output::set_output_stream(&stream_); }
  ~CapturedOutput() { output::set_output_stream(nullptr); }
  std::string text() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
};

TEST(TlexMatcher, TokensAtTheStartAndAligned) {
  // w0 [A w1 ] w2
  BuiltSentence s;
  s.token({5});
  Concept* a = s.concept("A", 1, 1, 1);
  s.token({6});
  s.end({a});
  s.token({5, 7});
  // At the start of an attempt the token must stand at the position; later ones are aligned
  // over concepts and end markers.
  EXPECT_EQ(match_all("aligned", chain({capbeg(1), tk(5), tk(6), tk(7), capend(1)}), s),
            "60000001@w0 70000001@-");
  EXPECT_EQ(match_all("single", chain({capbeg(1), tk(5), capend(1)}), s),
            "60000001@w0 70000001@A | 60000001@w2 70000001@-");
  // Trying one position: with the at-start flag the concept there is no token.
  const auto rule = load_rule("location", chain({capbeg(1), tk(6), capend(1)}));
  const auto m = rule->get_matcher();
  m->match_location(s.at(a), s.stop(), true);
  EXPECT_EQ(dump(m->matches()), "");
  m->match_location(s.at(a), s.stop(), false);
  EXPECT_EQ(dump(m->matches()), "60000001@A 70000001@]");
}

TEST(TlexMatcher, AnyTokenBacktracks) {
  // 0 -CAPBEG-> 1, 1 -ANYTK-> 1, 1 -TK b-> 2 -CAPEND-> 3 (final): the loop first eats the
  // wanted token too, then gives it back.
  RuleNet net{4, {{0, capbeg(1), 1}, {1, kAny, 1}, {1, tk(9), 2}, {2, capend(1), 3}}, {3}};
  BuiltSentence s;
  s.token({1}, "a");
  s.token({2}, "x");
  s.token({9}, "b");
  EXPECT_EQ(match_all("any", net, s),
            "60000001@a 70000001@- | 60000001@x 70000001@- | 60000001@b 70000001@-");
}

TEST(TlexMatcher, TokenArcGivesBackTheConceptItAlignedOver) {
  // w0 [A w1 ]: after w0 the token arc first aligns over A's begin to w1 and dies later; the
  // concept arc of the same state then still starts at A.
  RuleNet net{6,
              {{0, capbeg(1), 1},
               {1, tk(5), 2},
               {2, tk(5), 5},
               {5, tk(7), 3},
               {2, cncpt(2), 3},
               {3, capend(1), 4}},
              {4}};
  BuiltSentence s;
  s.token({5});
  Concept* a = s.concept("A", 2, 1, 1);
  s.token({5});
  s.end({a});
  EXPECT_EQ(match_all("give_back", net, s), "60000001@w0 70000001@]");
}

TEST(TlexMatcher, TwoConceptsAtOneToken) {
  // [C1 [C2 w0 ]]
  BuiltSentence s;
  Concept* c1 = s.concept("C1", 1, 0, 0);
  Concept* c2 = s.concept("C2", 2, 0, 0);
  s.token({5});
  s.end({c1, c2});
  const RuleNet net = chain({capbeg(1), cncpt(2), capend(1)});
  // An attempt starting at C1 looks at C1 only; the one starting at C2 finds it.
  EXPECT_EQ(match_all("first_only", net, s), "60000001@C2 70000001@]");
  // With the continue flag on, C1 is passed over and the match saved at C1.
  const auto rule = load_rule("continued", net);
  const auto m = rule->get_matcher();
  m->match_location(s.at(c1), s.stop(), true);
  EXPECT_EQ(dump(m->matches()), "60000001@C1 70000001@]");
  // A deleted concept is no position and has no id.
  c2->flags.set(concept_flag::deleted);
  m->clear();
  m->match(s.begin(), s.stop());
  EXPECT_EQ(dump(m->matches()), "");
}

TEST(TlexMatcher, CapturesAndResultLabels) {
  BuiltSentence s;
  s.token({5});
  s.token({6});
  struct Case {
    const char* name;
    RuleNet net;
    const char* expected;
  };
  const Case cases[] = {
      // A result label on the final state ends the match at the position.
      {"result_final", chain({capbeg(1), tk(5), capend(1), 1}, {"@res"}), "60000001@w0 70000001@w1 1@w1"},
      // Not final: recorded on the stack, the walk goes on.
      {"result_inner", chain({capbeg(1), tk(5), 1, tk(6), capend(1)}, {"@res"}),
       "60000001@w0 1@w1 70000001@-"},
      // A capture end that is not final is recorded likewise.
      {"nested", chain({capbeg(1), capbeg(2), tk(5), capend(2), tk(6), capend(1)}),
       "60000001@w0 60000002@w0 70000002@w1 70000001@-"},
  };
  for (const Case& c : cases) EXPECT_EQ(match_all(c.name, c.net, s), c.expected) << c.name;
}

// Labels the matcher does not take end their path, but the arc is passed, so the state's other
// arcs are still tried; an unknown kind is reported.
TEST(TlexMatcher, LabelsWithoutATestArePassed) {
  RuleNet net{5,
              {{0, 1, 1}, {0, 0xD0000007u, 1}, {0, capbeg(1), 2}, {2, tk(5), 3}, {3, capend(1), 4}},
              {4},
              {"<eps>", "plain"}};
  BuiltSentence s;
  s.token({5});
  CapturedOutput out;
  EXPECT_EQ(match_all("passed", net, s), "60000001@w0 70000001@-");
  EXPECT_EQ(out.text(), "invalid id_type: d0000000\n");
}

TEST(TlexMatcher, ShortestMatchStopsAtTheFirstEnd) {
  BuiltSentence s;
  s.token({1}, "a");
  s.token({2}, "x");
  s.token({9}, "b");
  s.token({3}, "y");
  s.token({9}, "b");
  // Skips x, and ends at the first b.
  EXPECT_EQ(match_all("shortest", chain({capbeg(1), tk(1), kShortest, tk(9), capend(1)}), s),
            "60000001@a 70000001@y");
}

TEST(TlexMatcher, PropertyOfTheLastToken) {
  BuiltSentence s;
  s.token({5})->properties.insert("cap");
  Token* second = s.token({5});
  second->add("Noun", "w", 0).morpho_syntax.push_back("plural");
  s.token({5});
  const RuleNet net = chain({capbeg(1), tk(5), prop(1), capend(1)}, {"p+cap"});
  EXPECT_EQ(match_all("property", net, s), "60000001@w0 70000001@w1");
  EXPECT_EQ(match_all("extra", chain({capbeg(1), tk(5), prop(1), capend(1)}, {"p+plural"}), s),
            "60000001@w1 70000001@w2");
}

TEST(TlexMatcher, AttributesOfTheMatchedConcept) {
  BuiltSentence s;
  Concept* c = s.concept("C", 3, 0, 1);
  s.token({5});
  s.token({6});
  s.end({c});
  c->add("kind", "city", own_only);
  struct Case {
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {{"x@kind=\"city\"", true},
                        {"x@kind=\"town\"", false},
                        {"x@_contains=\"W1\"", true},
                        {"x@_match=\"w0 w.\"", true},
                        {"x@_match=\"w0\"", false}};
  int n = 0;
  for (const Case& k : cases) {
    const RuleNet net = chain({capbeg(1), cncpt(3), att(1), capend(1)}, {k.pattern});
    EXPECT_EQ(match_all("att" + std::to_string(n++), net, s),
              k.matches ? "60000001@C 70000001@]" : "")
        << k.pattern;
  }
}

TEST(TlexMatcher, ConceptSpanKeepsTheInnerPathWithMostTokens) {
  // [C w0 w1 w2 ] w3
  BuiltSentence s;
  Concept* c = s.concept("C", 1, 0, 2);
  s.token({5});
  s.token({5});
  s.token({5});
  s.end({c});
  s.token({5});
  const RuleNet net = concept_span_net();
  EXPECT_EQ(match_all("span", net, s), "60000001@C 60000002@C 70000002@] 70000001@]");
  // Without captures inside every path scores nothing and the first one is taken.
  RuleNet plain{5,
                {{0, capbeg(1), 1}, {1, cbeg(1), 2}, {2, kAny, 2}, {2, cend(1), 3},
                 {3, capend(1), 4}},
                {4}};
  EXPECT_EQ(match_all("span_plain", plain, s), "60000001@C 70000001@]");
}

TEST(TlexMatcher, ConceptSpanSeesConceptsOfTheSameSpan) {
  // [C1 [C2 w0 w1 ]]
  BuiltSentence s;
  Concept* c1 = s.concept("C1", 1, 0, 1);
  Concept* c2 = s.concept("C2", 2, 0, 1);
  s.token({5});
  s.token({6});
  s.end({c1, c2});
  const RuleNet net = chain({capbeg(1), cbeg(2), cncpt(1), cend(2), capend(1)});
  EXPECT_EQ(match_all("same_span", net, s), "60000001@C2 70000001@]");
}

TEST(TlexMatcher, NegatedPart) {
  const RuleNet net = negation_net();
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint32_t>> tokens;
    const char* expected;
  };
  const Case cases[] = {
      {"neg_other", {{1}, {3}}, "60000001@w0 70000001@w1"},
      {"neg_inside", {{1}, {2}, {3}}, ""},
      // The negated part reaches exactly the end of the range: matched all the same.
      {"neg_at_end", {{1}, {2}}, ""},
      // No token follows: nothing matches.
      {"neg_no_token", {{1}}, ""},
  };
  for (const Case& c : cases) {
    BuiltSentence s;
    for (const auto& ids : c.tokens) s.token(ids);
    EXPECT_EQ(match_all(c.name, net, s), c.expected) << c.name;
  }
  // [C w0 ]: only an end marker follows.
  BuiltSentence s;
  Concept* c = s.concept("C", 4, 0, 0);
  s.token({1});
  s.end({c});
  EXPECT_EQ(match_all("neg_marker", net, s), "");
}

TEST(TlexMatcher, ResultsAccumulateUntilCleared) {
  BuiltSentence s;
  s.token({5});
  const auto rule = load_rule("accumulate", chain({capbeg(1), tk(5), capend(1)}));
  const auto m = rule->get_matcher();
  EXPECT_EQ(m->input_symbol(0), "<eps>");
  EXPECT_THROW(m->input_symbol(7), std::out_of_range);
  m->match(s.begin(), s.stop());
  m->match(s.begin(), s.stop());
  EXPECT_EQ(m->matches().size(), 2u);
  m->clear();
  EXPECT_TRUE(m->matches().empty());
}

TEST(TlexMatcher, TopLevelIdsChooseTheStarts) {
  BuiltSentence s;
  s.token({5});
  s.token({6});
  const RuleNet net = chain({capbeg(1), kAny, capend(1)});
  const auto rule = load_rule("tlb", net, "{\"tlb\":[268435462]}");  // 0x10000006
  const auto m = rule->get_matcher();
  m->match(s.begin(), s.stop());
  EXPECT_EQ(dump(m->matches()), "60000001@w1 70000001@-");
}

TEST(TlexMatcher, OnlyTransducerFacades) {
  EXPECT_THROW(matcher::tlex::make_matcher(nullptr), std::invalid_argument);
  const auto rule = load_rule("forward", chain({tk(5)}), "{}", "rt=2");
  if (optimization_level != 0) {
    EXPECT_THROW(matcher::tlex::make_matcher(rule.get()), std::invalid_argument);
  }
}

// A chain rule matches alike whether it is walked as a transducer or read as a chain.
TEST(TlexMatcher, AgreesWithTheForwardMatcherOnChains) {
  if (optimization_level == 0) GTEST_SKIP() << "no forward facades";
  // w0 [A w1 ] w2 w3
  BuiltSentence s;
  s.token({5});
  Concept* a = s.concept("A", 1, 1, 1);
  s.token({6});
  s.end({a});
  s.token({5, 6});
  s.token({6});
  const std::vector<RuleNet> chains = {
      chain({capbeg(1), tk(5), tk(6), capend(1)}),
      chain({capbeg(1), tk(5), kAny, capend(1)}),
      chain({capbeg(1), cncpt(1), capend(1)}),
      chain({capbeg(1), tk(5), capend(1), 1}, {"@res"}),
  };
  for (std::size_t i = 0; i < chains.size(); ++i) {
    const std::string name = "agree" + std::to_string(i);
    const auto walked = load_rule(name, chains[i]);
    const auto forward = load_rule(name + "_forward", chains[i], "{}", "rt=2");
    ASSERT_NE(dynamic_cast<matcher::forward::RuleFacade*>(forward.get()), nullptr);
    const auto m = walked->get_matcher();
    const auto f = forward->get_matcher();
    m->match(s.begin(), s.stop());
    f->match(s.begin(), s.stop());
    EXPECT_FALSE(m->matches().empty()) << name;
    EXPECT_EQ(dump(m->matches()), dump(f->matches())) << name;
  }
}

// A chain rule is matched by testing its labels in a loop; the same rule with a dead arc
// beside its path is walked. Both give the same matches wherever the sentence has concepts,
// end markers, deleted concepts and properties in the way.
TEST(TlexMatcher, ChainsMatchAsTheirWalk) {
  // w0{5} [A w1{6} ] w2{5 7}+cap [B(deleted) w3{6} ] w4{5}+cap w5{6 7} [C w6{8}+cap ]
  BuiltSentence s;
  Token* first = s.token({5});
  Concept* a = s.concept("A", 1, 1, 1);
  s.token({6});
  s.end({a});
  s.token({5, 7})->properties.insert("cap");
  Concept* b = s.concept("B", 2, 3, 3);
  b->flags.set(concept_flag::deleted);
  s.token({6});
  s.end({b});
  s.token({5})->properties.insert("cap");
  s.token({6, 7});
  Concept* c = s.concept("C", 3, 6, 6);
  s.token({8})->properties.insert("cap");
  s.end({c});
  matcher::StartTokens starts;
  starts.assign(s.list.begin(), s.list.end());

  const std::vector<std::uint32_t> chains[] = {
      {capbeg(1), tk(5), capend(1)},
      {capbeg(1), tk(5), tk(6), capend(1)},
      {capbeg(1), tk(6), tk(5), capend(1)},
      {capbeg(1), tk(5), kAny, tk(5), capend(1)},
      {capbeg(1), kAny, capend(1)},
      {capbeg(1), kAny, kAny, kAny, kAny, kAny, kAny, kAny, capend(1)},
      {capbeg(1), tk(5), prop(1), capend(1)},
      {capbeg(1), prop(1), tk(5), capend(1)},
      {capbeg(1), tk(7), tk(8), prop(1), capend(1)},
      {capbeg(2), tk(5), tk(6), tk(8), capend(2)},
      {capbeg(1), tk(9), capend(1)},
  };
  for (std::size_t n = 0; n < std::size(chains); ++n) {
    const std::string name = "chain" + std::to_string(n);
    const RuleNet path = chain(chains[n], {"p+cap"});
    RuleNet walked = path;
    // A dead end from the state after the capture begin: no longer a single path.
    walked.arcs.push_back({1, tk(99), walked.states});
    ++walked.states;
    // A first token chooses the starts; otherwise every position is tried.
    const std::string tlb = label::kind_of(chains[n][1]) == label::kToken
                                ? "{\"tlb\":[" + std::to_string(chains[n][1]) + "]}"
                                : "{}";
    const auto fast = load_rule(name, path, tlb);
    const auto slow = load_rule(name + "_walked", walked, tlb);
    ASSERT_EQ(static_cast<const matcher::tlex::RuleFacade&>(*fast).chain, chains[n]) << name;
    ASSERT_TRUE(static_cast<const matcher::tlex::RuleFacade&>(*slow).chain.empty()) << name;
    const auto f = fast->get_matcher();
    const auto w = slow->get_matcher();
    f->match(s.begin(), s.stop());
    w->match(s.begin(), s.stop());
    EXPECT_EQ(dump(f->matches()), dump(w->matches())) << name;
    f->clear();
    w->clear();
    f->match_starts(s.begin(), s.stop(), starts);
    w->match_starts(s.begin(), s.stop(), starts);
    EXPECT_EQ(dump(f->matches()), dump(w->matches())) << name;
    if (n < 2) EXPECT_FALSE(f->matches().empty()) << name;
    // One position at a time, as a priority group tries them, with or without the first
    // token required there.
    for (const bool at_start : {true, false}) {
      for (Position at = s.begin(); at != s.stop(); ++at) {
        f->clear();
        w->clear();
        f->match_location(at, s.stop(), at_start);
        w->match_location(at, s.stop(), at_start);
        EXPECT_EQ(dump(f->matches()), dump(w->matches()))
            << name << " at " << name_of(*at) << (at_start ? "" : ", not at start");
      }
    }
  }
  // A token listed under a first label that it lost since (a rewrite clears ids) starts no
  // match, though the list still holds it.
  const auto rule = load_rule("lost", chain({capbeg(1), tk(5), capend(1)}, {}),
                              "{\"tlb\":[" + std::to_string(tk(5)) + "]}");
  ASSERT_TRUE(static_cast<const matcher::tlex::RuleFacade&>(*rule).chain_starts_at_key);
  const auto m = rule->get_matcher();
  m->match_starts(s.begin(), s.stop(), starts);
  EXPECT_EQ(m->matches().size(), 3u);
  first->ids.clear();
  m->clear();
  m->match_starts(s.begin(), s.stop(), starts);
  EXPECT_EQ(m->matches().size(), 2u);
  EXPECT_EQ(dump(m->matches()).find("@w0"), std::string::npos) << dump(m->matches());
}

// Token literals of a list, for the start-token checks.
std::string literals(const std::vector<Token*>& tokens) {
  std::string text;
  for (const Token* t : tokens) text += (text.empty() ? "" : " ") + t->literal.str();
  return text;
}

TEST(StartTokens, ListsTokensByIdInSentenceOrder) {
  // w0{5} [A w1{6 6} ] w2{5 5 7} w3{} w4{7}
  BuiltSentence s;
  s.token({5});
  Concept* a = s.concept("A", 5, 1, 1);
  s.token({6, 6});
  s.end({a});
  s.token({5, 5, 7});
  s.token({});
  s.token({7});
  matcher::StartTokens starts;
  starts.assign(s.list.begin(), s.list.end());
  EXPECT_EQ(starts.token_count(), 5u);
  struct Case {
    std::vector<std::uint32_t> keys;
    const char* expected;
  };
  const Case cases[] = {
      {{tk(5)}, "w0 w2"},  // a repeated id lists its token once
      {{tk(6)}, "w1"},
      {{tk(5), tk(7)}, "w0 w2 w4"},  // merged in sentence order, each once
      {{tk(7), tk(6), tk(7)}, "w1 w2 w4"},
      {{cncpt(5), 5, tk(9)}, ""},  // concepts, bare ids and absent ids list nothing
      {{}, ""},
  };
  for (const Case& c : cases) {
    std::string keys;
    for (std::uint32_t k : c.keys) keys += std::to_string(k) + " ";
    EXPECT_EQ(literals(starts.tokens_of(c.keys)), c.expected) << keys;
  }
  // Made afresh for another list; an empty range lists nothing.
  starts.assign(s.list.end(), s.list.end());
  EXPECT_EQ(starts.token_count(), 0u);
  EXPECT_EQ(literals(starts.tokens_of({tk(5)})), "");
}

// Walking only the listed tokens gives what trying every position gives, for the rules that
// start on tokens (and the rules that cannot, which try every position anyway).
TEST(TlexMatcher, StartTokensGiveTheMatchesOfEveryPosition) {
  // w0{5} [A w1{6} ] w2{5 5 7} [B w3{6 7} w4{5} ] w5{8}
  BuiltSentence s;
  s.token({5});
  Concept* a = s.concept("A", 1, 1, 1);
  s.token({6});
  s.end({a});
  s.token({5, 5, 7});
  Concept* b = s.concept("B", 2, 3, 4);
  s.token({6, 7});
  s.token({5});
  s.end({b});
  s.token({8});
  matcher::StartTokens starts;
  starts.assign(s.list.begin(), s.list.end());

  // A concept span behind the first token; and its variant whose start state also has a token-6
  // path the top-level ids leave out: once a span's inner path is kept, every later position is
  // tried, so that path matches from then on.
  const RuleNet span{7,
                     {{0, capbeg(1), 1},
                      {1, tk(5), 2},
                      {1, tk(6), 2},
                      {2, cbeg(2), 3},
                      {3, kAny, 3},
                      {3, cend(2), 4},
                      {2, tk(8), 4},
                      {4, capend(1), 5}},
                     {5}};
  // The first token optional: a path from the start over either of two tokens.
  const RuleNet optional{5,
                         {{0, capbeg(1), 1},
                          {1, tk(7), 2},
                          {1, tk(6), 3},
                          {2, tk(6), 3},
                          {3, capend(1), 4}},
                         {4}};
  struct Case {
    const char* name;
    RuleNet net;
    const char* tlb;
    const char* expected;  // null: only the same as match
  };
  const Case cases[] = {
      {"st_one", chain({capbeg(1), tk(5), capend(1)}), "[268435461]",
       "60000001@w0 70000001@A | 60000001@w2 70000001@B | 60000001@w4 70000001@]"},
      {"st_two", chain({capbeg(1), tk(7), tk(5), capend(1)}), "[268435463]",
       "60000001@w3 70000001@]"},
      {"st_optional", optional, "[268435463, 268435462]", nullptr},
      {"st_absent", chain({capbeg(1), tk(9), capend(1)}), "[268435465]", ""},
      // No top-level ids, the any-token alone, a concept first: every position is tried.
      {"st_none", chain({capbeg(1), tk(6), capend(1)}), nullptr, nullptr},
      {"st_any", chain({capbeg(1), kAny, tk(7), capend(1)}), "[2415919104]", nullptr},
      {"st_concept", chain({capbeg(1), cncpt(2), capend(1)}), "[536870914]",
       "60000001@B 70000001@]"},
      {"st_concept_or_token", chain({capbeg(1), tk(8), capend(1)}), "[536870914, 268435464]",
       nullptr},
      {"st_span", span, "[268435461]", nullptr},
      {"st_span_wider", span, "[268435461, 268435462]", nullptr},
  };
  for (const Case& c : cases) {
    for (const bool forward : {false, true}) {
      if (forward && (optimization_level == 0 || c.net.arcs.size() + 1 != static_cast<std::size_t>(
                                                                              c.net.states))) {
        continue;  // only chains become forward rules
      }
      const std::string name = std::string(c.name) + (forward ? "_forward" : "");
      const std::string tlb = c.tlb ? std::string("{\"tlb\":") + c.tlb + "}" : "{}";
      const auto rule = load_rule(name, c.net, tlb, forward ? "rt=2" : "");
      const auto every = rule->get_matcher();
      every->match(s.begin(), s.stop());
      const auto listed = rule->get_matcher();
      listed->match_starts(s.begin(), s.stop(), starts);
      EXPECT_EQ(dump(listed->matches()), dump(every->matches())) << name;
      if (c.expected != nullptr) EXPECT_EQ(dump(listed->matches()), c.expected) << name;
    }
  }
}

// The list is made once a pass: a concept inserted after it and ids a rewrite cleared are
// seen all the same.
TEST(TlexMatcher, StartTokensMadeBeforeTheSentenceChanged) {
  // w0{5} w1{6} w2{5}
  BuiltSentence s;
  Token* w0 = s.token({5});
  Token* w1 = s.token({6});
  s.token({5});
  matcher::StartTokens starts;
  starts.assign(s.list.begin(), s.list.end());
  // [C w1 ] gained later in the pass; w0 loses its ids.
  auto* c = new Concept(w1->begin, w1->end, "C", Attributes());
  c->encoded_id = 3;
  s.list.insert(AnnotationIterator(w1), c);
  auto* marker = new EndAnnotation(w1->end);
  marker->add(c);
  c->end_annotation = marker;
  s.list.insert(AnnotationIterator(w1->next), marker);
  w0->ids.clear();
  struct Case {
    const char* name;
    RuleNet net;
    const char* tlb;
    const char* expected;
  };
  const Case cases[] = {
      {"late_token", chain({capbeg(1), tk(5), capend(1)}), "[268435461]",
       "60000001@w2 70000001@-"},
      {"late_token_then_concept", chain({capbeg(1), tk(6), capend(1)}), "[268435462]",
       "60000001@w1 70000001@]"},
      {"late_concept", chain({capbeg(1), cncpt(3), capend(1)}), "[536870915]",
       "60000001@C 70000001@]"},
  };
  for (const Case& k : cases) {
    const auto rule = load_rule(k.name, k.net, std::string("{\"tlb\":") + k.tlb + "}");
    const auto m = rule->get_matcher();
    m->match_starts(s.begin(), s.stop(), starts);
    EXPECT_EQ(dump(m->matches()), k.expected) << k.name;
    const auto every = rule->get_matcher();
    every->match(s.begin(), s.stop());
    EXPECT_EQ(dump(every->matches()), k.expected) << k.name;
  }
}

// A matcher that ran one rule and is rebound to another finds what a new matcher of the
// other rule finds, whatever the first left behind (inner paths of a concept span, the
// negation's end, results, the cap); a rule of another kind is refused and changes nothing.
TEST(TlexMatcher, ReboundMatcherMatchesAsANewOne) {
  // [C w0{5} w1{5} ] w2{1} w3{2} w4{1} w5{3}
  BuiltSentence s;
  Concept* c = s.concept("C", 1, 0, 1);
  s.token({5});
  s.token({5});
  s.end({c});
  s.token({1});
  s.token({2});
  s.token({1});
  s.token({3});
  c->add("kind", "city", own_only);
  struct Case {
    const char* name;
    RuleNet net;
    const char* tlb;  // the bitset's top-level ids, or null
  };
  const Case cases[] = {
      {"rebind_span", concept_span_net(), nullptr},
      {"rebind_negation", negation_net(), nullptr},
      {"rebind_attribute", chain({capbeg(1), cncpt(1), att(1), capend(1)}, {"x@kind=\"city\""}),
       nullptr},
      {"rebind_tokens", chain({capbeg(1), tk(1), kAny, capend(1)}), "[268435457]"},
      {"rebind_many", RuleNet{4, {{0, capbeg(1), 1}, {1, kAny, 2}, {1, kAny, 2}, {2, capend(1), 3}},
                              {3}},
       nullptr},
  };
  std::vector<std::shared_ptr<RuleInterface>> rules;
  std::vector<std::string> alone;
  matcher::StartTokens starts;
  starts.assign(s.list.begin(), s.list.end());
  for (const Case& k : cases) {
    rules.push_back(load_rule(k.name, k.net,
                              k.tlb ? std::string("{\"tlb\":") + k.tlb + "}" : std::string("{}")));
    const auto m = rules.back()->get_matcher();
    m->match_starts(s.begin(), s.stop(), starts);
    alone.push_back(dump(m->matches()));
  }
  EXPECT_NE(alone[0], "");
  EXPECT_NE(alone[1], "");
  EXPECT_NE(alone[2], "");
  for (std::size_t first = 0; first < rules.size(); ++first) {
    for (std::size_t next = 0; next < rules.size(); ++next) {
      const auto m = rules[first]->get_matcher();
      m->match_starts(s.begin(), s.stop(), starts);
      ASSERT_TRUE(m->rebind(rules[next].get()));
      EXPECT_TRUE(m->matches().empty());
      m->match_starts(s.begin(), s.stop(), starts);
      EXPECT_EQ(dump(m->matches()), alone[next]) << cases[first].name << " then " << cases[next].name;
    }
  }
  const auto m = rules[0]->get_matcher();
  m->match(s.begin(), s.stop());
  const auto forward = load_rule("rebind_forward", chain({tk(5)}), "{}", "rt=2");
  if (optimization_level != 0) EXPECT_FALSE(m->rebind(forward.get()));
  EXPECT_FALSE(m->rebind(nullptr));
  EXPECT_EQ(dump(m->matches()), alone[0]);
}

// A priority group skips a rule at an annotation only where the rule's first step cannot be
// taken: there a walk that needs its first token in place finds nothing. Rules that start on
// a concept, on any token or with another test are never skipped.
TEST(TlexMatcher, MayStartOnlyWhereTheFirstTokenIs) {
  // w0{1} [C w1{2} w2{1,3} ] w3{4}
  BuiltSentence s;
  s.token({1});
  Concept* c = s.concept("C", 7, 1, 2);
  s.token({2});
  s.token({1, 3});
  s.end({c});
  s.token({4});
  struct Case {
    const char* name;
    RuleNet net;
    const char* starts;  // the annotations may_start_at accepts, by name
  };
  const Case cases[] = {
      {"first_token", chain({capbeg(1), tk(1), tk(2), capend(1)}), "w0 w2"},
      {"first_tokens", RuleNet{5, {{0, capbeg(1), 1}, {1, tk(2), 2}, {0, capbeg(2), 3},
                                   {3, tk(4), 2}, {2, capend(1), 4}}, {4}},
       "w1 w3"},
      {"token_then_concept", chain({capbeg(1), tk(3), cncpt(7), capend(1)}), "w2"},
      {"no_capture", chain({tk(1), capbeg(1), tk(3), capend(1)}), "w0 w2"},
      {"on_concept", chain({capbeg(1), cncpt(7), capend(1)}), "w0 C w1 w2 ] w3"},
      {"concept_span", chain({capbeg(1), cbeg(7), kAny, kAny, cend(7), capend(1)}),
       "w0 C w1 w2 ] w3"},
      {"any_token", chain({capbeg(1), kAny, capend(1)}), "w0 C w1 w2 ] w3"},
      {"token_or_any", RuleNet{4, {{0, capbeg(1), 1}, {1, tk(4), 2}, {1, kAny, 2},
                                   {2, capend(1), 3}}, {3}},
       "w0 C w1 w2 ] w3"},
      {"shortest_first", chain({capbeg(1), kShortest, tk(4), capend(1)}), "w0 C w1 w2 ] w3"},
      {"negation_first",
       RuleNet{7, {{0, capbeg(1), 1}, {1, kNegation, 2}, {2, kNegatedPart, 3},
                   {3, tk(2), 4}, {4, kNegationEnd, 5}, {2, kContinuation, 5},
                   {5, capend(1), 6}}, {6}},
       "w0 C w1 w2 ] w3"},
  };
  for (const Case& k : cases) {
    const auto rule = load_rule(std::string("may_start_") + k.name, k.net);
    const auto m = rule->get_matcher();
    std::string starts;
    for (Annotation* a : s.list) {
      if (m->may_start_at(a)) {
        starts += (starts.empty() ? "" : " ") + name_of(a);
        continue;
      }
      m->clear();
      m->match_location(s.at(a), s.stop(), true);
      EXPECT_TRUE(m->matches().empty()) << k.name << " at " << name_of(a);
    }
    EXPECT_EQ(starts, k.starts) << k.name;
  }
}

// The cap ends the attempt and stops the start positions. The default is checked here; a
// child process reads NORVIK_MAX_RESULTS=3 at start-up.
TEST(TlexMatcher, ResultCap) {
  // Two matches per start position.
  RuleNet net{4, {{0, capbeg(1), 1}, {1, kAny, 2}, {1, kAny, 2}, {2, capend(1), 3}}, {3}};
  BuiltSentence s;
  for (int i = 0; i < 60; ++i) s.token({5});
  const auto rule = load_rule(std::getenv("NORVIK_TEST_CAP_CHILD") ? "cap_child" : "cap", net);
  const auto m = rule->get_matcher();
  m->match(s.begin(), s.stop());
  if (std::getenv("NORVIK_TEST_CAP_CHILD") != nullptr) {
    EXPECT_EQ(dump(m->matches()),
              "60000001@w0 70000001@w1 | 60000001@w0 70000001@w1 | 60000001@w1 70000001@w2");
    return;
  }
  if (std::getenv("NORVIK_MAX_RESULTS") != nullptr) GTEST_SKIP() << "the cap is set";
  EXPECT_EQ(m->matches().size(), 100u);

  std::vector<std::string> env = {"NORVIK_MAX_RESULTS=3", "NORVIK_TEST_CAP_CHILD=1"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("NORVIK_MAX_RESULTS=", 0) != 0) env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=TlexMatcher.ResultCap";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed";
}

}  // namespace
}  // namespace norvik
}  // namespace jov
