// The output sink: redirection of the library's texts, the defaults, and writing past a
// capturing buffer in front of std::cerr.
#include "util/output.h"

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "util/escapes.h"
#include "util/logger.h"
#include "util/options.h"

namespace jov {
namespace output {
namespace {

// Redirects both streams for one test and restores the defaults after it.
class Redirected : public ::testing::Test {
 protected:
  void SetUp() override {
    set_output_stream(&out_);
    set_error_stream(&err_);
  }
  // The sink refers to the fixture's own streams, so it must be pointed elsewhere before they are
  // destroyed; otherwise later tests would write to dead objects.
  void TearDown() override {
    set_output_stream(nullptr);
    set_error_stream(nullptr);
  }
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(Redirected, LibraryTextsReachTheHostsStreamsOnly) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Of the three texts produced here, the log line belongs to the output stream; the escape and
  // option reports belong to the error stream.
  wlog::default_logger(wlog::kInfo, "loading domain");
  // Two characters, a backslash and q, which is not a valid escape; the string must outlive the
  // pointer walking through it.
  const std::string text = "\\q";
  const char* it = text.data();
  string::unicode::next_parse(it, it + text.size(),
                              string::unicode::default_valid_escape_characters);
  convert_string_to_api_options("{bad");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // The time stamp varies between runs, so only its character set is checked, while the rest of
  // the line must match exactly.
  EXPECT_TRUE(std::regex_match(out_.str(), std::regex(R"(\[[0-9:.]+\]:INFO:loading domain\n)")))
      << out_.str();
  // The escape report ends without a newline, so the option report follows on the same line; q is
  // 0x71.
  EXPECT_EQ(err_.str(), "Invalid escaped character [0x71(q)]Invalid json stream:{bad\n");
  EXPECT_EQ(&out(), &out_);
  EXPECT_EQ(&err(), &err_);
}

TEST_F(Redirected, NullRestoresTheDefaults) {
  set_output_stream(nullptr);
  set_error_stream(nullptr);
  // Only the output side is compared by address; for the error side the test checks where the text
  // arrives.
  EXPECT_EQ(&out(), &std::cout);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  out() << "to standard output" << std::endl;
  err() << "to standard error" << std::endl;
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "to standard output\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to standard error\n");
  EXPECT_TRUE(out_.str().empty() && err_.str().empty());
}

// Swaps std::cerr's buffer for the life of the object.
class CerrBuffer {
 public:
  // rdbuf(buffer) installs the new buffer and returns the previous one, which is kept for the
  // destructor. Neither buffer is owned.
  explicit CerrBuffer(std::streambuf* buffer) : saved_(std::cerr.rdbuf(buffer)) {}
  ~CerrBuffer() { std::cerr.rdbuf(saved_); }

 private:
  std::streambuf* saved_;
};

TEST(DefaultError, FollowsTheBufferStdCerrHolds) {
  std::stringbuf host;
  {
    CerrBuffer swap(&host);
    // No flush is requested while host is installed, so the text must reach it without one. The
    // flush after the swap back must neither add to it nor take anything away.
    err() << "warning" << '\n';
  }
  err().flush();
  EXPECT_EQ(host.str(), "warning\n");
}

TEST(DefaultError, WritesPastARegisteredCapture) {
  std::stringbuf behind;
  std::stringbuf front;  // stands for a capture of another library's messages
  {
    CerrBuffer swap(&front);
    // While std::cerr holds front, err() writes to behind instead, whereas direct writes to
    // std::cerr still land in front.
    bypass_error_capture(&front, &behind);
    std::cerr << "ERROR: theirs\n";
    err() << "ours\n";
    // Ends the registration while both local buffers still exist; from here err() follows
    // std::cerr into front again.
    bypass_error_capture(nullptr, nullptr);
    err() << "after\n";
  }
  EXPECT_EQ(front.str(), "ERROR: theirs\nafter\n");
  EXPECT_EQ(behind.str(), "ours\n");
}

TEST(DefaultError, WritesFromThreadsArriveWhole) {
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      // Each line is one insertion of a whole string. All lines are equal, so the order of the
      // threads cannot matter, but a torn line would change the result.
      for (int i = 0; i < 200; ++i) err() << std::string("line\n");
    });
  }
  // Joining comes before the capture is read, so that all 800 lines are written; destroying an
  // unjoined std::thread would also end the program.
  for (std::thread& thread : threads) thread.join();
  std::string expected;
  for (int i = 0; i < 4 * 200; ++i) expected += "line\n";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
}

}  // namespace
}  // namespace output
}  // namespace jov
