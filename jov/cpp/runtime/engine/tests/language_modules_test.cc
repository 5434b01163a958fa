// The engine's language modules: finding and caching descriptions, the generic module for the
// fallback languages, staleness, lookup conditions and postagger checks at load time, and one
// engine serving many threads.
#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core-tlex/network_ops.h"
#include "core-tlex/tests/lookup_lexicon.h"
#include "runtime/engine/engine.h"
#include "runtime/engine/tests/temp_language.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/core/tokenizer_facade.h"
#include "runtime/language/lookup_condition.h"
#include "util/exception.h"
#include "util/file.h"
#include "util/logger.h"
#include "util/options.h"
#include "testing/test_folder.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Log;
using testing::message_of;
using testing::write_file;
using testing::write_lexicon;

// The shift is added to the file's present time, so repeated calls add up and no test has to wait
// for the clock to move. Whole seconds are used because the engine's stamp is compared in seconds.
void touch_later(const fs::path& file, int seconds) {
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(seconds));
}

// The word boundaries the module's tokenizer finds in `text`.
std::vector<std::string> words(const LanguageModule& module, const std::string& text) {
  std::shared_ptr<TokenizerFacade> tokenizer = module.get_tokenizer();
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  // The iterator works on this string while it walks, so the string must stay alive and unchanged
  // until the loop ends.
  tokenizer->iterator->setText(unicode);
  std::vector<std::string> found;
  int32_t begin = tokenizer->iterator->first();
  // Two neighbouring boundaries enclose a piece. "Dzień dobry." has boundaries at 0, 5, 6, 11 and
  // 12, counted in UTF-16 units, which gives four pieces, of which the single space from 5 to 6 is
  // dropped.
  for (int32_t end = tokenizer->iterator->next(); end != icu::BreakIterator::DONE;
       begin = end, end = tokenizer->iterator->next()) {
    std::string piece;
    // toUTF8String appends to its target, so the piece has to start empty on each pass.
    unicode.tempSubStringBetween(begin, end).toUTF8String(piece);
    if (piece != " ") found.push_back(piece);
  }
  return found;
}

// The morph file is named without a folder, which lets the tests see whether the loader writes the
// full path back. One chain entry and one condition give the sizes the tests expect.
constexpr char kMylang[] = R"({
  "morph_chain": [{"file": "words.morph", "lookup": "plain", "transform": "none"}],
  "not_found": [],
  "conditions": [{"type": "regex", "value": "[A-Z]+", "action": "merge"}]
})";

// Each test gets a fresh folder tree with a data folder for its own descriptions and a generic
// folder holding a copy of the project's generic description, so tests may touch or delete files
// without harming the sources.
class LanguageModules : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::fresh_test_folder("languages");
    // The folders must exist before the copy, since copy_file does not create them.
    fs::create_directories(data());
    fs::create_directories(generic());
    fs::copy_file(fs::path(NORVIK_PROJECT_SOURCE_DIR) / "lang/generic/generic.language",
                  generic() / "generic.language");
    write_file(data() / "mylang.language", kMylang);
    write_lexicon(data() / "words.morph", {"walk:walk[+V]"});
    // The log is one shared instance and the tests count its messages, so lines left by an earlier
    // test would spoil the counts.
    Log::instance().clear();
  }

  fs::path data() const { return root_ / "data"; }
  fs::path generic() const { return root_ / "generic"; }

  // Every call builds a new engine with an empty cache. Tests that check caching must therefore
  // keep one engine and ask it repeatedly.
  std::shared_ptr<Engine> engine() const {
    auto set = std::make_shared<jov::Options>();
    set->add("root_path", root_.string());
    // Both folders go into one option, separated by a colon, the data folder first.
    set->add("durpak", data().string() + ":" + generic().string());
    return std::make_shared<Engine>(set);
  }

  static std::shared_ptr<jov::IOptions> request(const json& options) {
    return jov::convert_string_to_api_options(options.dump());
  }

  fs::path root_;
};

// The language is asked for once by name and once through request options. Both ways must lead to
// the same cache entry, which is keyed by the full path of the description.
TEST_F(LanguageModules, LoadsOnceAndWritesResolvedFilesBack) {
  auto made = engine();
  std::shared_ptr<LanguageModule> first = made->get_language_module("mylang");
  ASSERT_TRUE(first && first->data);
  const std::string key = (data() / "mylang.language").string();
  EXPECT_EQ(first->language, "mylang");
  EXPECT_EQ(first->resolved_language, "mylang");
  EXPECT_EQ(first->data->name, key);
  // The configuration held in memory now carries the full path, although the description on disk
  // names only the file.
  EXPECT_EQ((*first->data->config)["morph_chain"][0]["file"], (data() / "words.morph").string());
  EXPECT_EQ(first->data->lookup_descriptors.size(), 1u);
  EXPECT_GT(first->data->last_access.load(), 0);
  EXPECT_EQ(first->data->last_write_time_stamp.load(),
            jov::file::modification_seconds(data() / "mylang.language"));
  ASSERT_EQ(first->data->conditions.size(), 1u);
  EXPECT_EQ(first->data->conditions[0]->action_mode, LookupConditionInterface::kMerge);

  std::shared_ptr<LanguageModule> second = made->get_language_module(request({{"language", "mylang"}}));
  // Each request returns its own module object, while the loaded data behind it is shared. One
  // load message against two get messages shows that the second request was served from the cache.
  EXPECT_NE(second, first);
  EXPECT_EQ(second->data, first->data);
  EXPECT_EQ(Log::instance().find(jov::wlog::kDebug, "[Language] Load: ").size(), 1u);
  EXPECT_EQ(Log::instance().find(jov::wlog::kInfo, "[Language] Get: " + key).size(), 2u);
  EXPECT_EQ(made->language_cache.size(), 1u);
}

TEST_F(LanguageModules, WithoutConditionsOnlyNfTokensQualify) {
  write_file(data() / "plain.language", R"({"morph_chain": []})");
  // The test keeps no handle on the engine past this statement, so the module must hold what it
  // needs by itself.
  auto module = engine()->get_language_module("plain");
  // A description without a conditions section still ends up with one condition, a default that
  // accepts a token only if it carries the nf property.
  ASSERT_EQ(module->data->conditions.size(), 1u);
  Token cat(0, 3, "cat");
  Token zork(0, 4, "Zork");
  zork.properties.insert("nf");
  EXPECT_FALSE(module->data->conditions[0]->is_valid(&cat));
  EXPECT_TRUE(module->data->conditions[0]->is_valid(&zork));
}

TEST_F(LanguageModules, FallbackLanguagesGetTheGenericModule) {
  auto made = engine();
  // No description for polish exists in the folders, so the engine falls back and the module
  // reports generic as its language, not the name that was asked for.
  std::shared_ptr<LanguageModule> polish = made->get_language_module("polish");
  ASSERT_TRUE(polish && polish->data);
  EXPECT_EQ(polish->language, "generic");
  EXPECT_EQ(polish->data->name, (generic() / "generic.language").string());
  EXPECT_EQ(Log::instance().find(jov::wlog::kDebug, "using generic language module.").size(), 1u);
  EXPECT_EQ(words(*polish, "Dzień dobry."), (std::vector<std::string>{"Dzień", "dobry", "."}));

  // Every fallback language shares the one generic entry.
  std::shared_ptr<LanguageModule> thai = made->get_language_module("thai");
  EXPECT_EQ(thai->data, polish->data);
  EXPECT_EQ(made->language_cache.size(), 1u);
}

// A missing language and an empty one give the same message, while an unknown name that is no
// fallback language is reported by that name. None of the failures may leave a cache entry.
TEST_F(LanguageModules, RequestErrors) {
  auto made = engine();
  EXPECT_EQ(message_of([&] { made->get_language_module(request(json::object())); }),
            "Language has not been set.");
  EXPECT_EQ(message_of([&] { made->get_language_module(""); }), "Language has not been set.");
  EXPECT_EQ(message_of([&] { made->get_language_module("klingon"); }),
            "Language file not found. klingon");
  EXPECT_TRUE(made->language_cache.empty());

  // The generic module is not a fallback of its own.
  fs::remove(generic() / "generic.language");
  // The message names generic, because the fallback has already replaced the requested name when
  // the search fails.
  EXPECT_EQ(message_of([&] { made->get_language_module("polish"); }),
            "Language file not found. generic");
}

// Both descriptions are found and fail later, one on a morph file that does not exist, the other
// on a condition without a value. The cache must stay empty, or a later request could receive a
// half-loaded module.
TEST_F(LanguageModules, FailedLoadCachesNothing) {
  write_file(data() / "broken.language", R"({"morph_chain": [{"file": "nowhere.morph"}]})");
  write_file(data() / "badcond.language", R"({"conditions": [{"type": "pos"}]})");
  auto made = engine();
  EXPECT_EQ(message_of([&] { made->get_language_module("broken"); }),
            "Cannot find morph file:[nowhere.morph]");
  EXPECT_EQ(message_of([&] { made->get_language_module("badcond"); }),
            "Invalid language configuration in conditions sections. value missing");
  EXPECT_TRUE(made->language_cache.empty());
}

TEST_F(LanguageModules, LanguageGivenAsAPath) {
  // This folder lies beside the data and generic folders, not inside either, so no relative name
  // can be formed and the full path serves as the resolved name.
  const fs::path elsewhere = root_ / "elsewhere" / "custom.language";
  write_file(elsewhere, R"({"morph_chain": []})");
  auto made = engine();
  auto module = made->get_language_module(elsewhere.string());
  ASSERT_TRUE(module->data);
  EXPECT_EQ(module->data->name, elsewhere.string());
  EXPECT_EQ(module->resolved_language, elsewhere.string());  // outside every data folder

  // A description inside a data folder is named relative to it.
  auto inside = made->get_language_module((data() / "mylang.language").string());
  // The folder and the extension are both removed, so the path ends up as the same name a plain
  // request would use.
  EXPECT_EQ(inside->resolved_language, "mylang");
}

TEST_F(LanguageModules, ProjectPathIsTheLastSearchFolder) {
  const fs::path project = root_ / "project";
  write_file(project / "projlang.language", R"({"morph_chain": []})");
  auto made = engine();
  // This request carries no project path, so the file in the project folder stays out of reach.
  EXPECT_EQ(message_of([&] { made->get_language_module("projlang"); }),
            "Language file not found. projlang");
  // The expansion only searches the data folders; the description itself is then found in
  // the project folder when the name is given as a path there.
  auto module = made->get_language_module(
      request({{"language", (project / "projlang.language").string()},
               {"project_path", project.string()}}));
  // The project folder counts as a base for the name as well: the resolved name is relative to it,
  // without the extension.
  EXPECT_EQ(module->resolved_language, "projlang");
}

TEST_F(LanguageModules, NewerFileIsReloadedOldModuleKeepsWorking) {
  auto made = engine();
  auto first = made->get_language_module("mylang");
  // Moving the time forward by ten seconds makes the file newer than the stamp stored at load,
  // which is what triggers the reload.
  touch_later(data() / "mylang.language", 10);
  auto second = made->get_language_module("mylang");
  // Replacing the cache entry must not alter data already handed out. The first module shares
  // ownership of the old data and goes on reading it.
  EXPECT_NE(second->data, first->data);
  EXPECT_EQ(Log::instance().find(jov::wlog::kDebug, " Newer version of ").size(), 1u);
  EXPECT_EQ(Log::instance().find(jov::wlog::kDebug, "[Language] Load: ").size(), 2u);
  // The first module still holds its own data.
  EXPECT_EQ(first->data->lookup_descriptors.size(), 1u);
  EXPECT_EQ((*first->data->config)["morph_chain"][0]["file"], (data() / "words.morph").string());
}

TEST_F(LanguageModules, DeletedFileIsNotReleased) {
  auto made = engine();
  auto first = made->get_language_module("mylang");
  const std::string key = (data() / "mylang.language").string();
  fs::remove(key);
  {
    // The check runs under the engine's lock, and the braces give the lock back before the
    // requests below.
    EngineLock lock(*made);
    made->check_language_file(key);
  }
  // A missing file is not treated as a newer one, so the entry stays in the cache and no such
  // message is logged.
  EXPECT_EQ(made->language_cache.count(key), 1u);
  EXPECT_TRUE(Log::instance().find(jov::wlog::kDebug, " Newer version of ").empty());
  // The cached entry does not rescue the request: the name must first lead to an existing file,
  // and that search fails. The module handed out earlier remains usable.
  EXPECT_EQ(message_of([&] { made->get_language_module("mylang"); }),
            "Language file not found. mylang");
  EXPECT_EQ(first->data->lookup_descriptors.size(), 1u);
}

TEST_F(LanguageModules, ReleaseLanguage) {
  auto made = engine();
  auto first = made->get_language_module("mylang");
  const std::string key = (data() / "mylang.language").string();
  EXPECT_FALSE(made->release_language("mylang"));  // keyed by the file, not the name
  EXPECT_TRUE(made->release_language(key));
  EXPECT_EQ(Log::instance().find(jov::wlog::kDebug, "[Language] Release language: " + key).size(),
            1u);
  // The first release removed the entry, so a second one finds nothing and returns false.
  EXPECT_FALSE(made->release_language(key));
  auto again = made->get_language_module("mylang");
  // Comparing pointers is reliable here because the first module keeps the old data alive, so its
  // address cannot be reused for the new load.
  EXPECT_NE(again->data, first->data);
}

// A postagger whose labels include a malformed move: the load warns, naming the file, and
// keeps the postagger.
TEST_F(LanguageModules, PostaggerCheckedAtLoad) {
  // Two arcs run from state 0 to the final state 1, and exactly one warning is expected for the
  // pair.
  auto network = jov::tlex::testing::network_from_arcs(
      2, {{0, 1, "N", "#1"}, {0, 1, "+x1", "#9"}}, {1});
  const fs::path file = data() / "tagged.postagger";
  // Writing must succeed before the description refers to the file, hence the assertion that stops
  // the test.
  ASSERT_TRUE(jov::tlex::ops::write(*network, file.string()));
  write_file(data() / "tagged.language", R"({"morph_chain": [], "postagger": "tagged.postagger"})");
  auto module = engine()->get_language_module("tagged");
  EXPECT_TRUE(module->data->postagger);
  const std::vector<std::string> warnings =
      Log::instance().find(jov::wlog::kWarning, "malformed move label");
  ASSERT_EQ(warnings.size(), 1u);
  // The description gives a bare file name, but the warning must contain the full path, so the
  // user can tell which file is meant.
  EXPECT_NE(warnings[0].find(file.string()), std::string::npos) << warnings[0];
}

// Eight threads ask for a language and a fallback language while one keeps touching the
// description: every hand-out is complete, and the fallback's data is shared.
TEST_F(LanguageModules, ThreadsAskWhileTheFileChanges) {
  auto made = engine();
  constexpr int kThreads = 8;
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::thread toucher([&] {
    // The steps grow from 1 to 20 seconds and add up, so the file time rises by at most 210
    // seconds and never goes back. The loop ends early once the workers are finished.
    for (int i = 1; i <= 20 && !done; ++i) {
      touch_later(data() / "mylang.language", i);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  // The slots exist before any thread starts and each thread writes only its own, so no lock is
  // needed. They are read after the joins.
  std::vector<std::shared_ptr<LanguageModuleData>> generic_data(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        auto mine = made->get_language_module("mylang");
        auto polish = made->get_language_module("polish");
        // Only completeness is checked for this language, since a reload may give different data
        // from one round to the next.
        if (!mine->data || mine->data->lookup_descriptors.size() != 1u) ++failures;
        if (!polish->data) ++failures;
        generic_data[t] = polish->data;
      }
    });
  }
  // The workers are joined before the flag is set, so the file may keep changing while they ask.
  // Setting the flag then lets the toucher stop before its own join.
  for (std::thread& thread : threads) thread.join();
  done = true;
  toucher.join();
  EXPECT_EQ(failures.load(), 0);
  // The generic description is never touched, so there is no reason to reload it and every thread
  // must end with the same data object.
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(generic_data[t], generic_data[0]);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
