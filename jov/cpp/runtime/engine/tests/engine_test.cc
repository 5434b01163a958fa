// The engine: folders and options, information texts, the transducer and language
// identification caches, the language listing, plugin folder and locks.
#include "runtime/engine/engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core-tlex/network_ops.h"
#include "core-tlex/tests/lookup_lexicon.h"
#include "core-tlex/word_lookup.h"
#include "runtime/engine/domain/facade.h"
#include "runtime/engine/domain/store.h"
#include "runtime/engine/language_listing.h"
#include "runtime/engine/plugin_collection.h"
#include "runtime/language/core/language_module.h"
#include "util/exception.h"
#include "util/file.h"
#include "util/logger.h"
#include "util/options.h"
#include "runtime/engine/tests/temp_language.h"
#include "testing/test_files.h"
#include "testing/test_folder.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::Log;
using testing::message_of;
using test_support::write_file;

// A lexicon of the words, each read as itself with the output "+W".
void write_word_lexicon(const fs::path& file, const std::vector<std::string>& words) {
  std::vector<std::string> lines;
  // For "walk" the line is "walk:walk[+W]".
  for (const std::string& word : words) lines.push_back(word + ":" + word + "[+W]");
  fs::create_directories(file.parent_path());
  // ASSERT_TRUE leaves only this function and needs a void return type; a failed write is
  // reported, but the calling test goes on.
  ASSERT_TRUE(
      jov::tlex::ops::write(jov::tlex::testing::lexicon_from_lines(lines)->network(), file.string()));
}

void write_bare_lexicon(const fs::path& file) {
  // Works on a copy of the network and drops both symbol tables, which gives a file that can be
  // written as a network but that the engine must refuse.
  jov::tlex::ops::Network bare(jov::tlex::testing::lexicon_from_lines({"x:x"})->network());
  bare.SetInputSymbols(nullptr);
  bare.SetOutputSymbols(nullptr);
  ASSERT_TRUE(jov::tlex::ops::write(bare, file.string()));
}

// True if the lookup gives at least one reading; the tests use it to tell which version of a
// lexicon they hold.
bool knows(const std::shared_ptr<jov::tlex::TLex>& network, const std::string& word) {
  jov::tlex::WordLookup lookup(network, nullptr);
  return !lookup.up(word).empty();
}

// Moves the stamp relative to its present value, so the result does not depend on when the test
// runs.
void set_mtime(const fs::path& file, std::chrono::seconds shift) {
  fs::last_write_time(file, fs::last_write_time(file) + shift);
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::fresh_test_folder("engine");
    fs::create_directories(root_ / "durpak");
    fs::create_directories(root_ / "data");
    // The log is one object shared by the tests, so lines from earlier engines would otherwise be
    // found by the searches below.
    Log::instance().clear();
  }

  fs::path durpak() const { return root_ / "durpak"; }
  fs::path data() const { return root_ / "data"; }

  // `durpak_list` is the colon-separated list of data folders. The root path is the test's own
  // folder; a test that needs another one adds the option again on the returned set.
  std::shared_ptr<jov::Options> options(const std::string& durpak_list) const {
    auto set = std::make_shared<jov::Options>();
    set->add("root_path", root_.string());
    set->add("durpak", durpak_list);
    return set;
  }
  std::shared_ptr<Engine> engine(const std::string& durpak_list) const {
    return std::make_shared<Engine>(options(durpak_list));
  }
  std::shared_ptr<Engine> engine() const {
    return engine(durpak().string() + ":" + data().string());
  }

  fs::path root_;
};

TEST_F(EngineTest, DataFoldersAndTheirNorvikSubFolder) {
  auto made = engine();
  // The norvik sub-folder is appended after all the given folders, not next to its parent, and it
  // is listed although it does not exist on disk.
  const std::vector<std::string> expected = {durpak().string(), data().string(),
                                             (durpak() / "norvik").string()};
  EXPECT_EQ(made->data_paths, expected);
  EXPECT_EQ(made->root_path, root_.string());
  EXPECT_EQ(Log::instance().find(jov::wlog::kInfo, "DURPAK_PATH:["),
            std::vector<std::string>({"DURPAK_PATH:[" + expected[0] + "]",
                                      "DURPAK_PATH:[" + expected[1] + "]",
                                      "DURPAK_PATH:[" + expected[2] + "]"}));
  // The option reads back with the appended folder in it, not as the caller passed it.
  EXPECT_EQ(made->property("durpak"), expected[0] + ":" + expected[1] + ":" + expected[2]);
  EXPECT_EQ(made->property("root_path"), root_.string());

  // The given entries are made canonical.
  auto relative = engine((root_ / "data" / ".." / "durpak").string());
  EXPECT_EQ(relative->data_paths,
            std::vector<std::string>({durpak().string(), (durpak() / "norvik").string()}));
  // An empty list gives no folders at all, so nothing is appended either.
  EXPECT_TRUE(engine("")->data_paths.empty());
}

TEST_F(EngineTest, ConstructionFailures) {
  const std::string missing = (root_ / "missing").string();
  EXPECT_EQ(message_of([&] { engine(durpak().string() + ":" + missing); }),
            "durpak data path is not valid [" + missing + "]");
  // A trailing colon makes a last entry that is empty, and that entry is refused, while a wholly
  // empty option is accepted.
  EXPECT_EQ(message_of([&] { engine(durpak().string() + ":"); }),
            "durpak data path is not valid []");
  auto no_root = options(durpak().string());
  // The second add replaces the root path that options() has set.
  no_root->add("root_path", missing);
  EXPECT_EQ(message_of([&] { Engine made(no_root); }),
            "qel root path option is not valid path [" + missing + "]");
  auto bad_purge = options(durpak().string());
  // The text is parsed while the engine is constructed, so malformed JSON comes out of the
  // constructor as the library's own parse error.
  bad_purge->add("resource_manager_config", "{not json");
  EXPECT_THROW({ Engine made(bad_purge); }, json::parse_error);
}

TEST_F(EngineTest, PropertyOfAbsentOrEmptyOption) {
  auto set = options(durpak().string());
  set->add("empty", "");
  set->add("given", "value");
  Engine made(set);
  EXPECT_EQ(made.property("given"), "value");
  EXPECT_EQ(message_of([&] { made.property("x"); }), "Unkown attribute. [x] ");
  // An option set to an empty string is reported exactly like one that was never given.
  EXPECT_EQ(message_of([&] { made.property("empty"); }), "Unkown attribute. [empty] ");
}

TEST_F(EngineTest, Info) {
  auto made = engine(durpak().string());
  // The expected text is built with the JSON library as well, which sorts the keys and escapes the
  // paths in the same way.
  const std::string options_text = json{{"durpak", durpak().string() + ":" +
                                                       (durpak() / "norvik").string()},
                                        {"root_path", root_.string()}}
                                       .dump();
  EXPECT_EQ(made->info(), R"({"domains":[],"languages":[],"options":)" + options_text +
                              R"(,"sdk_version":"3.1.0","type":"release"})");

  // The entries are put into the caches by hand, so no language or domain has to be loaded. The
  // language reports the 42 set here, and the new domain reports -1.
  auto data = std::make_shared<LanguageModuleData>("/x/english.language");
  data->last_access = 42;
  made->language_cache["/x/english.language"] = data;
  made->domain_store->domains["news"] = std::make_shared<DomainFacade>("news");
  EXPECT_EQ(made->info(),
            R"({"domains":[{"last_access":-1,"name":"news"}],)"
            R"("languages":[{"last_access":42,"name":"/x/english.language"}],"options":)" +
                options_text + R"(,"sdk_version":"3.1.0","type":"release"})");
}

TEST(RelativeToPaths, Table) {
  struct Case {
    const char* file;
    std::vector<fs::path> paths;
    const char* expected;
  };
  // A file that cannot be shortened comes back whole. Otherwise the folder and the extension are
  // cut and sub-folders stay: /d/sub/x.language on /d gives "sub/x".
  const Case cases[] = {
      {"/d/x.language", {"/d"}, "x"},
      {"/d/sub/x.language", {"/d"}, "sub/x"},
      {"/d/.language", {"/d"}, "/d/.language"},   // nothing left of the name
      {"/e/x.language", {"/d"}, "/e/x.language"},  // on no path
      {"/d/x.morph", {"/d"}, "/d/x.morph"},        // not a description
      {"/e/x.language", {"/d", "/e"}, "x"},
      {"/d/x.language", {}, "/d/x.language"},
      {"/dx/y.language", {"/d"}, "/dx/y.language"},  // a folder name's start only
      {"/e/x.language", {"", "/e"}, "x"},            // an empty folder holds nothing
  };
  for (const Case& c : cases) EXPECT_EQ(relative_to_paths(c.file, c.paths), c.expected) << c.file;
}

TEST(NormalizePaths, CanonicalOrError) {
  // The test folder is made canonical first, since its configured path may contain links that the
  // result would not.
  const fs::path folder = fs::canonical(NORVIK_TEST_TMP_DIR);
  // The extra "." and the trailing separator are what the call has to remove; it rewrites the
  // strings in place.
  std::vector<std::string> paths = {(folder / "." / "").string()};
  normalize_paths(paths);
  EXPECT_EQ(paths, std::vector<std::string>({folder.string()}));
  std::vector<std::string> missing = {(folder / "no-such-folder").string()};
  EXPECT_THROW(normalize_paths(missing), fs::filesystem_error);
}

TEST(FallbackLanguage, Names) {
  // The size is fixed here, so adding or removing a name means changing this number too. Names are
  // matched by exact spelling.
  EXPECT_EQ(fallback_language.size(), 45u);
  EXPECT_EQ(fallback_language.count("slovac"), 1u);
  EXPECT_EQ(fallback_language.count("polish"), 1u);
  EXPECT_EQ(fallback_language.count("english"), 0u);
  EXPECT_EQ(fallback_language.count("generic"), 0u);
}

TEST_F(EngineTest, RegexOnePerPattern) {
  auto made = engine();
  const jov::Regex first = made->get_regex("a+b");
  // Equality stands for sharing one compiled object: the same text gives the same object, while
  // text that differs only in case gives another.
  EXPECT_TRUE(first == made->get_regex("a+b"));
  EXPECT_FALSE(first == made->get_regex("A+B"));
  EXPECT_TRUE(first.regex_match("aab"));
  EXPECT_FALSE(first.regex_match("AAB"));  // case-sensitive
  EXPECT_ANY_THROW(made->get_regex("(unbalanced"));
  // More patterns than the process-wide cache keeps: the first is still the same object.
  for (int i = 0; i < 5000; ++i) made->get_regex("p" + std::to_string(i));
  EXPECT_TRUE(first == made->get_regex("a+b"));
}

TEST_F(EngineTest, TransducerCache) {
  auto made = engine();
  const fs::path file = data() / "words.fst";
  write_word_lexicon(file, {"walk"});
  // get_tlex is called with the engine's mutex already held. A std::mutex must not be locked twice
  // by one thread, so calls that lock it themselves have no place below this line.
  std::lock_guard<std::mutex> lock(*made->get_mutex());

  auto first = made->get_tlex(file.string());
  EXPECT_TRUE(knows(first, "walk"));
  // The cached network carries the stamp of its file, which later requests compare with the file
  // on disk.
  EXPECT_EQ(first->write_time_stamp, jov::file::modification_seconds(file));
  EXPECT_EQ(made->get_tlex(file.string()), first);  // shared
  // Two requests leave one load line, so the second one was answered from the cache.
  EXPECT_EQ(Log::instance().find(jov::wlog::kTrace, "[tlex] load"),
            std::vector<std::string>({"[tlex] load" + file.string()}));

  // Rewritten but stamped older: kept. Stamped newer: read again; the old copy still works.
  write_word_lexicon(file, {"run"});
  // The content has changed, but a stamp one hour in the past is older than the cached one, so the
  // cached network stays.
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(made->get_tlex(file.string()), first);
  // One hour back plus two hours forward puts the stamp an hour ahead of now, newer than the
  // cached one, and this forces the reload.
  set_mtime(file, std::chrono::hours(2));
  auto second = made->get_tlex(file.string());
  EXPECT_NE(second, first);
  EXPECT_TRUE(knows(second, "run"));
  // The shared pointer keeps the replaced network alive, so callers still holding it are not
  // disturbed by the reload.
  EXPECT_TRUE(knows(first, "walk"));
  EXPECT_EQ(second->source_file, file.string()) << "named by the errors of a damaged network";

  // A deleted file keeps its cached transducer.
  fs::remove(file);
  EXPECT_EQ(made->get_tlex(file.string()), second);
  // The reload replaced the entry under the same name instead of adding a second one.
  EXPECT_EQ(made->tlex_cache.size(), 1u);
}

TEST_F(EngineTest, TransducerCacheErrorsCacheNothing) {
  auto made = engine();
  std::lock_guard<std::mutex> lock(*made->get_mutex());
  const fs::path missing = data() / "missing.fst";
  EXPECT_EQ(message_of([&] { made->get_tlex(missing.string()); }),
            "morph file not found :(get_tlex)[" + missing.string() + "]");
  // A folder is treated like a missing file, with the same message.
  EXPECT_EQ(message_of([&] { made->get_tlex(data().string()); }),
            "morph file not found :(get_tlex)[" + data().string() + "]");

  // A network without symbol tables is refused with the same message as a file that is no network
  // at all.
  const fs::path bare = data() / "bare.fst";
  write_bare_lexicon(bare);
  EXPECT_EQ(message_of([&] { made->get_tlex(bare.string()); }),
            "Invalid/Corrupt morph file:(get_fst)[" + bare.string() + "]");

  const fs::path garbage = data() / "garbage.fst";
  write_file(garbage, "not a transducer at all");
  EXPECT_EQ(message_of([&] { made->get_tlex(garbage.string()); }),
            "Invalid/Corrupt morph file:(get_fst)[" + garbage.string() + "]");
  // None of the four failures left an entry behind, which is why the mended file can load below.
  EXPECT_TRUE(made->tlex_cache.empty());

  // Mended on disk, the same name loads on the next request.
  write_word_lexicon(garbage, {"walk"});
  EXPECT_TRUE(knows(made->get_tlex(garbage.string()), "walk"));
}

TEST_F(EngineTest, LanguageIdentificationData) {
  Log::instance().clear();
  auto made = engine();
  // The exception names only the file; the folders that were searched go to the log, each followed
  // by a colon, which explains the colon before the closing bracket.
  EXPECT_EQ(message_of([&] { made->get_language_identifier_data(); }),
            "Could not load language identification data. [lid.fst]");
  EXPECT_EQ(Log::instance().find(jov::wlog::kDebug, "Could not load").back(),
            "Could not load language identification data. [lid.fst] in [" + durpak().string() +
                ":" + data().string() + ":" + (durpak() / "norvik").string() + ":]");

  // Retried after a failure; candidates without symbol tables are skipped; the root copy
  // (<root>/durpak/lid.fst, here also the first data folder) comes first.
  write_bare_lexicon(durpak() / "lid.fst");
  write_word_lexicon(data() / "lid.fst", {"data"});
  auto loaded = made->get_language_identifier_data();
  EXPECT_TRUE(knows(loaded, "data"));

  // Kept for the engine's lifetime.
  write_word_lexicon(durpak() / "lid.fst", {"root"});
  EXPECT_EQ(made->get_language_identifier_data(), loaded);
  EXPECT_TRUE(knows(engine()->get_language_identifier_data(), "root"));
}

TEST_F(EngineTest, LanguageIdentificationWithoutDataFolders) {
  // With no data folders and no copy under the root there is nothing to try, and the logged list
  // is empty.
  auto made = engine("");
  Log::instance().clear();
  EXPECT_ANY_THROW(made->get_language_identifier_data());
  EXPECT_EQ(Log::instance().find(jov::wlog::kDebug, "Could not load"),
            std::vector<std::string>(
                {"Could not load language identification data. [lid.fst] in []"}));
}

TEST_F(EngineTest, LanguageListing) {
  // The part before the first "@" is the language and the next part the version; without "@" the
  // version is "none". In "dutch@1@x" the version is 1 and the rest is dropped.
  write_file(data() / "english.language", R"({"tokenizer":"t","tokenizer_locale":"en",)"
                                          R"("morph_chain":[]})");
  write_file(data() / "german@2.language", R"({"tokenizer_locale":"de"})");
  write_file(data() / "dutch@1@x.language", R"({"other":1})");
  write_file(data() / "broken.language", "{not json");
  write_file(data() / "french.lang", "{}");
  write_file(data() / "sub" / "spanish.language", "{}");
  write_file(data() / "english@2.language", "{}");  // english is taken once only
  const json answer = json::parse(engine(data().string())->languages());
  // Four languages remain: english, german, dutch and broken. The .lang file has the wrong
  // extension, and the sub-folder is not entered.
  EXPECT_EQ(answer.size(), 4u) << answer;
  ASSERT_EQ(answer["english"].size(), 1u);
  const json& english = answer["english"].begin().value();
  // Folder iteration has no defined order, so either english file may be met first. Both outcomes
  // are accepted: the full file under "none", or the empty one under "2" with a null record.
  if (answer["english"].contains("none")) {
    EXPECT_EQ(english, json::parse(R"({"support":["tokenizer","morphology"]})"));
  } else {
    EXPECT_TRUE(english.is_null());
  }
  // The locale is reported only when no tokenizer is given; the english file has both and lists
  // just "tokenizer".
  EXPECT_EQ(answer["german"], json::parse(R"({"2":{"support":["tokenizer_locale"]}})"));
  // A file with none of the known members gives a null record instead of an empty object.
  EXPECT_EQ(answer["dutch"], json::parse(R"({"1":null})"));
  EXPECT_EQ(answer["broken"], json::parse(R"({"none":{"error":"Invalid json language file."}})"));

  // Earlier data folders win whatever the version.
  write_file(durpak() / "german.language", "{}");
  const json both = json::parse(engine()->languages());
  EXPECT_EQ(both["german"], json::parse(R"({"none":null})"));

  // The sub-folder is listed once it is a data folder itself.
  EXPECT_EQ(engine(durpak().string() + ":" + data().string() + "/sub")->languages(),
            R"({"german":{"none":null},"spanish":{"none":null}})");
}

TEST_F(EngineTest, LanguageListingFolders) {
  // The appended durpak/norvik does not exist: skipped.
  EXPECT_EQ(engine(durpak().string())->languages(), "{}");
  write_file(durpak() / "norvik" / "x.language", "{}");
  EXPECT_EQ(engine(durpak().string())->languages(), R"({"x":{"none":null}})");

  // A data entry that cannot be listed still fails.
  write_file(data() / "plain-file", "");
  // A plain file passes as a data path when the engine is built, because it exists; only listing
  // it fails.
  auto made = engine((data() / "plain-file").string());
  EXPECT_THROW(made->languages(), fs::filesystem_error);
  // The mutex was released on the way out.
  EXPECT_NO_THROW(made->info());
}

TEST(LanguageListing, ScanRecursesWhenAsked) {
  const fs::path folder = fs::path(NORVIK_TEST_TMP_DIR) / "scan";
  fs::remove_all(folder);
  write_file(folder / "a.language", "{}");
  write_file(folder / "deep" / "b.language", "{}");
  write_file(folder / "deep" / "b.txt", "{}");
  json flat = json::object();
  // The return value counts matching files, and without recursion only a.language is seen.
  EXPECT_EQ(scan_language_folder(folder.string(), ".language", flat, false), 1);
  EXPECT_EQ(flat, json::parse(R"({"a":{"none":null}})"));
  json all = json::object();
  // An empty extension matches every file. Three files are counted, but b.language and b.txt both
  // yield the name "b", so the object has two members.
  EXPECT_EQ(scan_language_folder(folder.string(), "", all, true), 3);
  EXPECT_EQ(all.size(), 2u);

  json record;
  // A missing file leaves the record untouched and raises no error.
  add_support_level(record, (folder / "missing.language").string());
  EXPECT_TRUE(record.is_null());
}

TEST_F(EngineTest, LanguageFileStaleness) {
  auto made = engine();
  const fs::path file = data() / "english.language";
  write_file(file, "{}");
  auto data_entry = std::make_shared<LanguageModuleData>(file.string());
  data_entry->name = file.string();
  // The entry gets the file's present stamp, so the first check finds nothing newer and keeps it.
  data_entry->last_write_time_stamp = jov::file::modification_seconds(file);
  made->language_cache[file.string()] = data_entry;

  // The mutex is held for the check and for the release; the suffix of release_language_no_lock
  // says the same about locking.
  std::lock_guard<std::mutex> lock(*made->get_mutex());
  made->check_language_file(file.string());
  EXPECT_EQ(made->language_cache.size(), 1u);
  // Ten seconds newer than the stored stamp is enough for the check to drop the entry, so the next
  // use has to load the file again.
  set_mtime(file, std::chrono::seconds(10));
  made->check_language_file(file.string());
  EXPECT_TRUE(made->language_cache.empty());
  EXPECT_EQ(Log::instance().find(jov::wlog::kDebug, "Newer version of"),
            std::vector<std::string>({"[Language]  Newer version of " + file.string()}));
  // The check has already removed the entry, so there is nothing left to release.
  EXPECT_FALSE(made->release_language_no_lock(file.string()));
}

TEST_F(EngineTest, DomainRelease) {
  auto made = engine();
  made->domain_store->domains["news"] = std::make_shared<DomainFacade>("news");
  // Releasing a name that is not loaded is no error; it returns false and leaves "news" in place.
  EXPECT_FALSE(made->release_domain("sports"));
  EXPECT_TRUE(made->release_domain("news"));
  EXPECT_EQ(Log::instance().find(jov::wlog::kDebug, "Purge domain"),
            std::vector<std::string>({"[Domain] Purge domainnews"}));
  made->domain_store->domains["a"] = std::make_shared<DomainFacade>("a");
  made->release_domains();
  EXPECT_TRUE(made->domain_store->domains.empty());
  EXPECT_TRUE(made->purge_domains("{}"));
}

TEST_F(EngineTest, Plugins) {
  // A value inherited from the environment would supply a plugin folder and hide the case without
  // one.
  unsetenv("NORVIK_PLUGIN_DIR");
  auto without_lib = engine();
  EXPECT_EQ(without_lib->plugin_folder, "");
  const std::string lib = (root_ / "lib").string();
  EXPECT_EQ(Log::instance().find(jov::wlog::kTrace, "[PLUGIN]:"),
            std::vector<std::string>({"[PLUGIN]:JOV root : [" + root_.string() + "]",
                                      "[PLUGIN]:cannot find plugin folder while loading: [" +
                                          lib + "]"}));
  EXPECT_NE(without_lib->get_plugins(), nullptr);
  // The raw and the shared accessor give the same collection.
  EXPECT_EQ(without_lib->get_plugins_ptr().get(), without_lib->get_plugins());
  EXPECT_EQ(without_lib->get_plugin("python"), nullptr);

  fs::create_directories(lib);
  EXPECT_EQ(engine()->plugin_folder, lib);

  // NORVIK_PLUGIN_DIR is taken, and the root's lib folder wins over it when it exists.
  setenv("NORVIK_PLUGIN_DIR", data().c_str(), 1);
  EXPECT_EQ(engine()->plugin_folder, lib);
  // The variable is still set, so removing the lib folder is enough to make it count.
  fs::remove(lib);
  EXPECT_EQ(engine()->plugin_folder, data().string());
  // The environment belongs to the whole process, so the variable must not reach the tests that
  // follow.
  unsetenv("NORVIK_PLUGIN_DIR");
}

// Each engine holds the services it was handed: its own plugin host unless given one, and the
// compile step of folder domains, which its loads and nothing else use.
TEST_F(EngineTest, ServicesAreTheEnginesOwn) {
  auto plain = engine();
  auto other = engine();
  ASSERT_NE(plain->plugin_host(), nullptr);
  EXPECT_NE(plain->plugin_host(), other->plugin_host());

  const std::shared_ptr<plugins::Host> host = plugins::make_plugin_host();
  // Declared before the engine that holds the callback, so it outlives the reference captured
  // below.
  std::vector<std::string> compiled;
  EngineServices services;
  services.plugin_host = host;
  // Stands in for the compile step: it records the folder it was asked to build and fails with a
  // nonzero result and a message, both of which the load below must turn into an exception.
  services.compile_domain = [&compiled](const std::string& options, std::string& message) {
    compiled.push_back(json::parse(options).at("domains").get<std::string>());
    message = "broken";
    return 1;
  };
  auto served = std::make_shared<Engine>(options(data().string()), services);
  EXPECT_EQ(served->plugin_host(), host.get());

  const fs::path rules = root_ / "rules";
  fs::create_directories(rules);
  std::string error;
  // Only jov::Exception is caught; another type escapes and fails the test.
  try {
    served->get_domains(rules.string(), false);
  } catch (const jov::Exception& e) {
    error = e.what();
  }
  // The error joins the folder name with the message the compile step wrote.
  EXPECT_EQ(error, "Cannot build domain:" + rules.string() + ":\nbroken");
  EXPECT_EQ(compiled, std::vector<std::string>{rules.string()});
  // Another engine's loads do not reach that compile step.
  try {
    plain->get_domains(rules.string(), false);
  } catch (const std::exception&) {
  }
  EXPECT_EQ(compiled.size(), 1u);
}

// An option set with built-in defaults that ignores additions: "has" sees only what the
// caller gave, "get" falls back to the defaults.
class DefaultedOptions : public jov::IOptions {
 public:
  explicit DefaultedOptions(std::map<std::string, std::string> defaults)
      : defaults_(std::move(defaults)) {}
  using jov::IOptions::get;
  std::string get(const char* key, std::string default_value) const override {
    auto found = defaults_.find(key);
    return found == defaults_.end() ? default_value : found->second;
  }
  std::string str() const override { return json(defaults_).dump(); }
  // Answers false even for keys that get() finds, so code that asks has() first sees no option
  // given.
  bool has(const char*) const override { return false; }

 private:
  std::map<std::string, std::string> defaults_;
};

TEST_F(EngineTest, NoPluginFolderFromTheWorkingFolder) {
  // The root path is present only as a default. Although lib could be derived from it, the engine
  // treats it as not given and leaves the plugin folder empty.
  auto set = std::make_shared<DefaultedOptions>(
      std::map<std::string, std::string>{{"root_path", root_.string()}});
  unsetenv("NORVIK_PLUGIN_DIR");
  EXPECT_EQ(Engine(set).plugin_folder, "");
  EXPECT_EQ(Log::instance().find(jov::wlog::kTrace, "[PLUGIN]:").back(),
            "[PLUGIN]:no root path: the plugin folder comes from NORVIK_PLUGIN_DIR only");
  setenv("NORVIK_PLUGIN_DIR", data().c_str(), 1);
  EXPECT_EQ(Engine(set).plugin_folder, data().string());
  unsetenv("NORVIK_PLUGIN_DIR");
}

#ifndef NDEBUG
// Built only when assertions are active, since the check that catches the second lock is an
// assertion. info() takes the mutex that `outer` already holds.
TEST_F(EngineTest, MutexTakenTwiceFailsAnAssertion) {
  // The "threadsafe" style runs the death test in a freshly started process instead of continuing
  // a fork of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto made = engine();
  EXPECT_DEATH(
      {
        EngineLock outer(*made);
        made->info();
      },
      "taken again");
}
#endif

// One engine serving eight threads: caches filled once, every thread seeing the same objects.
TEST_F(EngineTest, ThreadsShareOneEngine) {
  write_word_lexicon(data() / "words.fst", {"walk"});
  write_word_lexicon(data() / "lid.fst", {"hello"});
  write_file(data() / "english.language", R"({"morph_chain":[]})");
  auto made = engine();
  const std::string file = (data() / "words.fst").string();

  constexpr int kThreads = 8;
  // The vectors have their full size before the threads start and each thread writes only its own
  // slot, so these writes need no lock.
  std::vector<std::shared_ptr<jov::tlex::TLex>> lexicons(kThreads);
  std::vector<std::shared_ptr<jov::tlex::TLex>> lid(kThreads);
  std::vector<jov::Regex> regexes(kThreads);
  std::vector<std::string> listings(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        if (made->info().find("\"sdk_version\":\"3.1.0\"") == std::string::npos) ++failures;
        listings[t] = made->languages();
        regexes[t] = made->get_regex("w(a|i)lk");
        // All threads go through the same 20 patterns, so they compete to add the same cache
        // entries.
        made->get_regex("pattern " + std::to_string(round));
        {
          // Only get_tlex needs the lock from its caller. The block ends right after it, so the
          // mutex is free again for calls such as info(), which take it themselves.
          EngineLock lock(*made);
          lexicons[t] = made->get_tlex(file);
        }
        lid[t] = made->get_language_identifier_data();
        // The lookups run outside the lock, with several threads reading one shared network at
        // once.
        if (!knows(lexicons[t], "walk") || !regexes[t].regex_match("walk")) ++failures;
      }
    });
  }
  // The slots are read only after every thread has been joined, which makes their last writes
  // visible here.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 1; t < kThreads; ++t) {
    // Comparing the pointers with slot 0 shows that the threads got one shared object and not
    // equal copies.
    EXPECT_EQ(lexicons[t], lexicons[0]);
    EXPECT_EQ(lid[t], lid[0]);
    EXPECT_TRUE(regexes[t] == regexes[0]);
    EXPECT_EQ(listings[t], listings[0]);
  }
  // The file has only a morph_chain member, even an empty one, and that alone is listed as
  // "morphology".
  EXPECT_EQ(listings[0], R"({"english":{"none":{"support":["morphology"]}}})");
  EXPECT_TRUE(knows(lid[0], "hello"));
}

}  // namespace
}  // namespace norvik
}  // namespace jov
