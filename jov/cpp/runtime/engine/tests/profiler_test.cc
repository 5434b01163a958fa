// The rule profiler: rule identifiers with and without the file map, the file map read from a
// domain's cache, counting starts, hits and the texts several rules produced, the report and
// its errors, and the factory the analyzer hands its documents.
#include "runtime/engine/profiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core-tlex/transducer_store.h"
#include "format/compiler_tables.h"
#include "format/domain_cache.h"
#include "runtime/engine/analyzer.h"
#include "runtime/engine/domain/facade.h"
#include "runtime/engine/tests/hand_document.h"

namespace jov {
namespace norvik {
namespace profiler {
namespace {

// Compared byte for byte, so the order of the keys and the lack of spaces count. The adjacent
// literals join into one string.
constexpr char kEmptyReport[] =
    R"({"profile":{"matches":{"concept":{},"description":"results of rules that matches the )"
    R"(same data."},"rules":{"description":"timing/counts of the different rules,lexicons,api )"
    R"(calls,anaphora and conjecture.","files":{}}}})";

TEST(Profiler, ParseRuleId) {
  struct Case {
    const char* id;
    const char* file;
    int64_t line;
    const char* name;
  };
  const Case cases[] = {
      {"rule_x$MCF:f1__l12_person", "a.nvk", 12, "person"},
      {"rule_x$MCF:f2__l3_place_name", "f2", 3, "place_name"},
      {"pre rule_$MCF:f1__l7_p", "a.nvk", 7, "p"},  // a search, not a whole match
      {"lexicon:/data/x.dom", "lexicon:/data/x.dom", 0, ""},
      {"rule_x:f1__l12_person", "rule_x:f1__l12_person", 0, ""},
  };
  Profiler p;
  p.uniq_id_2_filename_map["f1"] = "a.nvk";
  for (const Case& c : cases) {
    const ParseRuleIDType parsed = p.parse_rule_id(c.id);
    EXPECT_EQ(parsed.filename, c.file) << c.id;
    EXPECT_EQ(parsed.line, c.line) << c.id;
    EXPECT_EQ(parsed.name, c.name) << c.id;
  }
  // The marker matches but no digits follow "__l", so the number conversion throws. It is not
  // treated as text without a marker.
  EXPECT_THROW(p.parse_rule_id("rule_x$MCF:f1__lx_person"), std::invalid_argument);
  // Twenty nines exceed the largest 64-bit value, which has 19 digits.
  EXPECT_THROW(p.parse_rule_id("rule_x$MCF:f1__l99999999999999999999_p"), std::out_of_range);
}

TEST(Profiler, ResolveFilename) {
  struct Case {
    const char* text;
    const char* file;
    int64_t line;
  };
  const Case cases[] = {
      {"f1:9", "a.nvk", 9},
      {"x:f1:9", "x:f1:9", 0},  // the part before the last ':' is not a file id
      {"zz:9", "zz:9", 0},
      {"f1", "f1", 0},
  };
  Profiler p;
  p.uniq_id_2_filename_map["f1"] = "a.nvk";
  for (const Case& c : cases) {
    const ParseRuleIDType parsed = p.resolve_filename(c.text);
    EXPECT_EQ(parsed.filename, c.file) << c.text;
    EXPECT_EQ(parsed.line, c.line) << c.text;
    EXPECT_EQ(parsed.name, "") << c.text;
  }
  // The file id is known here, so the empty number is converted and throws.
  EXPECT_THROW(p.resolve_filename("f1:"), std::invalid_argument);
}

// A domain whose incremental cache, when `files` is given, holds that rule source map.
std::shared_ptr<DomainFacade> domain(const std::string& name,
                                     const compiler::StringStringMap* files) {
  // The cache's path is derived from sqlite_filename, so that field has to be set first. The
  // domain file itself is not created.
  const std::filesystem::path folder = std::filesystem::path(NORVIK_TEST_TMP_DIR) / "profiler";
  std::filesystem::create_directories(folder);
  auto d = std::make_shared<DomainFacade>(name);
  d->sqlite_filename = (folder / (name + ".dom")).string();
  const std::string cache = compiler::cache_database_name(d->sqlite_filename);
  // Removes what an earlier run left behind; otherwise the "uncached" case could find a map.
  std::filesystem::remove(cache);
  if (files != nullptr) {
    auto db = tlex::serialization::open_file(cache);
    // The table has to exist before store_object can write into it.
    tlex::serialization::create_cbf_table(db.get());
    tlex::serialization::store_object(db.get(), compiler::uniq_id_2_filename_map, *files);
  }
  return d;
}

// init merges the cache's map; keys already known keep their file.
TEST(Profiler, FileMapFromTheDomainCache) {
  compiler::StringStringMap files;
  files["f1"] = "people.nvk";
  files["f2"] = "places.nvk";
  auto cached = domain("cached", &files);
  Profiler p;
  p.uniq_id_2_filename_map["f2"] = "kept.nvk";
  p.read_file_map(*cached);
  EXPECT_EQ(p.uniq_id_2_filename_map,
            (std::map<std::string, std::string>{{"f1", "people.nvk"}, {"f2", "kept.nvk"}}));
  EXPECT_EQ(p.parse_rule_id("rule_a$MCF:f1__l4_x").filename, "people.nvk");

  // A domain without a cache file leaves the map empty and raises no error.
  Profiler q;
  q.read_file_map(*domain("uncached", nullptr));
  EXPECT_TRUE(q.uniq_id_2_filename_map.empty());
}

TEST(Profiler, StartsStopsAndRegisteredRules) {
  Profiler p;
  p.add_rules({"r1", "r2"});
  p.rules["r2"].triggered = 5;
  p.add_rules({"r2"});  // existing entries are left alone
  EXPECT_EQ(p.rules["r2"].triggered, 5);

  p.start("r1");
  p.stop("r1");
  p.start("r1");
  p.stop("r1");
  EXPECT_EQ(p.rules["r1"].triggered, 2);
  // Only the sign is checked: two calls in a row may measure as zero time.
  EXPECT_GE(p.rules["r1"].nanosec, 0.0);

  // The first start of an unregistered name registers it without counting.
  p.start("lexicon:x.dom");
  p.stop("lexicon:x.dom");
  p.start("lexicon:x.dom");
  // The first start registered the name, the second one counted, so two starts give 1.
  EXPECT_EQ(p.rules["lexicon:x.dom"].triggered, 1);
  EXPECT_EQ(p.rules["lexicon:x.dom"].id, "lexicon:x.dom");

  // Stopping a name that was never started must not register it. count is used for the check
  // because operator[] would itself insert the entry.
  p.stop("never");
  EXPECT_EQ(p.rules.count("never"), 0u);
}

// "Oslo is far": the concept City over Oslo made by `rule` with "_rule" values.
struct Hits : testing::HandDocument {
  // Concepts that begin at an offset are added before the token there and closed after it, so all
  // four enclose "Oslo" (0 to 4). The three cities share one span and one text and differ only in
  // "_rule", where f1:3 appears twice to test the removal of duplicates.
  Hits() : HandDocument("Oslo is far") {
    Sentence& s = sentence(0, 11);
    for (int i = 0; i < 3; ++i) cities.push_back(&concept(s, 0, 4, "City"));
    temporary = &concept(s, 0, 4, "$tmp");
    token(s, 0, 4);
    for (Concept* c : cities) close(s, *c);
    close(s, *temporary);
    token(s, 5, 7);
    token(s, 8, 11);
    end_of_stream(s);
    cities[0]->add("_rule", "f1:3", own_only);
    cities[1]->add("_rule", "f1:8", own_only);
    cities[2]->add("_rule", "f1:3", own_only);
  }
  std::vector<Concept*> cities;
  Concept* temporary;
};

TEST(Profiler, HitsAndReport) {
  Hits doc;
  Profiler p;
  p.uniq_id_2_filename_map["f1"] = "a.nvk";
  p.add_rules({"rule_a$MCF:f1__l3_city", "rule_b$MCF:f1__l8_city", "rule_c$MCF:f1__l20_idle"});
  p.hit("rule_a$MCF:f1__l3_city", doc.cities[0]);
  p.hit("rule_b$MCF:f1__l8_city", doc.cities[1]);
  p.hit("rule_a$MCF:f1__l3_city", doc.cities[2]);
  p.hit("rule_a$MCF:f1__l3_city", doc.temporary);  // '$' concepts change nothing
  p.hit("rule_z$MCF:f9__l1_x", doc.cities[0]);     // an unknown rule is registered
  // Times and counts are set by hand because measured ones could not be compared with a fixed
  // report.
  p.rules["rule_a$MCF:f1__l3_city"].nanosec = 300;
  p.rules["rule_a$MCF:f1__l3_city"].triggered = 4;
  p.rules["rule_b$MCF:f1__l8_city"].nanosec = 100.5;
  p.rules["rule_c$MCF:f1__l20_idle"].nanosec = 0;
  p.rules["rule_z$MCF:f9__l1_x"].nanosec = 50;

  // The "_rule" values f1:3, f1:8 and f1:3 leave two distinct ones. The extra hit by rule_z uses
  // cities[0] again and adds nothing new.
  EXPECT_EQ(p.concepts["City"].texts["Oslo"].size(), 2u);
  EXPECT_EQ(p.concepts.count("$tmp"), 0u);

  const nlohmann::json report = nlohmann::json::parse(p.report());
  // Within a file the locations are sorted by rising time: 0, 100.5, 300. Rule a shows cnt 2 for
  // its two City hits, the temporary one being left out. Rule c was registered but never hit, so
  // it is listed with empty hits. f9 is not in the map and appears under its own id.
  const nlohmann::json expected_files = nlohmann::json::parse(R"({
    "a.nvk": {"locations": [
      {"hits": {}, "line": 20, "nanosec": 0.0, "triggered": 0},
      {"hits": {"City": {"cnt": 1}}, "line": 8, "nanosec": 100.5, "triggered": 0},
      {"hits": {"City": {"cnt": 2}}, "line": 3, "nanosec": 300.0, "triggered": 4}]},
    "f9": {"locations": [
      {"hits": {"City": {"cnt": 1}}, "line": 1, "nanosec": 50.0, "triggered": 0}]}})");
  EXPECT_EQ(report["profile"]["rules"]["files"], expected_files);
  // The rules listed for a text come from the concepts' "_rule" values, not from the name passed
  // to hit, so rule_z and its file f9 do not appear.
  EXPECT_EQ(report["profile"]["matches"]["concept"],
            nlohmann::json::parse(R"({"City": {"Oslo": {"rules": [
              {"file": "a.nvk", "line": 3}, {"file": "a.nvk", "line": 8}]}}})"));
  // Compact text, integral times with ".0".
  EXPECT_NE(p.report().find(R"({"hits":{},"line":20,"nanosec":0.0,"triggered":0})"),
            std::string::npos);

  // Forgetting the rules keeps the concept records.
  p.clear();
  // The cleared report has no files left, while its matches must equal those of the report taken
  // before.
  const nlohmann::json cleared = nlohmann::json::parse(p.report());
  EXPECT_EQ(cleared["profile"]["rules"]["files"], nlohmann::json::object());
  EXPECT_EQ(cleared["profile"]["matches"], report["profile"]["matches"]);
}

// All three rules have time 0. Sorting them through a container keyed by time alone would keep
// just one. The lines are gathered in a set because the order among equal times is not part of the
// check.
TEST(Profiler, EqualTimesAreAllListed) {
  Profiler p;
  p.add_rules({"rule_a$MCF:f__l1_x", "rule_b$MCF:f__l2_x", "rule_c$MCF:f__l3_x"});
  const nlohmann::json report = nlohmann::json::parse(p.report());
  std::set<uint64_t> lines;
  for (const auto& location : report["profile"]["rules"]["files"]["f"]["locations"]) {
    lines.insert(location["line"].get<uint64_t>());
  }
  EXPECT_EQ(lines, (std::set<uint64_t>{1, 2, 3}));
}

TEST(Profiler, EmptyReport) {
  Profiler p;
  EXPECT_EQ(p.report(), kEmptyReport);
  // report returns a reference to report_text, not a copy, so a later report changes what the
  // caller sees.
  const std::string& first = p.report();
  EXPECT_EQ(&first, &p.report_text);
}

// The first report stores a text that the failing one must leave in place. The malformed line
// number makes the conversion throw, and report passes it on as a runtime_error with its own
// prefix.
TEST(Profiler, ReportErrorsKeepThePreviousText) {
  Profiler p;
  p.report();
  p.add_rules({"rule_a$MCF:f__lx_bad"});
  try {
    p.report();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Exception: profiler: report stol");
  }
  EXPECT_EQ(p.report_text, kEmptyReport);

  Profiler q;
  // This name has no marker, so it parses as a plain file name. The byte 0xFF is not valid UTF-8
  // and the JSON writer rejects it, so the failure comes later, while the text is produced. Only
  // the prefix is compared, since the rest is the library's wording.
  q.add_rules({"bad \xFF name"});
  try {
    q.report();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Exception: profiler: report ", 0), 0u) << e.what();
  }
}

// The analyzer sets up its factory even when built with null for its first two arguments. A
// document gets a profiler only when its own options ask for one; otherwise the pointer stays
// null, and code using it has to check.
TEST(Profiler, AnalyzerHandsDocumentsAProfiler) {
  auto analyzer = std::make_shared<Analyzer>(nullptr, nullptr, std::make_shared<jov::Options>("{}"));
  ASSERT_NE(analyzer->profiler_factory, nullptr);
  EXPECT_NE(dynamic_cast<Profiler*>(analyzer->profiler_factory().get()), nullptr);
  Blackboard profiled(analyzer, std::make_shared<jov::Options>(R"({"profiler":"true"})"));
  EXPECT_NE(dynamic_cast<Profiler*>(profiled.profiler.get()), nullptr);
  Blackboard plain(analyzer, std::make_shared<jov::Options>("{}"));
  EXPECT_EQ(plain.profiler, nullptr);
}

}  // namespace
}  // namespace profiler
}  // namespace norvik
}  // namespace jov
