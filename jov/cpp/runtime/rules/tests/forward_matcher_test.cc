// The forward rule matcher over chain rules written to hand-made domain files, on sentences
// whose tokens and concepts carry hand-set encoded ids.
#include "runtime/rules/forward_matcher.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>

#include "core-tlex/transducer_store.h"
#include "runtime/rules/candidate_pools.h"
#include "runtime/rules/tests/dom_fixture.h"
#include "runtime/rules/tests/rule_document.h"
#include "util/output.h"

extern char** environ;

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
using matcher::Position;
using testing::make_graph;
using testing::RuleDocument;

constexpr std::uint32_t kTk = 0x10000000u;
constexpr std::uint32_t kCncpt = 0x20000000u;
constexpr std::uint32_t kAtt = 0x50000000u;
constexpr std::uint32_t kCapBeg = 0x60000001u;
constexpr std::uint32_t kCapEnd = 0x70000001u;
constexpr std::uint32_t kShortest = 0x80000000u;
constexpr std::uint32_t kAny = 0x90000000u;
constexpr std::uint32_t kProp = 0xa0000000u;
constexpr std::uint32_t kNegation = 0xc0000000u;

// Rule string table entries the rules below use, by label.
const std::map<std::uint32_t, std::string> kSymbols = {
    {0, "<eps>"},
    {1, "@result"},
    {2, "plain"},
    {3, "0x50000000@kind=\"city\""},
    {4, "0xa0000000+cap"},
};

// Writes `network` (the rule string table attached) as a rule of its own file; its bitset
// accepts every sentence and names `tlb` as top-level ids.
std::pair<std::shared_ptr<sqlite3>, std::string> write_rule(const std::string& name,
                                                            fst::StdVectorFst network,
                                                            const std::string& tlb = "2415919104") {
  fst::SymbolTable symbols;
  for (const auto& [label, text] : kSymbols) symbols.AddSymbol(text, label);
  network.SetInputSymbols(&symbols);
  network.SetOutputSymbols(&symbols);
  const fs::path path = fs::path(NORVIK_TEST_TMP_DIR) / "forward_matcher" / (name + ".dom");
  testing::DomWriter writer(path);
  const std::string id = testing::rule_id("grammar", name);
  writer.rule(id, "rt=2", network, make_graph(1, {}, {0}), "{\"tlb\":[" + tlb + "]}");
  writer.commit();
  return {tlex::serialization::open_file(path), id};
}

std::shared_ptr<matcher::forward::RuleFacade> forward_rule(const std::string& name,
                                                           fst::StdVectorFst network) {
  auto [db, id] = write_rule(name, std::move(network));
  return std::make_shared<matcher::forward::RuleFacade>(db, id, RulePairs{{"rt", "2"}});
}

std::shared_ptr<matcher::forward::RuleFacade> chain_rule(const std::string& name,
                                                         const std::vector<std::uint32_t>& labels) {
  return forward_rule(name, testing::make_chain(labels));
}

// A matcher that keeps its rule alive (matchers point into their facade).
std::shared_ptr<matcher::MatcherInterface> matcher_of(std::shared_ptr<RuleInterface> rule) {
  auto m = rule->get_matcher();
  auto both = std::make_shared<
      std::pair<std::shared_ptr<RuleInterface>, std::shared_ptr<matcher::MatcherInterface>>>(rule,
                                                                                              m);
  return std::shared_ptr<matcher::MatcherInterface>(both, m.get());
}

Position first_position(Sentence* s) {
  return matcher::make_position(s->collection.begin(), s->collection.end());
}
Position end_position(Sentence* s) {
  return matcher::make_position(s->collection.end(), s->collection.end());
}

std::string name_of(const Annotation* a) {
  if (a == nullptr) return "end";
  switch (a->kind) {
    case Annotation::kToken: return static_cast<const Token*>(a)->literal;
    case Annotation::kConcept: return static_cast<const Concept*>(a)->uri;
    case Annotation::kEndAnnotation: return "]";
    default: return "$";
  }
}

// "label@annotation" per item, matches separated by " | ".
std::string dump(matcher::MatcherInterface& m) {
  std::string out;
  for (const matcher::MatchItems& items : m.matches()) {
    if (!out.empty()) out += " | ";
    std::string line;
    for (const auto& [annotation, label] : items) {
      if (!line.empty()) line += ' ';
      std::ostringstream kind;
      if (label < 0x1000000u) {
        kind << m.input_symbol(static_cast<int>(label));
      } else {
        matcher::forward::print_type_string(kind, label & 0xFF000000u);
      }
      line += kind.str() + "@" + name_of(annotation);
    }
    out += line;
  }
  return out;
}

// A sentence "w0 .. wn" whose tokens carry the ids given, one list per token.
struct Sentence5 {
  explicit Sentence5(const std::vector<std::vector<unsigned>>& ids, const char* words = nullptr)
      : doc({words != nullptr ? words : "w0 w1 w2 w3 w4"}) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      for (unsigned id : ids[i]) doc.doc.tokens[i]->push(id);
    }
  }
  Sentence* sentence() { return doc.doc.sentence_list[0]; }
  std::string match(matcher::MatcherInterface& m) {
    m.match(first_position(sentence()), end_position(sentence()));
    return dump(m);
  }

  RuleDocument doc;
};

TEST(ForwardMatcher, Chains) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> labels;
    std::vector<std::vector<unsigned>> ids;
    const char* expected;
  };
  const Case cases[] = {
      {"two_tokens", {kCapBeg, kTk | 1, kTk | 2, kCapEnd}, {{1}, {2}, {1}, {2}, {}},
       "CAPBEG@w0 CAPEND@w2 | CAPBEG@w2 CAPEND@w4"},
      // A later token must be the next one.
      {"next_token", {kCapBeg, kTk | 1, kTk | 2, kCapEnd}, {{3, 1}, {3}, {2}, {}, {}}, ""},
      {"any_token", {kCapBeg, kTk | 1, kAny, kTk | 2, kCapEnd}, {{1}, {}, {2}, {}, {}},
       "CAPBEG@w0 CAPEND@w3"},
      // A rule that starts with any token starts on every token.
      {"any_first", {kCapBeg, kAny, kCapEnd}, {},
       "CAPBEG@w0 CAPEND@w1 | CAPBEG@w1 CAPEND@w2 | CAPBEG@w2 CAPEND@w3 | "
       "CAPBEG@w3 CAPEND@w4 | CAPBEG@w4 CAPEND@]"},
      // The first later token with the id, however far.
      {"shortest", {kCapBeg, kTk | 1, kShortest, kTk | 2, kCapEnd}, {{1}, {3}, {3}, {2}, {2}},
       "CAPBEG@w0 CAPEND@w4"},
      {"shortest_none", {kCapBeg, kTk | 1, kShortest, kTk | 2, kCapEnd}, {{1}, {3}}, ""},
      {"property", {kCapBeg, kTk | 1, kProp | 4, kCapEnd}, {{1}, {1}}, "CAPBEG@w1 CAPEND@w2"},
      // A result label on a state that is not final is kept on the path, and the walk goes on.
      {"result_inside", {kTk | 1, 1, kTk | 2, kCapEnd}, {{1}, {2}},
       "@result@w1 CAPEND@w2"},
      {"result_last", {kCapBeg, kTk | 1, 1}, {{}, {1}}, "CAPBEG@w1 @result@w2"},
      // Another string-table label ends the attempt.
      {"plain_label", {kCapBeg, kTk | 1, 2, kCapEnd}, {{1}}, ""},
  };
  for (const Case& c : cases) {
    Sentence5 s(c.ids);
    s.doc.doc.tokens[1]->properties.insert("cap");
    auto rule = chain_rule(c.name, c.labels);
    auto m = rule->get_matcher();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(s.match(*m), c.expected) << c.name;
  }
}

TEST(ForwardMatcher, ConceptsAndTheirAttributes) {
  Sentence5 s({{1}, {}, {}, {}, {}});
  Concept* city = s.doc.insert("City", "@kind=\"city\";", 1, 2);
  city->push(7);
  Concept* other = s.doc.insert("Other", "", 3, 3);
  other->push(8);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> labels;
    const char* expected;
  };
  const Case cases[] = {
      {"concept", {kCapBeg, kCncpt | 7, kCapEnd}, "CAPBEG@City CAPEND@]"},
      {"attribute", {kCapBeg, kTk | 1, kCncpt | 7, kAtt | 3, kCapEnd},
       "CAPBEG@w0 CAPEND@]"},
      {"concept_then_concept", {kCapBeg, kCncpt | 7, kCncpt | 8, kCapEnd},
       "CAPBEG@City CAPEND@]"},
      {"wrong_concept", {kCapBeg, kCncpt | 8, kCncpt | 7, kCapEnd}, ""},
  };
  for (const Case& c : cases) {
    auto m = matcher_of(chain_rule(c.name, c.labels));
    EXPECT_EQ(s.match(*m), c.expected) << c.name;
  }
  // The attribute test fails on a concept without the attribute.
  city->clear_attributes();
  auto m =
      matcher_of(chain_rule("attribute_gone", {kCapBeg, kTk | 1, kCncpt | 7, kAtt | 3, kCapEnd}));
  EXPECT_EQ(s.match(*m), "");
  // A deleted concept is neither a start nor a step.
  city->flags.set(concept_flag::deleted);
  m = matcher_of(chain_rule("deleted", {kCapBeg, kCncpt | 7, kCapEnd}));
  EXPECT_EQ(s.match(*m), "");
  m = matcher_of(chain_rule("deleted_inside", {kCapBeg, kTk | 1, kCncpt | 7, kCapEnd}));
  EXPECT_EQ(s.match(*m), "");
}

TEST(ForwardMatcher, ConceptEndsBeforeATokenPastItsEndOffset) {
  Sentence5 s({{1}, {2}});
  Concept* c = s.doc.insert("C", "", 1, 2);
  c->push(7);
  auto rule = chain_rule("concept_end", {kCapBeg, kTk | 1, kCncpt | 7, kCapEnd});
  auto m = rule->get_matcher();
  EXPECT_EQ(s.match(*m), "CAPBEG@w0 CAPEND@]");
  // The end marker now stands after a token ("w2") that begins at or after the concept's end.
  c->end = s.doc.doc.tokens[1]->end;
  m->clear();
  EXPECT_EQ(s.match(*m), "");
}

TEST(ForwardMatcher, RecordsFollowStateNumbersNotThePath) {
  // The path reads 1 then 2, but state 1 (reading 2) is numbered before state 2 (reading 1).
  auto rule = forward_rule(
      "unordered", make_graph(5, {{0, kCapBeg, 2}, {2, kTk | 1, 1}, {1, kTk | 2, 3},
                                  {3, kCapEnd, 4}},
                              {4}));
  EXPECT_EQ(rule->top_level_label, kTk | 2);
  Sentence5 path({{1}, {2}});
  EXPECT_EQ(path.match(*rule->get_matcher()), "");
  Sentence5 reversed({{2}, {1}});
  EXPECT_EQ(reversed.match(*rule->get_matcher()), "CAPBEG@w0 CAPEND@w2");
}

TEST(ForwardMatcher, UnsupportedKindsEndTheAttempt) {
  std::ostringstream captured;
  output::set_output_stream(&captured);
  Sentence5 s({{1}, {2}});
  auto m = matcher_of(chain_rule("negation", {kTk | 1, kNegation, kTk | 2, kCapEnd}));
  EXPECT_EQ(s.match(*m), "");
  output::set_output_stream(nullptr);
  EXPECT_EQ(captured.str(), "invalid id_type: c0000000\n");
}

TEST(ForwardMatcher, InterfaceOperations) {
  Sentence5 s({{1}, {1}, {}, {1}});
  auto m = matcher_of(chain_rule("ops", {kCapBeg, kTk | 1, kCapEnd}));
  EXPECT_EQ(m->input_symbol(1), "@result");
  EXPECT_THROW(m->input_symbol(99), std::out_of_range);
  EXPECT_THROW(m->input_symbol(-1), std::out_of_range);
  EXPECT_EQ(s.match(*m), "CAPBEG@w0 CAPEND@w1 | CAPBEG@w1 CAPEND@w2 | CAPBEG@w3 CAPEND@w4");
  // A second match adds to the results.
  m->match(first_position(s.sentence()), end_position(s.sentence()));
  EXPECT_EQ(m->matches().size(), 6u);
  m->clear();
  EXPECT_TRUE(m->matches().empty());
  // One position (the sentence's own concept): without the at-start flag the first token is
  // aligned to, with it the token must stand there.
  const Position end = end_position(s.sentence());
  m->match_location(first_position(s.sentence()), end, false);
  EXPECT_EQ(dump(*m), "CAPBEG@Sentence CAPEND@w1");
  m->clear();
  m->match_location(first_position(s.sentence()), end, true);
  EXPECT_EQ(dump(*m), "");
  m->match_location(end, end, false);
  EXPECT_EQ(dump(*m), "");
  EXPECT_THROW(matcher::forward::make_matcher(nullptr), std::invalid_argument);
}

// A matcher rebound to another chain finds what a new matcher of that chain finds, also after
// an attempt the first rule's cap or a failed token step left in the middle; a transducer
// rule is refused and changes nothing.
TEST(ForwardMatcher, ReboundMatcherMatchesAsANewOne) {
  Sentence5 s({{1}, {1, 2}, {2}, {1}, {3}});
  const std::vector<std::shared_ptr<matcher::forward::RuleFacade>> rules = {
      chain_rule("rebind_one", {kCapBeg, kTk | 1, kCapEnd}),
      chain_rule("rebind_two", {kCapBeg, kTk | 1, kTk | 2, kCapEnd}),
      chain_rule("rebind_any", {kCapBeg, kTk | 2, kAny, kTk | 3, kCapEnd}),
  };
  std::vector<std::string> alone;
  for (const auto& rule : rules) {
    auto m = matcher_of(rule);
    alone.push_back(s.match(*m));
  }
  for (std::size_t first = 0; first < rules.size(); ++first) {
    for (std::size_t next = 0; next < rules.size(); ++next) {
      auto m = matcher_of(rules[first]);
      s.match(*m);
      ASSERT_TRUE(m->rebind(rules[next].get()));
      EXPECT_EQ(s.match(*m), alone[next]) << first << " then " << next;
    }
  }
  auto m = matcher_of(rules[0]);
  s.match(*m);
  EXPECT_FALSE(m->rebind(nullptr));
  EXPECT_EQ(dump(*m), alone[0]);
}

// As the transducer matcher's: a rule is skipped at an annotation only where its first token
// record cannot pass, and never when it starts with another kind of record.
TEST(ForwardMatcher, MayStartOnlyWhereTheFirstTokenIs) {
  // The sentence's list: its own concept, w0 [City w1 w2 ] w3 w4, its end marker, the end.
  Sentence5 s({{1}, {2}, {1, 2}, {}, {3}});
  Concept* city = s.doc.insert("City", "", 1, 2);
  city->push(7);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> labels;
    const char* starts;
  };
  const Case cases[] = {
      {"first_token", {kCapBeg, kTk | 1, kTk | 2, kCapEnd}, "w0 w2"},
      {"token_first", {kTk | 2, kCapBeg, kTk | 1, kCapEnd}, "w1 w2"},
      {"on_concept", {kCapBeg, kCncpt | 7, kCapEnd}, "Sentence w0 City w1 w2 ] w3 w4 ] $"},
      {"any_token", {kCapBeg, kAny, kTk | 3, kCapEnd}, "Sentence w0 City w1 w2 ] w3 w4 ] $"},
      {"shortest_first", {kCapBeg, kShortest, kTk | 3, kCapEnd}, "Sentence w0 City w1 w2 ] w3 w4 ] $"},
  };
  const Position end = end_position(s.sentence());
  for (const Case& k : cases) {
    auto m = matcher_of(chain_rule(std::string("may_start_") + k.name, k.labels));
    std::string starts;
    for (Position at = first_position(s.sentence()); at != end; ++at) {
      if (m->may_start_at(*at)) {
        starts += (starts.empty() ? "" : " ") + name_of(*at);
        continue;
      }
      m->clear();
      m->match_location(at, end, true);
      EXPECT_TRUE(m->matches().empty()) << k.name << " at " << name_of(*at);
    }
    EXPECT_EQ(starts, k.starts) << k.name;
  }
}

TEST(ForwardMatcher, KindNames) {
  struct Case {
    std::uint32_t kind;
    const char* name;
  };
  const Case cases[] = {{0, "LABLE"},
                        {0x10000000u, "TK"},
                        {0x20000000u, "CNCPT"},
                        {0x30000000u, "CNCPT_BEG"},
                        {0x40000000u, "CNCPT_END"},
                        {0x50000000u, "ATT"},
                        {0x60000000u, "CAPBEG"},
                        {0x70000000u, "CAPEND"},
                        {0x80000000u, "SHRTMATCH"},
                        {0x90000000u, "ANYTK"},
                        {0xa0000000u, "PROP"},
                        {0xc0000000u, "NEGATION"},
                        {0xc3000000u, "NVK_NEGATION_END"},
                        {0xc1000000u, "NEED MAPPING:xc1000000"},
                        {0x10000001u, "NEED MAPPING:x10000001"}};
  for (const Case& c : cases) {
    std::ostringstream out;
    matcher::forward::print_type_string(out, c.kind);
    EXPECT_EQ(out.str(), c.name);
  }
  std::ostringstream out;
  matcher::forward::print_type_string(out, 0xb0000000u);
  out << ' ' << 255;
  EXPECT_EQ(out.str(), "NEED MAPPING:xb0000000 ff");
}

// A chain rule found by the forward matcher and by the transducer matcher (what the
// optimisation level chooses between) gives the same matches.
TEST(ForwardMatcher, AgreesWithTheTransducerMatcherOnChains) {
  Sentence5 s({{1}, {5}, {2}, {1}, {2}, {1}, {}, {2}}, "w0 w1 w2 w3 w4 w5 w6 w7");
  s.doc.insert("City", "@kind=\"city\";", 6, 6)->push(7);
  s.doc.insert("Town", "", 1, 1)->push(7);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> labels;
  };
  const Case cases[] = {
      {"agree_tokens", {kCapBeg, kTk | 1, kAny, kTk | 2, kCapEnd}},
      {"agree_concept", {kCapBeg, kTk | 1, kCncpt | 7, kAtt | 3, kCapEnd}},
      {"agree_result", {kTk | 1, 1, kShortest, kTk | 2, kCapEnd}},
  };
  for (const Case& c : cases) {
    auto [db, id] = write_rule(c.name, testing::make_chain(c.labels), std::to_string(kTk | 1));
    auto forward = matcher_of(std::make_shared<matcher::forward::RuleFacade>(db, id, RulePairs{}));
    auto walk = matcher_of(std::make_shared<matcher::tlex::RuleFacade>(db, id, RulePairs{}));
    const std::string expected = s.match(*walk);
    EXPECT_NE(expected, "") << c.name;
    EXPECT_EQ(s.match(*forward), expected) << c.name;
  }
}

// Runs in a child process with NORVIK_MAX_RESULTS=3, since the cap is read at start-up.
TEST(ForwardMatcher, CapEndsTheRulesMatching) {
  if (std::getenv("NORVIK_TEST_FORWARD_CAP_CHILD") != nullptr) {
    ASSERT_EQ(matcher::get_norvik_max_results(), 3);
    // The final state 3 goes on: every start yields two results, the second longer.
    auto rule = forward_rule(
        "cap", make_graph(6, {{0, kCapBeg, 1}, {1, kTk | 1, 2}, {2, kCapEnd, 3},
                              {3, kTk | 1, 4}, {4, kCapEnd, 5}},
                          {3, 5}));
    Sentence5 s({{1}, {1}, {1}, {1}, {1}});
    auto m = rule->get_matcher();
    // Three complete results; nothing from later starts, nothing with captures cut off.
    EXPECT_EQ(s.match(*m), "CAPBEG@w0 CAPEND@w1 | CAPBEG@w0 CAPEND@w2 | CAPBEG@w1 CAPEND@w2");
    return;
  }
  std::vector<std::string> env = {"NORVIK_MAX_RESULTS=3", "NORVIK_TEST_FORWARD_CAP_CHILD=1"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("NORVIK_MAX_RESULTS=", 0) != 0) env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=ForwardMatcher.CapEndsTheRulesMatching";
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
