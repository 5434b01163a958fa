// Assembling domain collections through the engine's store, and the runtime domain built on
// them: its output filter, its run over documents and its information text.
#include "runtime/engine/domain/runtime_domain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "runtime/engine/domain/document_run.h"
#include "runtime/engine/domain/facade.h"
#include "runtime/engine/domain/store.h"
#include "runtime/engine/engine.h"
#include "util/logger.h"
#include "runtime/engine/tests/hand_document.h"
#include "runtime/rules/conjecture.h"
#include "runtime/rules/tests/dom_fixture.h"
#include "testing/exception_message.h"
#include "testing/test_folder.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test_support::message_of;

class DomainCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::fresh_test_folder("domain_collection");
    fs::create_directories(root_ / "durpak");
    fs::create_directories(root_ / "data");
    auto options = std::make_shared<jov::Options>();
    options->add("root_path", root_.string());
    options->add("durpak", (root_ / "data").string());
    engine_ = std::make_shared<Engine>(options);
  }
  // A domain file with one capture name and, unless `info` is empty, its information file.
  std::string domain(const std::string& name, const std::string& info = "") {
    const fs::path file = root_ / "data" / (name + ".dom");
    {
      testing::DomWriter writer(file);
      writer.version();
      writer.ids("uniq_capture_map", {{"Cap" + name, 1}});
      writer.commit();
    }
    if (!info.empty()) std::ofstream(root_ / "data" / (name + ".dom_info")) << info;
    return file.string();
  }
  std::string path(const std::string& name) const {
    return (root_ / "data" / (name + ".dom")).string();
  }
  // {"dependencies": [the files of the names]}.
  std::string depends(const std::vector<std::string>& names) const {
    json list = json::array();
    for (const auto& name : names) list.push_back(path(name));
    return json({{"dependencies", list}}).dump();
  }
  std::vector<std::string> order(const DomainCollection& domains) const {
    std::vector<std::string> names;
    for (const auto& pair : domains) names.push_back(fs::path(pair.first).stem().string());
    return names;
  }
  std::set<std::string> stored() const {
    std::set<std::string> keys;
    for (const auto& entry : engine_->domain_store->domains) {
      keys.insert(fs::path(entry.first).stem().string());
    }
    return keys;
  }

  fs::path root_;
  std::shared_ptr<Engine> engine_;
};

TEST_F(DomainCollectionTest, DependenciesRunFirst) {
  struct Case {
    std::map<std::string, std::vector<std::string>> graph;  // T is requested
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{{"T", {"A", "C"}}, {"A", {"B"}}, {"B", {"C"}}, {"C", {}}}, {"C", "B", "A", "T"}},
      {{{"T", {"A", "B"}}, {"A", {}}, {"B", {}}}, {"A", "B", "T"}},
      {{{"T", {"A", "B"}}, {"A", {"S"}}, {"B", {"S"}}, {"S", {}}}, {"S", "A", "B", "T"}},
      // A cycle ends, each file once.
      {{{"T", {"A"}}, {"A", {"B"}}, {"B", {"A", "T"}}}, {"A", "B", "T"}},
      {{{"T", {}}}, {"T"}},
  };
  for (const Case& c : cases) {
    engine_->release_domains();
    for (const auto& [name, deps] : c.graph) domain(name, depends(deps));
    const DomainCollection domains = engine_->get_domains(path("T"), true);
    EXPECT_EQ(order(domains), c.expected);
    EXPECT_EQ(domains.back().first, path("T"));
  }
}

// A dependency named without its folder and extension is found on the data folders.
TEST_F(DomainCollectionTest, DependencyByName) {
  domain("A");
  const std::string t = domain("T", R"({"dependencies":"A"})");
  const DomainCollection domains = engine_->get_domains(t, true);
  EXPECT_EQ(order(domains), (std::vector<std::string>{"A", "T"}));
  EXPECT_EQ(domains.front().second->get_sqlite_filename(), path("A"));
}

TEST_F(DomainCollectionTest, CacheAndStaleness) {
  domain("A");
  const std::string t = domain("T", depends({"A"}));
  // Without cache only the dependencies are stored.
  engine_->get_domains(t, false);
  EXPECT_EQ(stored(), (std::set<std::string>{"A"}));

  const auto first = engine_->get_domains(t, true).back().second;
  EXPECT_EQ(stored(), (std::set<std::string>{"A", "T"}));
  EXPECT_EQ(engine_->get_domains(t, true).back().second, first);

  fs::last_write_time(t, fs::last_write_time(t) + std::chrono::seconds(5));
  const auto uncached = engine_->get_domains(t, false).back().second;
  EXPECT_NE(uncached, first);
  EXPECT_EQ(engine_->domain_store->domains.at(t), first);
  const auto reloaded = engine_->get_domains(t, true).back().second;
  EXPECT_NE(reloaded, first);
  EXPECT_EQ(engine_->domain_store->domains.at(t), reloaded);

  EXPECT_TRUE(engine_->release_domain(t));
  EXPECT_FALSE(engine_->release_domain(t));
}

TEST_F(DomainCollectionTest, MissingFilesFailAndLeaveTheStore) {
  domain("A");
  const std::string t = domain("T", depends({"A", "Gone"}));
  EXPECT_EQ(message_of([&] { engine_->get_domains(t, true); }),
            "Domain file not found. " + path("Gone"));
  EXPECT_TRUE(stored().empty());

  // A name that resolves to a file that is no domain.
  std::ofstream(path("Gone")) << "not a database";
  EXPECT_EQ(message_of([&] { engine_->get_domains(t, true); }),
            "\"" + path("Gone") + "\" is not a domain file");
  EXPECT_TRUE(stored().empty());

  EXPECT_EQ(message_of([&] { engine_->get_domains(path("Gone"), true); }),
            "\"" + path("Gone") + "\" is not a domain file");
  EXPECT_EQ(message_of([&] { engine_->get_domain_filename("nowhere_at_all"); }),
            "Domain file not found. nowhere_at_all");
  EXPECT_EQ(engine_->get_domain_filename(t), t);
}

// Counts the rule runs per domain file from the debug line each run logs. Registered once per
// binary (loggers are never removed); thread-safe.
class RunCounter {
 public:
  static RunCounter& instance() {
    static RunCounter* counter = [] {
      auto* c = new RunCounter;
      wlog::add_logger(wlog::Logger{wlog::kRuntimeComponent, wlog::kDebug,
                                    [c](unsigned short, const char* message) { c->note(message); }});
      return c;
    }();
    return *counter;
  }
  // The runs since the last take, by domain file stem.
  std::map<std::string, int> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, int> out;
    out.swap(runs_);
    return out;
  }

 private:
  void note(const std::string& message) {
    static const std::string prefix = "Component : domain match_rules";
    if (message.rfind(prefix, 0) != 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++runs_[fs::path(message.substr(prefix.size())).stem().string()];
  }

  std::mutex mutex_;
  std::map<std::string, int> runs_;
};

// A one-sentence document holding a concept named after each domain, none of them output yet.
struct DomainDocument {
  explicit DomainDocument(const std::vector<std::string>& domains) : hand("a b") {
    Sentence& s = hand.sentence(0, 3);
    for (const std::string& name : domains) hand.concept(s, 0, 1, "Cap" + name, false);
    hand.end_of_stream(s);
  }
  testing::HandDocument hand;
};

std::set<std::string> imported(Blackboard& document) {
  std::set<std::string> names;
  for (Annotation* inner : static_cast<Sentence*>(document.document->front())->collection) {
    if (inner->kind != Annotation::kConcept) continue;
    auto* c = static_cast<Concept*>(inner);
    if (c->flags.test(concept_flag::import)) names.insert(c->uri);
  }
  return names;
}

TEST_F(DomainCollectionTest, OutputFilters) {
  struct Case {
    std::string info;    // of the domain's .dom_info; "" for none
    std::string option;  // "annotation_filter"; "-" for none
    bool all;            // no filter
    std::set<std::string> names;
  };
  const std::vector<Case> cases = {
      {R"({"concepts":".*"})", "-", true, {}},
      {R"({"concepts":["X"]})", ".*", true, {}},
      {R"({"concepts":"X,Y"})", "-", false, {"Sentence", "X,Y"}},
      {R"({"concepts":{"a":"X","b":"Y"}})", "-", false, {"Sentence", "X", "Y"}},
      {R"({"concepts":null})", "-", false, {"Sentence"}},
      {"", "-", false, {"Sentence", "CapD"}},
      {R"({"concepts":["X"]})", "P|Q,R", false, {"Sentence", "P", "Q,R"}},
  };
  for (const Case& c : cases) {
    engine_->release_domains();
    fs::remove(root_ / "data" / "D.dom_info");
    domain("D", c.info);
    auto options = std::make_shared<jov::Options>();
    if (c.option != "-") options->add("annotation_filter", c.option);
    Domain made(engine_, path("D").c_str(), options);
    SCOPED_TRACE(c.info + " / " + c.option);
    EXPECT_EQ(made.output_filter == nullptr, c.all);
    if (made.output_filter) {
      EXPECT_EQ(made.output_filter->names, c.names);
    }
  }
  domain("D", R"({"concepts":[1]})");
  engine_->release_domains();
  EXPECT_NE(message_of([&] { Domain(engine_, path("D").c_str(), nullptr); })
                .find("type must be string"),
            std::string::npos);
}

// The option's names stay with the domain that has them, never with the shared facade.
TEST_F(DomainCollectionTest, AnnotationFilterDoesNotLeakToOtherDomains) {
  domain("D");
  auto with = std::make_shared<jov::Options>();
  with->add("annotation_filter", "Other");
  Domain filtered(engine_, path("D").c_str(), with);
  Domain plain(engine_, path("D").c_str(), nullptr);
  EXPECT_EQ(filtered.facade, plain.facade);
  EXPECT_EQ(filtered.output_filter->names, (std::set<std::string>{"Other", "Sentence"}));
  EXPECT_EQ(plain.output_filter->names, (std::set<std::string>{"CapD", "Sentence"}));
}

TEST_F(DomainCollectionTest, EachDomainRunsOncePerDocument) {
  RunCounter& counter = RunCounter::instance();
  counter.take();
  domain("D2");
  domain("D1", depends({"D2"}));
  Domain d1(engine_, path("D1").c_str(), nullptr);
  Domain d2(engine_, path("D2").c_str(), nullptr);

  DomainDocument doc({"D1", "D2"});
  testing::HandDocument& hand = doc.hand;
  d1.process(hand.bb);
  d1.process(hand.bb);
  d2.process(hand.bb);
  EXPECT_EQ(counter.take(), (std::map<std::string, int>{{"D1", 1}, {"D2", 1}}));
  EXPECT_EQ(imported(hand.bb), (std::set<std::string>{"CapD1", "CapD2"}));

  // Another facade of the same file counts as the same domain.
  engine_->release_domains();
  Domain again(engine_, path("D2").c_str(), nullptr);
  EXPECT_NE(again.facade, d2.facade);
  again.process(hand.bb);
  EXPECT_TRUE(counter.take().empty());

  // A filter that names one concept leaves the other unmarked.
  auto only = std::make_shared<jov::Options>();
  only->add("annotation_filter", "CapD2");
  Domain narrow(engine_, path("D1").c_str(), only);
  DomainDocument other({"D1", "D2"});
  narrow.process(other.hand.bb);
  EXPECT_EQ(imported(other.hand.bb), (std::set<std::string>{"CapD2"}));
}

// Each member sees only its own encoding: the ids an earlier member gave are gone.
TEST_F(DomainCollectionTest, EachMemberStartsFromClearedIds) {
  domain("D2");
  domain("D1", depends({"D2"}));
  // Each knows its own capture name as a concept, with id 1.
  for (const std::string name : {"D1", "D2"}) {
    testing::DomWriter writer(path(name));
    writer.version();
    writer.ids("uniq_capture_map", {{"Cap" + name, 1}});
    writer.ids("uniq_concept_map", {{"Cap" + name, 1}});
    writer.commit();
  }
  Domain made(engine_, path("D1").c_str(), nullptr);
  testing::HandDocument hand("a b");
  Sentence& s = hand.sentence(0, 3);
  Concept& first = hand.concept(s, 0, 1, "CapD2");
  hand.token(s, 0, 1);
  hand.close(s, first);
  Concept& second = hand.concept(s, 2, 3, "CapD1");
  hand.token(s, 2, 3);
  hand.close(s, second);
  hand.end_of_stream(s);
  made.process(hand.bb);
  // D2 ran first and gave CapD2 its id; D1 does not know CapD2.
  EXPECT_EQ(first.encoded_id, 0u);
  EXPECT_EQ(second.encoded_id, 1u);
}

TEST_F(DomainCollectionTest, InfoGivesTheRunOrder) {
  domain("D2");
  domain("D1", depends({"D2"}));
  Domain alone(engine_, path("D2").c_str(), nullptr);
  EXPECT_EQ(json::parse(alone.info())["dom"]["run_order"], json({path("D2")}));
  Domain both(engine_, path("D1").c_str(), nullptr);
  const json info = json::parse(both.info());
  EXPECT_EQ(info["dom"]["run_order"], json({path("D2"), path("D1")}));
  EXPECT_EQ(info["dom_info"]["dependencies"], json({path("D2")}));
}

TEST_F(DomainCollectionTest, ProcessErrorsAreReportedAndRethrown) {
  domain("D");
  Domain made(engine_, path("D").c_str(), nullptr);
  DomainDocument doc({});
  // An earlier domain left a remembered text that cannot be compiled.
  doc.hand.bb.conjecture_collector = create_conjecture_collector(doc.hand.bb);
  auto& collector = static_cast<conjecture::Conjector&>(*doc.hand.bb.conjecture_collector);
  collector.entries.emplace("\xff", std::make_shared<conjecture::ConceptData>("X", nullptr));
  ::testing::internal::CaptureStderr();
  const std::string message = message_of([&] { made.process(doc.hand.bb); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Domain::process:" + message + "\n");
  EXPECT_NE(message, "(no exception)");
  EXPECT_TRUE(doc.hand.bb.domains_run.empty());
}

// Each member domain is announced and the document dumped after its rules, before the clean-up.
TEST_F(DomainCollectionTest, PrintAnnotationsAnnouncesEachDomain) {
  domain("D2");
  domain("D1", depends({"D2"}));
  Domain made(engine_, path("D1").c_str(), nullptr);
  testing::HandDocument hand("a", "{}", R"({"dbg":"print_annotations"})");
  Sentence& s = hand.sentence(0, 1);
  Concept& intermediate = hand.concept(s, 0, 1, "$tmp");
  hand.token(s, 0, 1);
  hand.close(s, intermediate);
  hand.end_of_stream(s);
  ::testing::internal::CaptureStdout();
  made.process(hand.bb);
  const std::string line(58, '-');
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Domain: " + path("D2") + "\n" + line + "\n" +
                "Sentence:(0,1)\n c(0,1):$tmp { \n  t(0,1) a\n\t{not-found}\n e(1,1): }:$tmp\n"
                " eos(1,1):\n" +
                "Domain: " + path("D1") + "\n" + line + "\n" +
                "Sentence:(0,1)\n  t(0,1) a\n\t{not-found}\n eos(1,1):\n");
}

// A domain compiled from rule sources over a hand-made document: a conjecture rule's find
// spreads to an earlier occurrence before the grammar rules run, which then see it.
// Disabled until the rule matchers are in: until then no rule matches.
TEST_F(DomainCollectionTest, DISABLED_RulesRunOverADocument) {
  const fs::path rules = root_ / "data" / "people";
  fs::create_directories(rules);
  std::ofstream(rules / "people.nvk")
      << "namespace conjecture {\n"
         "  rule:{ <'Dr'> { <'Ann'> <'Smith'> }=Person }=Titled;\n"
         "}\n"
         "rule:{ Person <'met'> }=Meeting;\n";
  auto options = std::make_shared<jov::Options>();
  options->add("annotation_filter", ".*");
  Domain made(engine_, rules.string().c_str(), options);

  testing::HandDocument hand("Ann Smith met Dr Ann Smith");
  Sentence& s = hand.sentence(0, 26);
  Concept& whole = hand.concept(s, 0, 26, "Sentence");
  for (auto [b, e] : std::vector<std::pair<int, int>>{{0, 3}, {4, 9}, {10, 13}, {14, 16},
                                                       {17, 20}, {21, 26}}) {
    hand.token(s, b, e);
  }
  hand.close(s, whole);
  hand.end_of_stream(s);
  made.process(hand.bb);
  std::set<std::string> found;
  for (Annotation* a : s.collection) {
    if (a->kind != Annotation::kConcept) continue;
    auto* c = static_cast<Concept*>(a);
    found.insert(c->uri + "(" + std::to_string(c->begin) + "," + std::to_string(c->end) + ")" +
                 (c->flags.test(concept_flag::import) ? "" : "?"));
  }
  EXPECT_EQ(found, (std::set<std::string>{"Sentence(0,26)", "Person(0,9)", "Meeting(0,13)",
                                          "Person(17,26)", "Titled(14,26)"}));
}

TEST(DomainToJson, ActionsAsArrays) {
  EXPECT_EQ(to_json({{"grammar", {"b", "a"}}, {"last", {}}}),
            json::parse(R"({"grammar":["a","b"],"last":[]})"));
}

// Documents on several threads share one domain while the store drops and reloads it.
TEST_F(DomainCollectionTest, ThreadsShareOneDomain) {
  RunCounter& counter = RunCounter::instance();
  counter.take();
  domain("D2");
  domain("D1", depends({"D2"}));
  Domain shared(engine_, path("D1").c_str(), nullptr);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop.load()) {
      engine_->release_domain(path("D1"));
      engine_->get_domains(path("D1"), true);
      engine_->purge_domains(R"({"domains":{"top":0}})");
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        DomainDocument doc({"D1", "D2"});
        shared.process(doc.hand.bb);
        EXPECT_EQ(imported(doc.hand.bb), (std::set<std::string>{"CapD1"}));
      }
    });
  }
  for (auto& worker : workers) worker.join();
  stop.store(true);
  churn.join();
  const std::map<std::string, int> runs = counter.take();
  EXPECT_EQ(runs.at("D1"), 160);
  EXPECT_EQ(runs.at("D2"), 160);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
