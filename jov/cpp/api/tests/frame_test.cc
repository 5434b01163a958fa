// The exported frame: handle counting through the exports, the error capture, the shared text
// protocols and the layouts that plugins and programs compiled elsewhere rely on.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "api/buffers.h"
#include "api/error_capture.h"
#include "api/handles.h"
#include "api/jov_api.h"
#include "qel/exception.h"
#include "runtime/document/plugin_calls.h"
#include "util/exception.h"
#include "util/logger.h"
#include "api/tests/counted_object.h"

namespace jov {
namespace api {
namespace {

// Pins record layouts at compile time, then exercises handle counting, error capture and text
// copying at run time. The capture tests run throwing callables through guarded, guarded_void or
// guarded_logged and then look at the jov_exception record, the fallback result or the logged
// message. Some pass the filled record on to qel::common::handle_exception to see what a client
// gets back. Logged messages gather in one static vector, which its test clears before use.
static_assert(sizeof(jov_exception) == 1028);
// Four bytes come before the text, which leaves 1028 - 4 = 1024 for it, the limit the message
// tests below count on.
static_assert(offsetof(jov_exception, what_) == 4);
static_assert(sizeof(c_context) == 32);
static_assert(offsetof(c_context, blackbrd) == 0 && offsetof(c_context, sent) == 8 &&
              offsetof(c_context, rule) == 16 && offsetof(c_context, capture) == 24);
static_assert(sizeof(PluginAnnotationType) == 8);
static_assert(sizeof(norvik::plugins::DataObject) == 16);
static_assert(offsetof(norvik::plugins::DataObject, data) == 8);
static_assert(sizeof(std::atomic<int32_t>) == 4);

TEST(ExportedCounting, CountStartsAtOneAndTheLastReleaseDestroys) {
  int deaths = 0;
  jov_object* handle = (new Counted(&deaths))->handle();
  jov_exception error;
  // None of the codes expected in the capture tests is 7, so finding it again shows that no call
  // wrote the record.
  error.type = 7;
  // Construct adds no reference: the count goes 1, 1, 2, 1, 0 over these calls, so the second
  // release destroys the object.
  jov_api_construct(handle, &error);
  jov_api_add_ref(handle, &error);
  jov_api_dec_ref(handle, &error);
  EXPECT_EQ(deaths, 0);
  jov_api_dec_ref(handle, &error);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(error.type, 7);  // never written

  jov_api_construct(nullptr, &error);
  jov_api_add_ref(nullptr, &error);
  jov_api_dec_ref(nullptr, &error);
  jov_api_add_ref(nullptr, nullptr);
  EXPECT_EQ(error.type, 7);
}

template <typename Exception>
void throw_with(const char* message) {
  std::ostringstream text;
  text << message;
  throw Exception(text);
}

jov_exception captured(void (*thrower)()) {
  jov_exception error;
  // With the text prefilled, a zero in its last byte can only come from the capture's own padding.
  std::memset(error.what_, 'x', sizeof error.what_);
  guarded_void(&error, thrower);
  return error;
}

TEST(ErrorCapture, ClassDecidesTheCode) {
  // An out_of_range gets code 4 like the logic_error it derives from. A bad_alloc and a thrown int
  // share code 2, but the int has no what(), so a fixed text stands in.
  const struct {
    void (*thrower)();
    int type;
    const char* message;
  } cases[] = {
      {[] { throw_with<JSONThrowException>(R"({"a":1})"); }, 5, R"({"a":1})"},
      {[] { throw_with<Exception>("library"); }, 1, "library"},
      {[] { throw_with<FatalException>("fatal"); }, 3, "fatal"},
      {[] { throw std::runtime_error("runtime"); }, 3, "runtime"},
      {[] { throw std::out_of_range("range"); }, 4, "range"},
      {[] { throw std::logic_error("logic"); }, 4, "logic"},
      {[] { throw std::bad_alloc(); }, 2, "std::bad_alloc"},
      {[] { throw 42; }, 2, "unknown exception"},
      {[] { throw qel::common::JsonException("client"); }, 3, "client"},
  };
  for (const auto& c : cases) {
    const jov_exception error = captured(c.thrower);
    EXPECT_EQ(error.type, c.type) << c.message;
    EXPECT_STREQ(error.what_, c.message);
    EXPECT_EQ(error.what_[1023], '\0') << "padded";
  }
}

TEST(ErrorCapture, MessageIsABoundedCopy) {
  // One length below the limit, one exactly at it and one beyond: 1023 still leaves room for a
  // terminator, while 1024 and 2000 both fill all 1024 bytes without one.
  for (size_t length : {1023u, 1024u, 2000u}) {
    const std::string message(length, 'm');
    jov_exception error;
    guarded_void(&error, [&] { throw std::runtime_error(message); });
    const size_t kept = length < 1024 ? length : 1024;
    // The length is given explicitly because a full record has no terminator to stop at.
    EXPECT_EQ(std::string(error.what_, kept), message.substr(0, kept)) << length;
    if (length < 1024) {
      EXPECT_EQ(error.what_[length], '\0');
    }
    // What the client reads back is what fitted.
    try {
      // Code 3 must come back as a runtime_error; the failure on the next line is reached only if
      // nothing is thrown.
      qel::common::handle_exception(error);
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), message.substr(0, kept)) << length;
    }
  }
}

TEST(ErrorCapture, SuccessLeavesTheRecordAlone) {
  jov_exception error;
  error.type = 7;
  std::strcpy(error.what_, "preset");
  EXPECT_EQ(guarded(&error, -1, [] { return 3; }), 3);
  EXPECT_EQ(error.type, 7);
  EXPECT_STREQ(error.what_, "preset");
  EXPECT_EQ(guarded(nullptr, -1, []() -> int { throw std::runtime_error("x"); }), -1);
}

// The logger callback captures nothing and reaches its storage through this function; being
// static, the vector stays valid after the test returns.
std::vector<std::string>& runtime_errors() {
  static std::vector<std::string> messages;
  return messages;
}

TEST(ErrorCapture, WithoutARecordTheErrorIsLogged) {
  static std::once_flag once;
  // Registers the logger once per process, even when the test is repeated; the clear below then
  // gives each pass an empty list.
  std::call_once(once, [] {
    wlog::add_logger(wlog::Logger{wlog::kRuntimeComponent, wlog::kError,
                                  [](unsigned short, const char* m) {
                                    runtime_errors().push_back(m);
                                  }});
  });
  runtime_errors().clear();
  EXPECT_EQ(guarded_logged("norvik_plugin_get_next", 0, []() -> int { throw 1; }), 0);
  EXPECT_EQ(guarded_logged("get_engine", 0, []() -> int { throw std::logic_error("bad"); }), 0);
  EXPECT_EQ(guarded_logged("get_engine", 0, [] { return 5; }), 5);
  EXPECT_EQ(runtime_errors(), (std::vector<std::string>{"norvik_plugin_get_next: unknown exception",
                                                        "get_engine: bad"}));
}

TEST(ErrorCapture, NullHandlesAndNullTexts) {
  jov_exception error;
  EXPECT_FALSE(guarded(&error, false, [] {
    handle_cast<Engine>(static_cast<jov_object*>(nullptr), "Engine");
    return true;
  }));
  EXPECT_EQ(error.type, 1);
  EXPECT_STREQ(error.what_, "Engine has not been initialized.");

  int deaths = 0;
  // This object and the engine below live on the stack, so neither may be released through its
  // handle, as the last release destroys the object.
  Counted other(&deaths);
  EXPECT_FALSE(guarded(&error, false, [&] {
    handle_cast<Domain>(other.handle(), "Domain");
    return true;
  }));
  EXPECT_EQ(error.type, 1);
  EXPECT_STREQ(error.what_, "Domain handle expected.");

  Engine engine;
  EXPECT_EQ(&handle_cast<Engine>(engine.handle(), "Engine"), &engine);

  jov_exception cleared;
  EXPECT_FALSE(jov_api_is_valid_version_format(nullptr, 3, &cleared));
  EXPECT_EQ(cleared.type, 4);
  EXPECT_THROW(qel::common::handle_exception(cleared), std::logic_error);
}

TEST(VersionFormatExport, ChecksExactlyTheBytesGiven) {
  // The length decides, not the terminator: "3.1x" with length 3 is read as "3.1" and passes. A
  // null text with length 0 is merely invalid and leaves the code at 0, unlike the null with
  // length 3 above, which gives code 4.
  const struct {
    const char* text;
    size_t length;
    bool valid;
  } cases[] = {{"latest", 6, true}, {"dev", 3, true},   {"3", 1, true},     {"3.1", 3, true},
               {"3.1.0", 5, true},  {"3.1.0.1", 7, false}, {"3.1x", 3, true}, {"", 0, false},
               {nullptr, 0, false}, {"1.", 2, false}};
  for (const auto& c : cases) {
    jov_exception error;
    EXPECT_EQ(jov_api_is_valid_version_format(c.text, c.length, &error), c.valid)
        << (c.text ? c.text : "null") << " " << c.length;
    EXPECT_EQ(error.type, 0);
  }
}

TEST(TextProtocols, ThreadLocalBuffersAreIndependentPerThread) {
  size_t length = 0;
  const char* mine = thread_local_text(engine_info_data, "first", &length);
  EXPECT_EQ(length, 5u);
  std::string theirs;
  std::thread other([&] {
    EXPECT_TRUE(engine_info_data.empty());
    // Copied into a string inside the thread, because the thread's own buffer is gone once it
    // ends.
    theirs = thread_local_text(engine_info_data, "other thread", nullptr);
  });
  other.join();
  EXPECT_EQ(theirs, "other thread");
  EXPECT_STREQ(mine, "first");
  EXPECT_STREQ(thread_local_text(engine_info_data, "second", &length), "second");
  EXPECT_EQ(length, 6u);
}

TEST(TextProtocols, CapacityProtocol) {
  const std::string name = "english.language";
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  // The capacity leaves out the terminator. The name has 16 characters, so 15 is refused and
  // length becomes 16; passing 16 then succeeds and writes 17 bytes, so a caller must allocate one
  // more than it passes.
  size_t length = name.size() - 1;
  EXPECT_FALSE(copy_with_capacity(name, buffer, length));
  EXPECT_EQ(length, name.size());
  EXPECT_EQ(buffer[0], '#');  // nothing copied

  EXPECT_TRUE(copy_with_capacity(name, buffer, length));
  EXPECT_EQ(length, name.size());
  EXPECT_STREQ(buffer, name.c_str());
  EXPECT_EQ(buffer[name.size() + 1], '#');  // len + 1 bytes written

  length = 0;
  EXPECT_FALSE(copy_with_capacity(name, nullptr, length));  // asking for the size
  EXPECT_EQ(length, name.size());
}

TEST(TextProtocols, BoundedCopy) {
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // The result is the full source length, so a value above the capacity, such as 8 against 6,
  // means the text was cut. Shorter text is padded with zeros up to the capacity, and bytes 6 and
  // 7 stay untouched.
  EXPECT_EQ(bounded_copy("abc", buffer, 6), 3u);
  EXPECT_EQ(std::string(buffer, 8), std::string("abc\0\0\0##", 8));
  EXPECT_EQ(bounded_copy("abcdef", buffer, 6), 6u);  // fills without a terminator
  EXPECT_EQ(std::string(buffer, 8), std::string("abcdef##", 8));
  EXPECT_EQ(bounded_copy("abcdefgh", buffer, 6), 8u);
  EXPECT_EQ(std::string(buffer, 8), std::string("abcdef##", 8));
  EXPECT_EQ(bounded_copy("abc", nullptr, 0), 3u);
}

}  // namespace
}  // namespace api
}  // namespace jov
