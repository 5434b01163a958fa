// The log sink, and the guard that turns the transducer library's errors into exceptions
// without letting it print or end the process.
#include "core-tlex/log_sink.h"

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

#include "core-tlex/builder.h"
#include "core-tlex/tests/network_language.h"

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

TEST(LibraryCallTest, OtherOutputPassesUnchanged) {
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
