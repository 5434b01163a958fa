// The log sink, and the guard that turns the transducer library's errors into exceptions
// without letting it print or end the process.
#include "core-tlex/log_sink.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core-tlex/builder.h"
#include "core-tlex/tests/network_language.h"
#include "util/output.h"

namespace jov {
namespace tlex {
namespace {

struct LogMessageCase {
  const char* type;
  bool throws;
};

// Keeps test names readable in CTest's listing.
void PrintTo(const LogMessageCase& c, std::ostream* os) { *os << c.type; }

class LogMessageTest : public ::testing::TestWithParam<LogMessageCase> {};

TEST_P(LogMessageTest, OnlyFatalThrowsAndNothingIsPrinted) {
  const LogMessageCase& c = GetParam();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::string what;
  try {
    LogMessage(c.type).stream() << "bad";
  } catch (const TLEXException& e) {
    what = e.what();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(what, c.throws ? std::string(c.type) + ": bad\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Types, LogMessageTest,
                         ::testing::Values(LogMessageCase{"FATAL", true},
                                           LogMessageCase{"ERROR", false},
                                           LogMessageCase{"WARNING", false},
                                           LogMessageCase{"INFO", false},
                                           LogMessageCase{"fatal", false}));

TEST(LibraryCallTest, CapturesThisThreadsLogAndThrowsItsFirstError) {
  ::testing::internal::CaptureStderr();
  std::string what;
  {
    LibraryCall call("Test");
    std::cerr << "WARNING: ignored" << std::endl;
    std::cerr << "ERROR: first" << std::endl;
    std::cerr << "ERROR: second" << std::endl;
    try {
      call.check();
    } catch (const TLEXException& e) {
      what = e.what();
    }
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(what, "FATAL: first\n");
}

TEST(LibraryCallTest, NoErrorNoThrowAndAnErrorPropertyNamesTheOperation) {
  LibraryCall call("Determinize");
  std::cerr << "WARNING: only a warning" << std::endl;
  EXPECT_FALSE(call.logged_error());
  EXPECT_NO_THROW(call.check());
  try {
    call.check(true);
    ADD_FAILURE() << "no exception";
  } catch (const TLEXException& e) {
    EXPECT_EQ(std::string(e.what()),
              "FATAL: Determinize: the transducer library marked the network as failed\n");
  }
}

TEST(LibraryCallTest, OtherOutputAndOtherThreadsPassUnchanged) {
  ::testing::internal::CaptureStderr();
  { LibraryCall call("Warm-up"); }  // installs the hook
  std::cerr << "outside" << std::endl;
  {
    LibraryCall call("Test");
    std::cerr << "ERROR: swallowed" << std::endl;
    std::thread other([] { std::cerr << "other thread" << std::endl; });
    other.join();
  }
  std::cerr << "after" << std::endl;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "outside\nother thread\nafter\n");
}

TEST(LibraryCallTest, ScopesNest) {
  LibraryCall outer("Outer");
  {
    LibraryCall inner("Inner");
    std::cerr << "ERROR: inner" << std::endl;
    EXPECT_THROW(inner.check(), TLEXException);
  }
  EXPECT_FALSE(outer.logged_error());
  std::cerr << "ERROR: outer" << std::endl;
  EXPECT_TRUE(outer.logged_error());
}

// Our own error texts written inside a call reach standard error once, and are never read as
// the transducer library's errors; redirected, they reach only the host's stream.
TEST(LibraryCallTest, OwnErrorTextsPassTheCapture) {
  ::testing::internal::CaptureStderr();
  {
    LibraryCall call("Test");
    output::err() << "ERROR: ours" << std::endl;
    EXPECT_FALSE(call.logged_error());
    std::cerr << "ERROR: theirs" << std::endl;
    EXPECT_TRUE(call.logged_error());
  }
  std::ostringstream host;
  output::set_error_stream(&host);
  {
    LibraryCall call("Test");
    output::err() << "ERROR: redirected" << std::endl;
    EXPECT_FALSE(call.logged_error());
  }
  output::set_error_stream(nullptr);
  output::err() << "after" << std::endl;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: ours\nafter\n");
  EXPECT_EQ(host.str(), "ERROR: redirected\n");
}

// First calls on several threads at once: one capture is set up, each thread sees only its own
// messages, and what passes outside a call is written once.
TEST(LibraryCallTest, SetUpOnceAcrossThreads) {
  ::testing::internal::CaptureStderr();
  constexpr int kThreads = 6;
  std::vector<std::string> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      LibraryCall call("Test");
      std::cerr << "ERROR: thread " << t << std::endl;
      output::err() << "own " + std::to_string(t) + "\n";  // one write: lines may interleave
      try {
        call.check();
      } catch (const TLEXException& e) {
        seen[t] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::cerr << "outside" << std::endl;
  const std::string err = ::testing::internal::GetCapturedStderr();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[t], "FATAL: thread " + std::to_string(t) + "\n");
    const std::string own = "own " + std::to_string(t) + "\n";
    const size_t at = err.find(own);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(own, at + 1), std::string::npos) << err;
  }
  EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
  EXPECT_EQ(err.size(), kThreads * std::string("own 0\n").size() + std::string("outside\n").size());
}

// The library's own errors: with its defaults each of these would print and end the process.
TEST(LibraryErrorTest, ErrorsOfTheLibraryArriveAsExceptions) {
  Builder builder;
  builder.push_lable("a");
  builder.push_lable("b");
  builder.open_rule();
  builder.pushArc("a", "b");  // a transducer, which intersection refuses
  builder.close_rule();
  testing::add_rule(builder, "ab");
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  std::string what;
  try {
    builder.intersect();
  } catch (const TLEXException& e) {
    what = e.what();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(what, "FATAL: IntersectFst: Input FSTs are not acceptors\n");
}

TEST(LibraryErrorTest, MismatchedTablesInCompositionArriveAsExceptions) {
  Builder builder;
  testing::add_rule(builder, "a", {"+X"});  // "+X" exists only in the upper table
  testing::add_rule(builder, "a");
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(builder.compose(), TLEXException);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace tlex
}  // namespace jov
