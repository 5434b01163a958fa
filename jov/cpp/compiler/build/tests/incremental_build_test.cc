// Incremental builds end to end: two or three builds of a folder of sources, the sources' times
// set by hand, and after each build what an engine would see compared with a full build of the
// same sources: the rules of each source, the lexicon entries of each group and the cache rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/build/compile_driver.h"
#include "compiler/build/domain_database.h"
#include "compiler/build/tests/build_test_folder.h"
#include "compiler/build/tests/fake_passes.h"
#include "compiler/frontend/compiler_context.h"
#include "core-tlex/tlex.h"
#include "core-tlex/transducer_store.h"
#include "core-tlex/word_lookup.h"
#include "format/domain_cache.h"
#include "util/file.h"

namespace jov {
namespace compiler {
namespace {

namespace fs = std::filesystem;
namespace store = tlex::serialization;
using nlohmann::json;
using testing::LogLines;

// Every word the scenarios put into a lexicon.
const std::vector<std::string> kProbes = {"apple", "pear", "plum", "kiwi", "walk", "run", "fig"};

class IncrementalBuild : public testing::BuildFolder {
 protected:
  void SetUp() override {
    BuildFolder::SetUp();
    fs::create_directories(folder());
    LogLines::get().clear();
  }

  // The rule and pre-filter rows by source, without the file keys and identifiers that may differ
  // between an incremental and a full build.
  static std::vector<std::string> rule_lines(const fs::path& dom, const json& file_map) {
    std::vector<std::string> lines;
    for (const std::string& uri : rows(dom)) {
      const bool rule = uri.rfind("rule_", 0) == 0;
      if (!rule && uri.rfind("bitset_", 0) != 0) continue;
      const std::string body = uri.substr(rule ? 5 : 7);
      const std::size_t mcf = body.find("$MCF:");
      const std::size_t line = body.find("__l", mcf);
      if (mcf == std::string::npos || line == std::string::npos) {
        lines.push_back("malformed " + uri);
        continue;
      }
      const std::string key = body.substr(mcf + 5, line - mcf - 5);
      std::string rest = body.substr(line + 2);
      const std::size_t group = rest.find("_$GRUUID:");
      if (group != std::string::npos) {
        rest =
            rest.substr(0, group) + "_group" + rest.substr(rest.find('_', rest.find('-', group)));
      }
      const std::string path =
          file_map.contains(key) ? file_map[key].get<std::string>() : "?" + key;
      lines.push_back((rule ? "rule " : "bitset ") + path + " " + body.substr(0, mcf) + rest);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // What an engine sees of a domain, as lines to diff.
  static std::string view(const fs::path& dom) {
    std::ostringstream out;
    const std::string cache = cache_database_name(dom.string());
    const std::string map_text = row_text(cache, uniq_id_2_filename_map);
    const json file_map = map_text.empty() ? json::object() : json::parse(map_text);
    for (const std::string& line : rule_lines(dom, file_map)) out << line << "\n";
    const store::Database db = store::open_shared_db_read(dom.string());
    for (const std::string& uri : rows(dom)) {
      if (uri.rfind("rule_", 0) == 0 || uri.rfind("bitset_", 0) == 0 || uri == kBusyRow) continue;
      out << "row " << uri << "\n";
      if (uri == "lexicon_info") out << "  " << row_text(dom, uri) << "\n";
      if (uri.rfind("entities_", 0) != 0) continue;
      const store::BinaryRow data = store::get_binary_data(db.get(), uri);
      auto lexicon = tlex::TLex::read_direct(data.second.data(), data.second.size());
      if (!lexicon) {
        out << "  unreadable\n";
        continue;
      }
      tlex::WordLookup lookup(lexicon, nullptr);
      for (const std::string& word : kProbes) {
        std::vector<std::string> found = lookup.up(word);
        if (found.empty()) continue;
        std::sort(found.begin(), found.end());
        out << "  " << word << " ->";
        for (const std::string& one : found) out << " " << one;
        out << "\n";
      }
    }
    // The map's keys are identifiers; its paths and debug ids are not.
    std::vector<std::string> known;
    for (const auto& [key, path] : file_map.items()) {
      const bool debug_id = key.find('/') != std::string::npos;
      known.push_back((debug_id ? "debug id " + key + " " : "source ") + path.get<std::string>());
    }
    std::sort(known.begin(), known.end());
    for (const std::string& line : known) out << line << "\n";
    for (const std::string& uri : rows(cache)) {
      if (uri.rfind(uniq_lexicon_hash, 0) != 0) continue;
      out << uri << " " << row_text(cache, uri) << "\n";
    }
    return out.str();
  }

  fs::path folder() const { return root_ / "rules"; }
  fs::path dom() const { return folder() / "domain.dom"; }
  fs::path full_dom() const { return root_ / "full.dom"; }

  // A source written after the last build.
  void source(const std::string& name, const std::string& text) {
    write("rules/" + name, text);
    set_time(folder() / name, clock_ + 5);
  }
  // A source written in the second the last build wrote the domain file.
  void same_second(const std::string& name, const std::string& text) {
    write("rules/" + name, text);
    set_time(folder() / name, clock_);
  }

  // A build of the folder; returns its "return". A domain file the build wrote is dated
  // forward, so the next edits are newer and the sources this build saw are older.
  bool build(const json& extra = json::object()) {
    LogLines::get().clear();
    json options = {{"domains", folder().string()}, {"threads", "1"}};
    options.update(extra);
    result_ = json::parse(build_domain(options.dump()));
    after_build();
    return result_.value("return", false);
  }
  void after_build() {
    if (fs::exists(dom()) && file::modification_seconds(dom()) != clock_) {
      clock_ += 100;
      set_time(dom(), clock_);
    }
  }
  bool incremental() { return !LogLines::get().starting_with("Incremental build:").empty(); }
  bool switched() { return !LogLines::get().starting_with("Switching to a full build").empty(); }

  // A full build of the same sources into a domain file of its own.
  std::string full_view() {
    fs::remove(full_dom());
    fs::remove(cache_database_name(full_dom().string()));
    const json options = {
        {"domains", folder().string()}, {"output_file", full_dom().string()}, {"threads", "1"}};
    const json result = json::parse(build_domain(options.dump()));
    EXPECT_TRUE(result.value("return", false)) << result.dump();
    return view(full_dom());
  }
  // The domain against a full build of the same sources.
  void expect_as_full(const std::string& step) {
    SCOPED_TRACE(step);
    EXPECT_TRUE(result_.value("return", false)) << result_.dump();
    EXPECT_EQ(view(dom()), full_view());
  }

  std::int64_t clock_ = 1600000000;
  json result_;
};

constexpr const char* kPeople =
    "rule:{<'ann'>}=Person;\n"
    "rule:{<'bob'> <'smith'>}=Person;\n"
    "namespace tools { rule:{<'saw'>}=Tool; }\n";
constexpr const char* kFruit =
    "lexicon:{ apple, pear:green } = Fruit;\n"
    "lexicon:(input=\"stem\"){ walk } = Move;\n"
    "rule:{ Fruit }=Food;\n";
constexpr const char* kMore = "lexicon:{ plum } = Fruit;\nrule:{<'x'> <'y'>}=XY;\n";

class IncrementalScenarios : public IncrementalBuild {
 protected:
  void SetUp() override {
    IncrementalBuild::SetUp();
    source("people.nvk", kPeople);
    source("fruit.nvk", kFruit);
    source("more.nvk", kMore);
    ASSERT_TRUE(build()) << result_.dump();
    ASSERT_FALSE(incremental());
    first_ = view(dom());
  }
  std::string first_;
};

TEST_F(IncrementalScenarios, ARuleEditedTwice) {
  source("people.nvk",
         "rule:{<'ann'>}=Person;\nrule:{<'bob'> <'jones'>}=Person;\n"
         "namespace tools { rule:{<'saw'>}=Tool; }\n");
  EXPECT_TRUE(build());
  EXPECT_TRUE(incremental());
  EXPECT_FALSE(switched());
  // No lexicon changed, so none is rebuilt and no other source is compiled again.
  EXPECT_TRUE(
      LogLines::get().has(wlog::kDebug, "No need to rebuild lexicon no changes detected !"));
  expect_as_full("edited");
  EXPECT_EQ(view(dom()).find("smith"), std::string::npos);

  // The rule moves a line down and a rule is added: the old rows go again.
  source("people.nvk", "\nrule:{<'bob'> <'smith'>}=Person;\nrule:{<'eve'>}=Person;\n");
  EXPECT_TRUE(build());
  EXPECT_TRUE(incremental());
  expect_as_full("edited again");
}

TEST_F(IncrementalScenarios, ALexiconEntryAddedAndRemoved) {
  source("fruit.nvk",
         "lexicon:{ apple, pear:green, kiwi } = Fruit;\n"
         "lexicon:(input=\"stem\"){ walk } = Move;\nrule:{ Fruit }=Food;\n");
  EXPECT_TRUE(build());
  EXPECT_TRUE(incremental());
  EXPECT_TRUE(LogLines::get().has(wlog::kTrace, "detected changes in !literal"));
  EXPECT_FALSE(LogLines::get().has(wlog::kTrace, "detected changes in !stem"));
  expect_as_full("added");
  EXPECT_NE(view(dom()).find("kiwi -> Fruit"), std::string::npos);

  source("fruit.nvk",
         "lexicon:{ kiwi } = Fruit;\nlexicon:(input=\"stem\"){ walk } = Move;\nrule:{ Fruit "
         "}=Food;\n");
  EXPECT_TRUE(build());
  expect_as_full("removed");
  EXPECT_EQ(view(dom()).find("apple"), std::string::npos);
}

TEST_F(IncrementalScenarios, ALexiconsTargetChanged) {
  source("fruit.nvk",
         "lexicon:{ apple, pear:green } = Food@(kind=\"fresh\");\n"
         "lexicon:(input=\"stem\"){ walk } = Move;\nrule:{ Fruit }=Food;\n");
  EXPECT_TRUE(build());
  EXPECT_TRUE(incremental());
  expect_as_full("target");
}

TEST_F(IncrementalScenarios, ASourceAdded) {
  source("extra.nvk", "lexicon:(input=\"stem\"){ run } = Move;\nrule:{<'zed'>}=Zed;\n");
  EXPECT_TRUE(build());
  EXPECT_TRUE(incremental());
  EXPECT_FALSE(switched());
  expect_as_full("added");
}

TEST_F(IncrementalScenarios, ASourceRemoved) {
  fs::remove(folder() / "more.nvk");
  EXPECT_TRUE(build());
  EXPECT_TRUE(switched());
  expect_as_full("removed");
  const std::string now = view(dom());
  EXPECT_EQ(now.find("more.nvk"), std::string::npos) << now;
  EXPECT_EQ(now.find("plum"), std::string::npos) << now;

  // Nothing is left to switch for.
  EXPECT_TRUE(build());
  EXPECT_TRUE(incremental());
  EXPECT_FALSE(switched());
}

TEST_F(IncrementalScenarios, ASourceRenamedKeepsItsTime) {
  fs::rename(folder() / "people.nvk", folder() / "persons.nvk");
  EXPECT_TRUE(build());
  EXPECT_TRUE(switched());
  expect_as_full("renamed");
  EXPECT_EQ(view(dom()).find("people.nvk"), std::string::npos);
  EXPECT_NE(view(dom()).find("persons.nvk"), std::string::npos);
}

TEST_F(IncrementalScenarios, ANewSourceOlderThanTheDomainIsCompiled) {
  write("rules/copied.nvk", "rule:{<'old'>}=Old;\n");
  set_time(folder() / "copied.nvk", clock_ - 50);
  EXPECT_TRUE(build());
  EXPECT_TRUE(switched());
  expect_as_full("copied");
}

TEST_F(IncrementalScenarios, NothingChanged) {
  const std::string bytes = read(dom());
  EXPECT_TRUE(build());
  EXPECT_TRUE(incremental());
  EXPECT_TRUE(LogLines::get().has(wlog::kDebug, "Nothing to update"));
  EXPECT_EQ(read(dom()), bytes);
  expect_as_full("nothing");
  EXPECT_EQ(view(dom()), first_);
}

TEST_F(IncrementalScenarios, AnEditInTheSecondOfTheLastBuild) {
  same_second("more.nvk", "lexicon:{ plum, fig } = Fruit;\nrule:{<'x'> <'z'>}=XY;\n");
  EXPECT_TRUE(build());
  EXPECT_TRUE(incremental());
  expect_as_full("same second");
  EXPECT_NE(view(dom()).find("fig -> Fruit"), std::string::npos);
}

TEST_F(IncrementalScenarios, AFailedIncrementalBuildChangesNothing) {
  // A syntax error: the build reports it and the domain stays as it was.
  source("people.nvk", "rule:{<'ann'>\n");
  EXPECT_FALSE(build());
  EXPECT_TRUE(incremental());
  EXPECT_EQ(view(dom()), first_);
  // Mended, the source is still newer than the domain file.
  source("people.nvk", "rule:{<'ann'>}=Human;\n");
  EXPECT_TRUE(build());
  expect_as_full("mended");
}

TEST_F(IncrementalScenarios, AnIncrementalBuildThatThrows) {
  // A table of the wrong shape ends the incremental build; only "retry" gets a full one.
  {
    const store::Database db = store::open_file(dom());
    const std::string broken = "[1]";
    store::store_binary_data(db.get(), "uniq_token_map", "", broken.data(), broken.size());
  }
  set_time(dom(), clock_);
  const std::string bytes = read(dom());
  source("people.nvk", "rule:{<'ann'>}=Human;\n");
  EXPECT_THROW(build(), std::runtime_error);
  EXPECT_EQ(read(dom()), bytes);

  EXPECT_TRUE(build({{"retry", "true"}}));
  EXPECT_TRUE(LogLines::get().has(wlog::kWarning, "Switching off incremental build :"));
  expect_as_full("retried");

  // A stored lexicon sum that is not JSON ends the pass whatever "retry" says.
  {
    const store::Database db = store::open_file(cache_database_name(dom().string()));
    const std::string uri = lexicon_hash_uri(fs::canonical(folder() / "fruit.nvk").string());
    store::store_binary_data(db.get(), uri, "", "no", 2);
  }
  set_time(dom(), clock_);
  source("fruit.nvk", kFruit);
  EXPECT_THROW(build({{"retry", "true"}}), json::parse_error);
}

TEST_F(IncrementalScenarios, ForceSkipsTheDetection) {
  source("fruit.nvk", "lexicon:{ fig } = Fruit;\n");
  EXPECT_TRUE(build({{"force", "true"}}));
  EXPECT_FALSE(incremental());
  EXPECT_TRUE(LogLines::get().starting_with("detected changes in !").empty());
  // No sums were kept: the next edit of a source with lexicons rebuilds its groups.
  EXPECT_TRUE(rows(cache_database_name(dom().string())).size() > 0);
  for (const std::string& uri : rows(cache_database_name(dom().string()))) {
    EXPECT_NE(uri.rfind(uniq_lexicon_hash, 0), 0u) << uri;
  }
  source("more.nvk", "lexicon:{ plum, kiwi } = Fruit;\n");
  EXPECT_TRUE(build());
  EXPECT_TRUE(incremental());
  EXPECT_TRUE(result_.value("return", false)) << result_.dump();
  // Only the sums of the source compiled since are kept.
  const auto sums_dropped = [](const std::string& text) {
    std::istringstream in(text);
    std::string kept;
    std::string sums;
    for (std::string line; std::getline(in, line);) {
      (line.rfind(uniq_lexicon_hash, 0) == 0 ? sums : kept) += line + "\n";
    }
    return std::make_pair(kept, sums.find("fruit.nvk") != std::string::npos);
  };
  EXPECT_EQ(sums_dropped(view(dom())), std::make_pair(sums_dropped(full_view()).first, false));
  EXPECT_NE(view(dom()).find("more.nvk {\"literal\""), std::string::npos);
}

}  // namespace
}  // namespace compiler
}  // namespace jov
