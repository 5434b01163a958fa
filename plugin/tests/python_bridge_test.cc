// The Python plugin as the host sees it: the plugin object of the module file, opened like the
// plugin host does, calling functions of modules written into a test folder.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/document/plugin_api.h"

// The embedded interpreter keeps its memory until the process ends.
extern "C" __attribute__((used, visibility("default"))) int __lsan_is_turned_off() { return 1; }

namespace {

namespace fs = std::filesystem;
using jov::norvik::plugins::API;
using jov::norvik::plugins::Arguments;
using jov::norvik::plugins::DataObject;
using jov::norvik::plugins::do_char_ptr;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The functions cover the result kinds the bridge must turn into host text: bool, str, empty str,
// int, None, list and a str subclass. not_callable is there to be found by name and still fail as
// a function. store and load expect the document's dict as their first argument, so they work only
// through the entries that pass it. echo skips anything that is not a str and joins the rest with
// "|".
constexpr char kModule[] = R"(
calls = []

def true_(*a): return True
def false_(*a): return False
def text(*a): return "x"
def empty(*a): return ""
def one(*a): return 1
def none(*a): return None
def listed(*a): return ["x"]
class Sub(str): pass
def sub(*a): return Sub("sub")
def count(*a): return str(len(a))
def fails(*a): raise ValueError("boom")
not_callable = 3

def store(d, key, value):
    d[key] = value
def load(d, key):
    v = d.get(key)
    return "<none>" if v is None else ("<missing>" if key not in d else v)
def echo(*a): return "|".join(x for x in a if isinstance(x, str))
)";

// One interpreter for the binary: the plugin starts it on the first load_modules.
class PythonBridge : public ::testing::Test {
 protected:
  // The module files and PYTHONPATH have to be in place before load_modules, because the
  // interpreter reads the variable when it starts. An ASSERT that fails here ends only this
  // function.
  static void SetUpTestSuite() {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the embedded interpreter is not instrumented";
#endif
#endif
    folder() = fs::path(NORVIK_TEST_TMP_DIR) / "modules";
    fs::create_directories(folder());
    std::ofstream(folder() / "bridge_funcs.py") << kModule;
    std::ofstream(folder() / "broken_import.py") << "import no_such_module_here\n";
    setenv("PYTHONPATH", folder().c_str(), 1);
    // RTLD_GLOBAL makes the library's symbols available to libraries loaded after it. The handle
    // is never closed, so the plugin object stays valid for every test.
    void* library = dlopen(NORVIK_PLUGIN_FILE, RTLD_LAZY | RTLD_GLOBAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // The symbol's address is used as the API pointer itself, so "plugin" must name the object and
    // not a variable that points to it.
    plugin() = static_cast<API*>(dlsym(library, "plugin"));
    ASSERT_NE(plugin(), nullptr);
    jov_exception ex{};
    ASSERT_TRUE(plugin()->load_modules("{}", &ex));
  }

  static fs::path& folder() {
    static fs::path path;
    return path;
  }
  // Returned as a reference to the pointer, so that SetUpTestSuite can assign it and the tests
  // read the same one.
  static API*& plugin() {
    static API* object = nullptr;
    return object;
  }

  // The text of a call (or "<null>"), and the record in `ex`.
  std::string call(const char* function, const Arguments& arguments = {},
                   const char* module = "bridge_funcs") {
    // Cleared before every call, so a type left by an earlier failure cannot pass for this call's
    // result.
    ex = jov_exception{};
    return take(plugin()->call(module, function, arguments, &ex));
  }
  // Unlike call, this entry puts the document's user dict in front of the given arguments.
  std::string trigger(const char* function, const Arguments& arguments = {}) {
    ex = jov_exception{};
    return take(plugin()->trigger("bridge_funcs", function, arguments, &ex));
  }
  // The text belongs to the plugin's allocator, so it is copied first and then handed back through
  // release. A null result becomes "<null>", which keeps it apart from real text in comparisons.
  std::string take(char* text) {
    if (text == nullptr) return "<null>";
    std::string copy = text;
    plugin()->release(text);
    return copy;
  }
  static Arguments texts(std::initializer_list<const char*> items) {
    Arguments arguments;
    for (const char* item : items) arguments.emplace_back(do_char_ptr, item);
    return arguments;
  }

  jov_exception ex{};
};

// A bool becomes lower-case "true" or "false", and a str subclass counts as text. An int, None or
// a list gives null with ex.type still 0, so a result that is no text is not an error. The empty
// string also arrives as null.
TEST_F(PythonBridge, ResultsBecomeHostTexts) {
  const struct {
    const char* function;
    const char* text;
  } cases[] = {{"true_", "true"}, {"false_", "false"}, {"text", "x"}, {"empty", "<null>"},
               {"one", "<null>"},  {"none", "<null>"},   {"listed", "<null>"}, {"sub", "sub"}};
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.function), c.text) << c.function;
    EXPECT_EQ(ex.type, 0) << c.function;
  }
}

TEST_F(PythonBridge, ArgumentsReachTheFunctionInOrder) {
  EXPECT_EQ(call("count"), "0");
  EXPECT_EQ(trigger("count"), "1");  // the document's dict alone
  EXPECT_EQ(call("echo", texts({"a", "b"})), "a|b");
  EXPECT_EQ(trigger("count", texts({"a", "b"})), "3");
  // The byte 0xff cannot start a UTF-8 sequence, so converting the argument fails and the call
  // reports an error of type 3.
  EXPECT_EQ(call("echo", texts({"\xff"})), "<null>");
  EXPECT_EQ(ex.type, 3);
  EXPECT_THAT(ex.what_, HasSubstr("not valid UTF-8"));
}

TEST_F(PythonBridge, FailuresFillTheRecordNamingModuleAndFunction) {
  EXPECT_EQ(call("fails"), "<null>");
  EXPECT_EQ(ex.type, 3);
  EXPECT_STREQ(ex.what_, "Python error: <class 'ValueError'>: boom");

  // The variable is changed between calls of one running plugin, so it has to be read when the
  // error is formatted. The match is exact: "DEBUG" adds the traceback and "debug" does not.
  setenv("NORVIK_LOG_LEVEL", "DEBUG", 1);
  call("fails");
  EXPECT_THAT(ex.what_, StartsWith("Python error: <class 'ValueError'>: boom\nTraceback"));
  setenv("NORVIK_LOG_LEVEL", "debug", 1);
  call("fails");
  EXPECT_STREQ(ex.what_, "Python error: <class 'ValueError'>: boom");
  // Removed again because the environment is shared with the tests that follow in this process.
  unsetenv("NORVIK_LOG_LEVEL");

  // An absent name and a name bound to the number 3 must be reported alike, with the path of
  // module and function in the message.
  for (const char* missing : {"no_such_function", "not_callable"}) {
    EXPECT_EQ(call(missing), "<null>");
    EXPECT_EQ(ex.type, 3);
    EXPECT_THAT(ex.what_, HasSubstr(std::string("::python::bridge_funcs::") + missing));
  }
}

TEST_F(PythonBridge, ImportFailureIsWrittenOnceAndRetriedAfterDeleteThis) {
  ::testing::internal::CaptureStderr();
  // The function name "f" plays no part, since the import fails before it could be looked up.
  EXPECT_EQ(call("f", {}, "broken_import"), "<null>");
  EXPECT_THAT(ex.what_, HasSubstr("Python import failed: module broken_import"));
  EXPECT_EQ(call("f", {}, "broken_import"), "<null>");
  EXPECT_THAT(ex.what_, HasSubstr("broken_import"));
  std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(written, HasSubstr("Error:[norvik_plugin] Could not import broken_import module\n"));
  // The first and the last occurrence are at the same place, so the line was written exactly once
  // over both calls. The check above has already ruled out that it is absent.
  EXPECT_EQ(written.find("Could not import"), written.rfind("Could not import"));

  jov_exception none{};
  // Drops the record of the failed import, so the next call tries again and writes its line a
  // second time.
  plugin()->delete_this(&none);
  ::testing::internal::CaptureStderr();
  call("f", {}, "broken_import");
  written = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(written, HasSubstr("Could not import broken_import"));
  EXPECT_EQ(call("text"), "x");  // other modules import again as well
}

TEST_F(PythonBridge, UserDictLivesFromOpenToClose) {
  jov_exception none{};
  // Tests share the main thread and therefore its dict, so any dict left by an earlier test is
  // dropped first.
  plugin()->release_document(&none);
  ex = jov_exception{};
  take(plugin()->open_document("bridge_funcs", "store", texts({"k", "v"}), &ex));
  EXPECT_EQ(trigger("load", texts({"k"})), "v");
  plugin()->set_document_property("date", nullptr, &ex);
  plugin()->set_document_property("lang", "en", &ex);
  EXPECT_EQ(trigger("load", texts({"date"})), "<none>");
  EXPECT_EQ(trigger("load", texts({"lang"})), "en");
  // The closing function still sees the dict; it is dropped only afterwards, so the trigger below
  // starts with a fresh one.
  EXPECT_EQ(take(plugin()->close_document("bridge_funcs", "load", texts({"k"}), &ex)), "v");
  EXPECT_EQ(trigger("load", texts({"k"})), "<none>");
}

TEST_F(PythonBridge, OptionsNamingAPythonHostStartNothing) {
  jov_exception none{};
  for (const char* options : {"{\"pyvelmo\":\"false\"}", "[1]", "not json", "{}"}) {
    EXPECT_TRUE(plugin()->load_modules(options, &none)) << options;
  }
  // Only the option that disables plugin calls makes the result false. It does not unload
  // anything: the call below still works.
  EXPECT_FALSE(plugin()->load_modules("{\"disable_plugin_calls\":\"true\"}", &none));
  EXPECT_EQ(call("text"), "x");
}

TEST_F(PythonBridge, DictsAreSeparatePerThread) {
  jov_exception none{};
  plugin()->release_document(&none);
  trigger("store", texts({"k", "main"}));
  std::string seen_there;
  // The main thread waits in join while this one enters Python, so the test would hang if the
  // plugin kept the interpreter lock between calls.
  std::thread other([&] {
    jov_exception own{};
    char* text = plugin()->trigger("bridge_funcs", "load", texts({"k"}), &own);
    seen_there = text ? text : "<null>";
    plugin()->release(text);
    plugin()->trigger("bridge_funcs", "store", texts({"k", "other"}), &own);
    // Releases this thread's dict while the thread is still running.
    plugin()->release_document(&own);
  });
  other.join();
  EXPECT_EQ(seen_there, "<none>");
  // The other thread stored "other" under the same key, and the main thread's value is unchanged.
  EXPECT_EQ(trigger("load", texts({"k"})), "main");
}

}  // namespace
