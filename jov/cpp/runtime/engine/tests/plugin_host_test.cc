// The plugin host: choosing and loading plugin files, calls by uri with their records and texts,
// the broadcasts, the document triggers and the refused paths. Loads copies of the native test
// plugin from temporary plugin folders.
#include "runtime/engine/plugin_collection.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qel/exception.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/plugin_calls.h"
#include "runtime/document/tests/fake_engine.h"
#include "runtime/engine/engine.h"
#include "runtime/engine/tests/plugin/test_plugin.h"
#include "util/logger.h"
#include "util/options.h"
#include "testing/exception_message.h"
#include "testing/test_folder.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
using testing::TestPlugin;

// What the host logs with its prefix, from any thread.
class PluginLog {
 public:
  // The logger is added inside the static's initializer, so it is registered once per process, on
  // the first call. The object is created with new and never deleted, which keeps the pointer
  // captured by the callback valid for messages logged as late as process exit.
  static PluginLog& instance() {
    static PluginLog* log = [] {
      auto* made = new PluginLog;
      // Registered at kTrace because the tests look for trace lines ("found !! plugin") as well as
      // debug and error ones.
      jov::wlog::add_logger({jov::wlog::kRuntimeComponent, jov::wlog::kTrace,
                             [made](unsigned short level, const char* text) {
                               std::lock_guard<std::mutex> lock(made->mutex_);
                               made->lines_.push_back({level, text});
                             }});
      return made;
    }();
    return *log;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  // Matches the level exactly and the text by substring. It returns copies, so a test can count
  // the hits after the lock is released while other threads go on logging.
  std::vector<std::string> find(unsigned short level, const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const auto& [line_level, text] : lines_) {
      if (line_level == level && text.find(part) != std::string::npos) found.push_back(text);
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<unsigned short, std::string>> lines_;
};

// Counts the libraries the collection opens.
class CountingLoader : public plugins::LibraryLoader {
 public:
  std::shared_ptr<plugins::API> open(const std::string& file) const override {
    // Counted before delegating, so an open that fails or throws is counted too. The counter is
    // mutable because open is const in the interface.
    ++opened;
    return plugins::dynamic_library_loader()->open(file);
  }
  mutable int opened = 0;
};

class PluginHostTest : public ::testing::Test {
 protected:
  // The environment variable outranks the lib folder, so a value inherited from the shell would
  // redirect every test. The log is shared by the whole process and is emptied here so that the
  // counts each test expects start from zero.
  void SetUp() override {
    unsetenv("NORVIK_PLUGIN_DIR");
    root_ = test_support::fresh_test_folder("plugin_host");
    fs::create_directories(root_ / "lib");
    PluginLog::instance().clear();
  }
  void TearDown() override { unsetenv("NORVIK_PLUGIN_DIR"); }

  fs::path lib() const { return root_ / "lib"; }

  // A copy of the test plugin under `name` in folder (the lib folder by default).
  void install(const std::string& name, const fs::path& folder = {}) const {
    // An empty path stands for the lib folder. The copy's file name decides the plugin's name, so
    // one library can play "test", "env" or the python plugin.
    const fs::path where = folder.empty() ? lib() : folder;
    fs::create_directories(where);
    fs::copy_file(NORVIK_TEST_PLUGIN_FILE, where / name, fs::copy_options::overwrite_existing);
  }

  // Makes a fresh engine whose "durpak" folder is lib, where the plugins are searched. The
  // test_plugin option is added only when given, because the plugin's load_modules reads it to
  // choose its answer; without it the load succeeds.
  std::shared_ptr<Engine> engine(const std::string& test_plugin_option = "") const {
    auto set = std::make_shared<jov::Options>();
    set->add("root_path", root_.string());
    set->add("durpak", (root_ / "lib").string());
    if (!test_plugin_option.empty()) set->add("test_plugin", test_plugin_option);
    return std::make_shared<Engine>(set);
  }

  // An unchecked cast, valid only for plugins loaded from copies of the test library. The
  // reference does not own the plugin, so the engine or another shared_ptr must keep it alive
  // while it is used.
  static TestPlugin& as_test(const std::shared_ptr<plugins::API>& plugin) {
    return static_cast<TestPlugin&>(*plugin);
  }

  fs::path root_;
};

using test_support::message_of;

// Only names and file kinds matter here, so empty files are enough. "foo" takes foo.so although
// foo_plugin-1.so is there too, and "baz" is found through its "_plugin-2" suffix. "bar" finds
// nothing: bar_plugin.so is a folder and bar_plugin.so.1 does not end in ".so". "python" maps to
// the _norvik_plugin file with its platform tag.
TEST_F(PluginHostTest, FileChoice) {
  const fs::path folder = root_ / "choice";
  fs::create_directories(folder / "bar_plugin.so");  // a folder, not a file
  for (const char* name : {"foo.so", "foo_plugin-1.so", "bar_plugin.so.1", "baz_plugin-2.so",
                           "_norvik_plugin.cpython-313-x86_64-linux-gnu.so"}) {
    std::ofstream(folder / name) << "";
  }
  struct Case {
    const char* type;
    std::string expected;
  } cases[] = {
      {"foo", (folder / "foo.so").string()},
      {"bar", ""},
      {"baz", (folder / "baz_plugin-2.so").string()},
      {"python", (folder / "_norvik_plugin.cpython-313-x86_64-linux-gnu.so").string()},
      {"none", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(generate_plugin_filename(folder.string(), c.type), c.expected) << c.type;
  }
}

TEST_F(PluginHostTest, LoadsOnceAndRegistersUnderTheBaseName) {
  install("test.so");
  auto made = engine();
  auto loader = std::make_shared<CountingLoader>();
  // The loader has to be replaced before the first get_plugin, or the library would be opened
  // without being counted.
  made->get_plugins()->loader = loader;
  std::shared_ptr<plugins::API> plugin = made->get_plugin("test");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(made->get_plugin("test"), plugin);
  EXPECT_EQ(loader->opened, 1);
  // Two lookups leave a single "load_modules" line, so the second one was answered from the
  // collection.
  EXPECT_EQ(as_test(plugin).lines(), std::vector<std::string>{"load_modules"});
  EXPECT_EQ(PluginLog::instance().find(jov::wlog::kTrace, "found !! plugin :test").size(), 1u);
}

// One file gives two entries, the file's base name "_norvik_plugin" and the alias "python", both
// holding the same object. That is why a broadcast to every name reaches the plugin twice.
TEST_F(PluginHostTest, PythonStandInIsRegisteredUnderBothNames) {
  install("_norvik_plugin.test.so");
  auto made = engine();
  std::shared_ptr<plugins::API> plugin = made->get_plugin("python");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(made->get_plugins()->count("_norvik_plugin"), 1u);
  EXPECT_EQ(made->get_plugins()->at("python"), plugin);

  // release_document skips the alias; set_document_property reaches both names.
  plugins::release_document(made.get());
  plugins::set_document_property(made.get(), "k", "v");
  EXPECT_EQ(as_test(plugin).lines(),
            (std::vector<std::string>{"load_modules", "release_document", "property k=v",
                                      "property k=v"}));
  // An error the plugin reports for a property comes out of the broadcast as an exception with the
  // plugin's own text.
  EXPECT_EQ(message_of([&] { plugins::set_document_property(made.get(), "fail", "x"); }),
            "property refused");
}

// The variable replaces the lib folder rather than adding to it: with a missing folder set, a
// plugin that is present in lib is still not found. The result is null and one trace line, not an
// exception.
TEST_F(PluginHostTest, PluginFolderFromTheEnvironment) {
  const fs::path elsewhere = root_ / "elsewhere";
  install("env.so", elsewhere);
  setenv("NORVIK_PLUGIN_DIR", elsewhere.c_str(), 1);
  EXPECT_NE(engine()->get_plugin("env"), nullptr);

  const std::string missing = (root_ / "missing").string();
  setenv("NORVIK_PLUGIN_DIR", missing.c_str(), 1);
  install("env.so");  // in lib: still not searched
  EXPECT_EQ(engine()->get_plugin("env"), nullptr);
  EXPECT_EQ(PluginLog::instance().find(jov::wlog::kTrace, "cannot find plugin folder: " + missing)
                .size(),
            1u);
}

TEST_F(PluginHostTest, LoadModulesAnswers) {
  install("test.so");
  {
    // A plugin that answers false gives null without an exception. Both lookups open the library
    // again and each logs its own debug line, hence the two counts of 2.
    auto made = engine("false");
    auto loader = std::make_shared<CountingLoader>();
    made->get_plugins()->loader = loader;
    EXPECT_EQ(made->get_plugin("test"), nullptr);
    EXPECT_EQ(made->get_plugin("test"), nullptr);
    EXPECT_EQ(loader->opened, 2);  // nothing remembered about a failed load
    EXPECT_EQ(PluginLog::instance().find(jov::wlog::kDebug, "cannot load plugin: ").size(), 2u);
  }
  const std::string file = (lib() / "test.so").string();
  // An error the plugin reports is both thrown to the caller with its bare text and logged with
  // the file in front.
  EXPECT_EQ(message_of([&] { engine("error")->get_plugin("test"); }), "bad options");
  EXPECT_EQ(PluginLog::instance().find(jov::wlog::kError, "Could not load " + file + ":bad options")
                .size(),
            1u);
  // An exception thrown inside load_modules is wrapped with the plugin's name and the file, where
  // a call would name the uri instead.
  EXPECT_EQ(message_of([&] { engine("throw")->get_plugin("test"); }),
            "plugin test threw on '" + file + "': load thrown");

  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // load tries to read it.
  std::ofstream(lib() / "broken.so") << "not a library";
  const std::string broken = message_of([&] { engine()->get_plugin("broken"); });
  // The rest of the message comes from the system's dynamic loader and varies, so only the file
  // name is checked, and the log line only up to its last fixed colon.
  EXPECT_NE(broken.find("broken.so"), std::string::npos) << broken;
  EXPECT_EQ(PluginLog::instance()
                .find(jov::wlog::kError, "[PLUGIN]:Could not load " + (lib() / "broken.so").string() + ":")
                .size(),
            1u);
}

TEST_F(PluginHostTest, CallsTextsAndRecords) {
  install("test.so");
  auto made = engine();
  const EngineInterface* e = made.get();
  const std::string a = "a";
  const std::string b = "b";
  // The arguments hold the raw pointers, so the strings are named variables that outlive the calls
  // below.
  const plugins::Arguments two{plugins::DataObject(plugins::do_char_ptr, a.c_str()),
                               plugins::DataObject(plugins::do_char_ptr, b.c_str())};
  // The leading "::" is optional, as the next call shows. In the third uri the extra colon is
  // dropped: the record further down still names the module "m".
  EXPECT_EQ(plugins::call(e, "::test::m::echo", two), "a,b");
  EXPECT_EQ(plugins::call(e, "test::m::answer_x"), "x");
  EXPECT_EQ(plugins::call(e, "::test:::m::null"), "");
  EXPECT_EQ(plugins::trigger(e, "::test::m::type7", {}), "seven");
  EXPECT_EQ(message_of([&] { plugins::trigger(e, "::test::m::fail", {}); }), "plugin failed");
  // Written out instead of using message_of because the exception's type matters here as well as
  // its text.
  try {
    plugins::call(e, "::test::m::fail");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "plugin failed");
  }
  // The plugin fills all 1024 characters and leaves no terminator, so the host has to stop at the
  // size of the array; reading on to a NUL would run past the record.
  EXPECT_EQ(message_of([&] { plugins::call(e, "::test::m::long"); }), std::string(1024, 'x'));
  EXPECT_EQ(message_of([&] { plugins::trigger(e, "::test::m::throw", {}); }),
            "plugin test threw on '::test::m::throw': thrown");

  std::vector<std::string> lines = as_test(made->get_plugin("test")).lines();
  // A trigger sends set_context before its call, all zeros here since no document is active, while
  // a plain call does not. Each text handed out is released once, even the "partial" one that came
  // with an error. A null text, the "long" error and a throw have nothing to release. A line
  // ending in a space had no arguments.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "load_modules", "call m echo a,b", "release a,b", "call m answer_x ",
                       "release x", "call m null ", "set_context 0 0 0 0", "trigger m type7 ",
                       "release seven", "set_context 0 0 0 0", "trigger m fail ",
                       "release partial", "call m fail ", "release partial", "call m long ",
                       "set_context 0 0 0 0", "trigger m throw "}));
}

// Two parts, four parts and an empty uri all yield an empty text instead of an exception. They are
// turned down before any lookup, so the collection stays empty although test.so is installed.
TEST_F(PluginHostTest, UriFormsAndMissingPlugins) {
  install("test.so");
  auto made = engine();
  for (const char* uri : {"::test::m", "::test::m::f::g", ""}) {
    EXPECT_EQ(plugins::call(made.get(), uri), "") << uri;
    EXPECT_EQ(plugins::trigger(made.get(), uri, {}), "") << uri;
  }
  EXPECT_TRUE(made->get_plugins()->empty());  // nothing asked for
  // Two lines, one from call and one from trigger. The closing quote in the pattern keeps the
  // longer uri "::test::m::f::g" from being counted as well.
  EXPECT_EQ(PluginLog::instance()
                .find(jov::wlog::kError,
                      "[PLUGIN]:Uri name does not match the plugin format call "
                      "::(.+)::(.+)::(.+) '::test::m'")
                .size(),
            2u);
  EXPECT_EQ(plugins::trigger(made.get(), "::nothing::m::f", {}), "");
  // Counted before the call below runs, so the one line belongs to the trigger.
  EXPECT_EQ(PluginLog::instance()
                .find(jov::wlog::kError,
                      "[PLUGIN]:Error cannot find plugin:nothing from annotation ::nothing::m::f")
                .size(),
            1u);
  EXPECT_EQ(plugins::call(made.get(), "::nothing::m::f"), "");
}

// A uri's plugin part never leads the loader out of the plugin folder.
TEST_F(PluginHostTest, TraversalRefused) {
  // Placed one level above lib so that "../outside" names a real file. Otherwise a refusal could
  // not be told from a file that does not exist.
  install("outside.so", root_);
  install("test.so");
  // The name "linked" is valid and the link sits inside lib, so only a check of the link's target
  // can refuse it. That check has its own message, expected once below.
  fs::create_symlink(root_ / "outside.so", lib() / "linked.so");
  auto made = engine();
  // "./test" is refused although it would lead to the installed test.so: the name itself has to be
  // valid, wherever the path ends up.
  for (const char* uri : {"::../outside::m::f", "::..::m::f", "::./test::m::f", "::/tmp/x::m::f",
                          "::linked::m::f"}) {
    EXPECT_EQ(plugins::trigger(made.get(), uri, {}), "") << uri;
  }
  // get_plugin is tried directly too, because it can be reached without the parsing of a uri.
  EXPECT_EQ(made->get_plugin(".."), nullptr);
  EXPECT_EQ(made->get_plugin("../outside"), nullptr);
  EXPECT_TRUE(made->get_plugins()->empty());
  EXPECT_EQ(PluginLog::instance().find(jov::wlog::kError, "'::../outside::m::f'").size(), 1u);
  EXPECT_EQ(PluginLog::instance().find(jov::wlog::kError, "lies outside the plugin folder").size(),
            1u);
}

// A document built for the engine, with its call options.
struct EngineDocument {
  // The two option sets are kept apart: allow_plugins is read from the analyzer's options, while
  // the document triggers and the id come from the call's.
  EngineDocument(const std::shared_ptr<Engine>& engine, const char* analyzer_options,
                 const char* call_options)
      : bb(testing::analyzer(engine, testing::module("english"), analyzer_options, {}),
           testing::options(call_options)) {
    bb.engine_ptr = engine;
  }
  Blackboard bb;
};

TEST_F(PluginHostTest, DocumentTriggers) {
  install("test.so");
  auto made = engine();
  {
    EngineDocument doc(made,  "{}",
                       R"({"open_document":"::test::m::answer_false","close_document":"::test::m::echo","id":"d1"})");
    EXPECT_FALSE(open_document(doc.bb));
    close_document(doc.bb);
    // The match context keeps pointing at the document after a trigger. It is reset when the
    // document ends, at the close of this block.
    EXPECT_EQ(plugins::get_match_context().document, &doc.bb);
  }
  EXPECT_EQ(plugins::get_match_context().document, nullptr);  // cleared with the document
  // The temporary shared_ptr ends with this statement; the reference stays valid because the
  // collection in `made` still holds the plugin.
  TestPlugin& plugin = as_test(made->get_plugin("test"));
  EXPECT_EQ(plugin.lines(),
            (std::vector<std::string>{"load_modules", "set_context 1 0 0 0",
                                      "open_document m answer_false d1", "release false",
                                      "set_context 1 0 0 0", "close_document m echo d1",
                                      "release d1", "release_document"}));

  // Only the exact text "false" stops the analysis. Another case, a trailing space, no text or a
  // missing plugin all let it go on.
  struct Case {
    const char* uri;
    bool analysed;
  } answers[] = {{"::test::m::answer_False", true},
                 {"::test::m::answer_false ", true},
                 {"::test::m::null", true},
                 {"::missing::m::f", true}};
  for (const Case& c : answers) {
    const std::string options = std::string(R"({"open_document":")") + c.uri + "\"}";
    EngineDocument doc(made, "{}", options.c_str());
    EXPECT_EQ(open_document(doc.bb), c.analysed) << c.uri;
  }
  // The null answer has no release line, so its open_document line is followed only by that
  // document's release_document and by the one of the last document, whose plugin is missing. That
  // puts it third from the end. "none" appears where a document has no id.
  EXPECT_EQ(plugin.lines()[plugin.lines().size() - 3], "open_document m null none");

  // The uri would answer false if it were called, so a true result shows that the plugin was not
  // asked. The unchanged record confirms that not even set_context was sent.
  EngineDocument blocked(made, R"({"allow_plugins":"false"})",
                         R"({"open_document":"::test::m::answer_false"})");
  const size_t before = plugin.lines().size();
  EXPECT_TRUE(open_document(blocked.bb));
  EXPECT_EQ(plugins::trigger(blocked.bb, "::test::m::echo", {}), "");
  EXPECT_EQ(plugin.lines().size(), before);
}

// Without the python plugin both calls do nothing and do not throw. The miss is not remembered:
// once the file is installed, init_plugins on the same engine loads it and sends the warmup call.
// Its empty but non-null text is still released, unlike a null one.
TEST_F(PluginHostTest, WarmUpWithoutPythonPlugin) {
  auto made = engine();
  warm_up_plugin(made.get());
  made->init_plugins();
  install("_norvik_plugin.test.so");
  made->init_plugins();
  EXPECT_EQ(as_test(made->get_plugin("python")).lines(),
            (std::vector<std::string>{"load_modules", "call norvik.plugin warmup ",
                                      "release "}));
}

TEST_F(PluginHostTest, MatchContextReachesThePluginPerThread) {
  install("test.so");
  auto made = engine();
  EngineDocument doc(made, "{}", "{}");
  // PluginHandler takes the uri from the name of the captured concept, so the carrier is named
  // after the function to call.
  Concept carrier(0, 1, "::test::m::echo", Attributes());
  runtime::Context context(&doc.bb, nullptr, &carrier, nullptr);
  EXPECT_EQ(plugins::PluginHandler()(context), "");
  const c_context seen = as_test(made->get_plugin("test")).last_context();
  EXPECT_EQ(seen.blackbrd, &doc.bb);
  EXPECT_EQ(seen.capture, &carrier);
  EXPECT_EQ(seen.rule, nullptr);
  EXPECT_EQ(plugins::get_match_context().capture, &carrier);
  // A new thread sees an empty context while this one still has its own set, so the context is
  // kept per thread.
  std::thread([] { EXPECT_EQ(plugins::get_match_context().document, nullptr); }).join();
  // The context still points at `doc` and `carrier`, which end with this test; without the reset,
  // later tests on this thread would see dangling pointers.
  plugins::set_match_context(runtime::Context());
}

// No plugin is loaded beforehand, so the four threads race for the first load.
TEST_F(PluginHostTest, ThreadsShareOneLoadedPlugin) {
  install("test.so");
  auto made = engine();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) EXPECT_EQ(plugins::trigger(made.get(), "::test::m::answer_y", {}), "y");
    });
  }
  for (std::thread& t : threads) t.join();
  // One load_modules line, then 4 threads times 20 triggers times 3 lines (set_context, trigger,
  // release): 241 in all. A second load or a lost line would change the sum.
  EXPECT_EQ(as_test(made->get_plugin("test")).lines().size(), 1u + 4 * 20 * 3);
}

// The python file is registered under two names, so delete_this arrives twice on the same object,
// after a single release_document.
TEST_F(PluginHostTest, CollectionEndSendsDeleteThisPerName) {
  install("_norvik_plugin.test.so");
  auto made = engine();
  std::shared_ptr<plugins::API> plugin = made->get_plugin("python");
  ASSERT_NE(plugin, nullptr);
  made.reset();  // the reference held here keeps the library loaded
  const std::vector<std::string> lines = as_test(plugin).lines();
  EXPECT_EQ(lines, (std::vector<std::string>{"load_modules", "release_document", "delete_this",
                                             "delete_this"}));
}

TEST(PluginInterface, RecordsAndLayouts) {
  EXPECT_EQ(sizeof(c_context), 4 * sizeof(void*));
  const char* text = "x";
  plugins::DataObject argument(plugins::do_char_ptr, text);
  // On 64-bit platforms the record is a 4-byte type, 4 bytes of padding and an 8-byte pointer, 16
  // in all. The bytes are copied out with memcpy to check the offsets a separately built plugin
  // relies on.
  if (sizeof(void*) == 8) {
    EXPECT_EQ(sizeof argument, 16u);
    uint32_t type = 0;
    const void* data = nullptr;
    std::memcpy(&type, &argument, 4);
    std::memcpy(&data, reinterpret_cast<const char*>(&argument) + 8, 8);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(data, text);
  }
  // A 4-byte error type followed by the 1024 characters of text, with no padding.
  EXPECT_EQ(sizeof(jov_exception), 1028u);
  EXPECT_TRUE(plugins::is_valid_plugin_name("a-b_c.1"));
  // The empty name, the dot names, both slashes, a space and non-ASCII bytes are refused. A dot
  // inside a longer name is fine, as "a-b_c.1" shows.
  for (const char* bad : {"", ".", "..", "a/b", "a b", "a\\b", "\xC3\xA9"}) {
    EXPECT_FALSE(plugins::is_valid_plugin_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov
