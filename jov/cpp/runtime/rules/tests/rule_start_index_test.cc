// Collections find their candidate rules through an index of the labels that can start them.
// A generated domain of many rules, most of which cannot match, must give the same insertions
// in the same order as pools that ask every rule of the collection on every pass.
#include <fst/symbol-table.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/document/annotation.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/concept_insertion.h"
#include "runtime/rules/candidate_execution.h"
#include "runtime/rules/candidate_pools.h"
#include "runtime/rules/matching_driver.h"
#include "runtime/rules/rule_loading.h"
#include "runtime/rules/tests/dom_fixture.h"
#include "runtime/rules/tests/rule_document.h"
#include "runtime/rules/tests/test_domain.h"

namespace jov {
namespace norvik {
namespace rule_start_index_test {

namespace fs = std::filesystem;
using testing::DomWriter;
using testing::make_chain;
using testing::make_graph;
using testing::rule_id;

constexpr std::uint32_t tk(std::uint32_t id) { return 0x10000000u | id; }
constexpr std::uint32_t cncpt(std::uint32_t id) { return 0x20000000u | id; }
constexpr std::uint32_t capbeg(std::uint32_t id) { return 0x60000000u | id; }
constexpr std::uint32_t capend(std::uint32_t id) { return 0x70000000u | id; }
constexpr std::uint32_t kWords = 40;
constexpr std::uint32_t kConcepts = 20;

// Passes the insertions on to the document's collector and writes each one down.
class RecordingAdder : public IAddConcept {
 public:
  explicit RecordingAdder(IAddConcept& inner) : inner_(inner) {}
  Concept* operator()(AnnotationIterator first, AnnotationIterator last, const std::string& uri,
                      const std::string& attribute_text, Concept* parent,
                      const std::string& rule) override {
    Concept* made = inner_(first, last, uri, attribute_text, parent, rule);
    std::ostringstream line;
    line << rule << " " << uri << " " << first->begin << " " << attribute_text << " "
         << (parent ? parent->uri : "-") << " " << (made ? "made" : "refused");
    log.push_back(line.str());
    return made;
  }
  std::vector<std::string> log;

 private:
  IAddConcept& inner_;
};

std::vector<std::string> generated_sentences() {
  std::mt19937 random(5);
  std::vector<std::string> sentences;
  for (int s = 0; s < 30; ++s) {
    std::string text;
    for (std::size_t n = 3 + random() % 10; n > 0; --n) {
      text += (text.empty() ? "w" : " w") + std::to_string(random() % kWords);
    }
    sentences.push_back(text);
  }
  return sentences;
}

// Every token carries the id of its word; every sentence the ids of its tokens, marked.
void encode(testing::TestDocument& doc) {
  for (Sentence* sentence : doc.sentence_list) {
    for (Annotation* a : sentence->collection) {
      if (a->kind != Annotation::kToken) continue;
      auto* token = static_cast<Token*>(a);
      const auto id =
          static_cast<std::uint32_t>(1 + std::stoul(std::string(token->literal).substr(1)));
      token->push(id);
      sentence->push_bit(tk(id));
    }
  }
}

fst::StdVectorFst rule_net(const std::vector<std::uint32_t>& labels) {
  fst::StdVectorFst network = make_chain(labels);
  fst::SymbolTable strings;
  strings.AddSymbol("<eps>");
  network.SetInputSymbols(&strings);
  network.SetOutputSymbols(&strings);
  return network;
}

// Rules of words the text holds, of words it lacks, of concepts found by earlier rules, bitsets
// that accept every sentence or none, and priority groups, in one grammar namespace.
fs::path write_domain(std::set<std::string>& concept_rules) {
  const fs::path path = fs::path(NORVIK_TEST_TMP_DIR) / "rule_start_index" / "generated.dom";
  DomWriter writer(path);
  std::mt19937 random(11);
  for (int n = 0; n < 1500; ++n) {
    const auto capture = static_cast<std::uint32_t>(1 + random() % kConcepts);
    const int shape = static_cast<int>(random() % 10);
    const std::uint32_t absent = shape >= 4 ? 1000 : 0;  // most rules name words never seen
    std::vector<std::uint32_t> words;
    for (std::size_t k = 1 + random() % 3; k > 0; --k) {
      words.push_back(tk(1 + absent + static_cast<std::uint32_t>(random() % kWords)));
    }
    // Over a concept and words, or a concept alone: the latter's bitset starts on the
    // concept, which a sentence holds only once an earlier pass found it.
    if (shape == 2) words.insert(words.begin(), cncpt(1 + random() % kConcepts));
    if (shape == 3) words = {cncpt(1 + random() % kConcepts)};
    std::vector<std::uint32_t> labels{capbeg(capture)};
    labels.insert(labels.end(), words.begin(), words.end());
    labels.push_back(capend(capture));
    std::vector<std::uint32_t> required = words;
    std::sort(required.begin(), required.end());
    required.erase(std::unique(required.begin(), required.end()), required.end());
    fst::StdVectorFst bitset = make_chain(required);
    if (n % 97 == 5) bitset = make_graph(1, {}, {0});      // a candidate everywhere
    if (n % 89 == 7) bitset = make_graph(0, {}, {}, -1);  // a candidate nowhere
    const std::string name = "r" + std::to_string(100000 + n);
    // Runs of priority-group rules between plain runs.
    const std::string group = (n / 100) % 3 == 1 ? "pg" + std::to_string(n / 100) + "-1" : "";
    const std::string id = rule_id("grammar", name, group);
    if (shape == 3) concept_rules.insert(id);
    writer.rule(id, "", rule_net(labels), bitset,
                "{\"tlb\":[" + std::to_string(words.front()) + "]}");
  }
  writer.commit();
  return path;
}

struct GeneratedRun {
  explicit GeneratedRun(const fs::path& path) : document(generated_sentences()) {
    encode(document.doc);
    unsigned flags = 0;
    domain = std::make_shared<testing::TestDomain>("generated");
    load_rule_collections(tlex::serialization::open_file(path), domain->rule_collections, flags);
    for (std::uint32_t c = 1; c <= kConcepts; ++c) {
      domain->concept_names[c] = "R" + std::to_string(c);
      domain->concept_ids["R" + std::to_string(c)] = c;
    }
    document.doc.bb.set_current_domain(domain);
  }
  testing::RuleDocument document;
  std::shared_ptr<testing::TestDomain> domain;
};

// The plainest pools: every rule of the collection, asked on every pass.
void run_every_rule(Blackboard& bb, const std::shared_ptr<testing::TestDomain>& domain,
                    const RuleCollectionBase& collection, IAddConcept& adder) {
  const auto executor = create_matcher(bb, domain, adder);
  for (Annotation* a : *bb.document) {
    if (a->kind != Annotation::kSentence) continue;
    std::unique_ptr<RuleCandidateCollectionBase> pool;
    if (collection.kind == kPlainCollection) pool = std::make_unique<RuleCandidateCollection>();
    if (collection.kind == kPriorityGroupCollection) {
      pool = std::make_unique<PriorityGroupRuleCandidateCollection>();
    }
    for (const auto& rule : collection.rules) pool->candidates.push_back(rule.get());
    run_sentence(static_cast<Sentence*>(a), *pool, *executor);
  }
}

TEST(RuleStartIndex, ManyRulesInsertAsEveryRuleAskedDoes) {
  std::set<std::string> concept_rules;
  const fs::path path = write_domain(concept_rules);
  GeneratedRun indexed(path);
  GeneratedRun reference(path);
  ASSERT_GT(indexed.domain->rule_collections.size(), 3u);

  RecordingAdder indexed_adder(*indexed.document.doc.bb.collector);
  RecordingAdder reference_adder(*reference.document.doc.bb.collector);
  std::size_t plain = 0, grouped = 0;
  for (std::size_t n = 0; n < indexed.domain->rule_collections.size(); ++n) {
    const RuleCollectionBase& collection = indexed.domain->rule_collections[n].second;
    ASSERT_NE(collection.current_index(), nullptr) << "collection " << n << " not indexed";
    // Gathering finds each label's rules through its table, where labels collide.
    const RuleStartIndex& index = *collection.current_index();
    for (const auto& [label, positions] : index.by_label) {
      const RuleStartIndex::LabelSlot* slot = index.filed_under(label);
      ASSERT_NE(slot, nullptr) << std::hex << label;
      std::vector<std::uint32_t> filed;
      for (std::uint32_t k = slot->first; k < slot->first + slot->count; ++k) {
        filed.push_back(index.filed[k].position);
      }
      EXPECT_EQ(filed, positions) << std::hex << label;
    }
    EXPECT_EQ(index.filed_under(tk(0xFFFFFF)), nullptr);
    (collection.kind == kPlainCollection ? plain : grouped) += collection.rules.size();
    match_ids(indexed.document.doc.bb, indexed.domain, collection, indexed_adder);
    run_every_rule(reference.document.doc.bb, reference.domain,
                   reference.domain->rule_collections[n].second, reference_adder);
  }
  EXPECT_GT(plain, 0u);
  EXPECT_GT(grouped, 0u);
  // Enough happens to show something: words and concepts found in later passes.
  EXPECT_GT(reference_adder.log.size(), 100u);
  EXPECT_TRUE(std::any_of(reference_adder.log.begin(), reference_adder.log.end(),
                          [&](const std::string& line) {
                            return line.find(" made") != std::string::npos &&
                                   concept_rules.count(line.substr(0, line.find(' '))) != 0;
                          }))
      << "no rule over a concept matched";
  EXPECT_EQ(indexed_adder.log, reference_adder.log);
  for (std::size_t s = 0; s < indexed.document.doc.sentence_list.size(); ++s) {
    EXPECT_EQ(indexed.document.doc.shape(s), reference.document.doc.shape(s)) << "sentence " << s;
  }
}

// A rule is filed under a label all its accepting paths take, the one fewest rules require;
// when its paths share none, under each label leaving its start state.
TEST(RuleStartIndex, IndexesByALabelEveryAcceptingPathTakes) {
  const fs::path path = fs::path(NORVIK_TEST_TMP_DIR) / "rule_start_index" / "small.dom";
  {
    DomWriter writer(path);
    const auto net = rule_net({capbeg(1), tk(1), capend(1)});
    // Two ways out of the start state, then one label; a final start; no start at all; a
    // chain; two paths that share no label.
    writer.rule(rule_id("grammar", "a"), "", net,
                make_graph(3, {{0, tk(1), 1}, {0, tk(2), 1}, {1, tk(3), 2}}, {2}));
    writer.rule(rule_id("grammar", "b"), "", net, make_graph(1, {}, {0}));
    writer.rule(rule_id("grammar", "c"), "", net, make_graph(0, {}, {}, -1));
    writer.rule(rule_id("grammar", "d"), "", net, make_chain({tk(2), tk(3)}));
    writer.rule(rule_id("grammar", "e"), "", net,
                make_graph(3, {{0, tk(4), 1}, {1, tk(5), 2}, {0, tk(6), 2}}, {2}));
    writer.commit();
  }
  RuleCollections collections;
  unsigned flags = 0;
  load_rule_collections(tlex::serialization::open_file(path), collections, flags);
  const RuleStartIndex* index = collections.front().second.current_index();
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->always, (std::vector<std::uint32_t>{1}));
  // tk(3) is required by a and d, tk(2) by d only.
  EXPECT_EQ(index->by_label.at(tk(3)), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(index->by_label.at(tk(2)), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(index->by_label.count(tk(1)), 0u);
  EXPECT_EQ(index->by_label.at(tk(4)), (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(index->by_label.at(tk(6)), (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(index->by_label.count(tk(5)), 0u);

  std::vector<std::uint32_t> out;
  index->gather(std::vector<std::uint32_t>{tk(2), tk(3)}, {}, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 1, 3}));
  index->gather(std::vector<std::uint32_t>{tk(2), tk(3), tk(6)}, {0, 3}, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 4}));
  index->gather(std::vector<std::uint32_t>{tk(9)}, {}, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{1}));
  // d is filed under tk(2) and needs tk(3) as well: without it, it is not gathered; a
  // sentence that gains tk(3) finds it there.
  EXPECT_EQ(index->by_second.at(tk(3)), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(index->by_second.count(tk(2)), 0u);
  index->gather(std::vector<std::uint32_t>{tk(2)}, {}, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{1}));
  index->gather(std::vector<std::uint32_t>{tk(2), tk(6)}, {}, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 4}));
  // Only d's preselection is settled by gathering it: one path over the two labels tested.
  for (std::uint32_t rule = 0; rule < 6; ++rule) {
    EXPECT_EQ(index->accepts_gathered(rule), rule == 3) << "rule " << rule;
  }

  // A refused rule is asked again only when the sentence gained one of its bitset's labels.
  struct Change {
    std::uint32_t rule;
    std::vector<std::uint32_t> added;
    bool may_change;
  };
  const Change changes[] = {
      {0, {tk(2)}, true},          {0, {tk(3), tk(9)}, true}, {0, {tk(9), cncpt(1)}, false},
      {0, {}, false},              {4, {tk(5)}, true},        {3, {tk(1)}, false},
      {1, {tk(1), tk(2)}, false},  // a final start has no labels to wait for
      {9, {tk(1)}, true},          // a rule the index does not know
  };
  for (const Change& c : changes) {
    EXPECT_EQ(index->may_change(c.rule, c.added), c.may_change) << "rule " << c.rule;
  }

  // Changing the rule list makes the index stale: the driver then indexes on its own.
  RuleCollectionBase& collection = collections.front().second;
  collection.rules.pop_back();
  EXPECT_EQ(collection.current_index(), nullptr);
}

// A plain pool gathers rules that new ids point at in a later pass, in load order, and never
// a rule that already ran on the sentence: c is filed under tk(1) and waits for the concept
// as its second label.
TEST(RuleStartIndex, LaterPassesGatherRulesOfNewIds) {
  const fs::path path = fs::path(NORVIK_TEST_TMP_DIR) / "rule_start_index" / "passes.dom";
  {
    DomWriter writer(path);
    const auto net = rule_net({capbeg(1), tk(1), capend(1)});
    writer.rule(rule_id("grammar", "a"), "", net, make_chain({cncpt(5)}));
    writer.rule(rule_id("grammar", "b"), "", net, make_chain({tk(1)}));
    // Gathered on tk(1) and refused until tk(7) comes: it waits in the pool between the
    // rules the concept brings.
    writer.rule(rule_id("grammar", "bb"), "", net,
                make_graph(3, {{0, tk(1), 1}, {1, tk(7), 2}, {0, tk(8), 2}}, {2}));
    writer.rule(rule_id("grammar", "c"), "", net, make_chain({cncpt(5), tk(1)}));
    writer.commit();
  }
  RuleCollections collections;
  unsigned flags = 0;
  load_rule_collections(tlex::serialization::open_file(path), collections, flags);
  const RuleCollectionBase& collection = collections.front().second;
  ASSERT_EQ(collection.current_index()->by_second.at(cncpt(5)), (std::vector<std::uint32_t>{3}));
  testing::RuleDocument doc({"w0 w1"});
  Sentence* sentence = doc.doc.sentence_list.front();
  sentence->push_bit(tk(1));
  RuleCandidateCollection pool;
  pool.use_index(collection.rules, *collection.current_index(), sentence);
  std::vector<std::string> passes;
  const auto ids = [](const RuleCandidateCollectionBase& c) {
    std::string text;
    for (RuleInterface* rule : c.candidates) text += rule->id().back();
    return text;
  };
  passes.push_back(ids(pool.get_candidates(sentence)));
  sentence->push_bit(cncpt(5));
  sentence->push_bit(tk(7));
  passes.push_back(ids(pool.get_candidates(sentence)));
  passes.push_back(ids(pool.get_candidates(sentence)));
  EXPECT_EQ(passes, (std::vector<std::string>{"b", "abc", ""}));
}

}  // namespace rule_start_index_test
}  // namespace norvik
}  // namespace jov
