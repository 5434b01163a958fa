// The logger registry: level words and names, routing, adding while other threads log, the
// built-in logger and NORVIK_LOG_LEVEL (read in a child process, since it is read once per
// process).
#include "util/logger.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "util/output.h"

namespace jov {
namespace wlog {
namespace {

// Components no library code logs under, one per test.
constexpr unsigned short kRoutingComponent = 7001;
constexpr unsigned short kLevelComponent = 7002;
constexpr unsigned short kNullComponent = 7003;
constexpr unsigned short kThreadComponent = 7004;

TEST(LevelWords, ToValue) {
  struct Case {
    const char* word;
    bool known;
    unsigned short level;
  };
  // Words match exactly, so case and surrounding spaces matter. The 99 expected for an unknown
  // word is the value set before the call, which must be left untouched.
  const Case cases[] = {
      {"trace", true, 16},  {"debug", true, 8},  {"info", true, 2},
      {"warning", true, 4}, {"error", true, 1},  {"Info", false, 99},
      {" info", false, 99}, {"info ", false, 99}, {"fatal", false, 99},
      {"", false, 99},      {"warn", false, 99},
  };
  for (const Case& c : cases) {
    unsigned short level = 99;
    EXPECT_EQ(to_value(c.word, level), c.known) << c.word;
    EXPECT_EQ(level, c.level) << c.word;
  }
}

TEST(LevelWords, Names) {
  // Each level is one bit. In the combined values WARNING gives way to the other bit: 5 is 4+1 and
  // gives ERROR, 6 is 4+2 and gives INFO, 12 is 8+4 and gives DEBUG. 32 holds none of the known
  // bits and gives an empty name.
  const std::pair<unsigned short, const char*> cases[] = {
      {0, ""},      {1, "ERROR"},  {2, "INFO"},  {4, "WARNING"}, {8, "DEBUG"},
      {16, "TRACE"}, {5, "ERROR"}, {6, "INFO"},  {12, "DEBUG"},  {20, "TRACE"},
      {32, ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(level_name(c.first), c.second) << c.first;
}

TEST(Registry, RoutesByComponentAndThreshold) {
  std::vector<std::string> received;
  auto collect = [&received](const char* tag) {
    // The tag is captured by value, since the parameter is gone once collect returns.
    return [&received, tag](unsigned short level, const char* message) {
      received.push_back(std::string(tag) + ":" + std::to_string(level) + ":" + message);
    };
  };
  // These callbacks refer to the local list above and are not removed at the end of the test, so
  // no later test may log under this number.
  add_logger(Logger{kRoutingComponent, kInfo, collect("info")});
  add_logger(Logger{kRoutingComponent, kTrace, collect("trace")});
  add_logger(Logger{kRoutingComponent + 100, kTrace, collect("other")});

  int composed = 0;
  for (unsigned short level : {kError, kInfo, kWarning, kDebug, kTrace}) {
    log(kRoutingComponent, level, [&](std::ostream& out) {
      ++composed;
      out << "m" << level;
    });
  }
  // A logger gets the levels whose number is not above its own. As info is 2 and warning is 4, the
  // info logger receives errors and infos but no warnings. Each message goes to the loggers in the
  // order they were added.
  const std::vector<std::string> expected = {
      "info:1:m1",  "trace:1:m1", "info:2:m2", "trace:2:m2",
      "trace:4:m4", "trace:8:m8", "trace:16:m16",
  };
  EXPECT_EQ(received, expected);
  EXPECT_EQ(composed, 5);  // once per call that some record admits

  received.clear();
  composed = 0;
  log(kRoutingComponent + 1, kError, [&](std::ostream&) { ++composed; });
  EXPECT_EQ(composed, 0);  // no record of the component: nothing is composed
  EXPECT_TRUE(received.empty());
}

TEST(Registry, SetLevelChangesFirstRecordOnly) {
  auto none = [](unsigned short, const char*) {};
  EXPECT_FALSE(has_logger(kLevelComponent));
  EXPECT_EQ(get_logger(kLevelComponent), nullptr);
  EXPECT_FALSE(set_level(kLevelComponent, "trace"));
  add_logger(Logger{kLevelComponent, kError, none});
  // Both records start with the same level, so the list below shows which of the two set_level
  // changed.
  add_logger(Logger{kLevelComponent, kError, none});
  ASSERT_TRUE(has_logger(kLevelComponent));

  EXPECT_TRUE(set_level(kLevelComponent, "debug"));
  std::vector<unsigned short> levels;
  for (const Logger& logger : loggers()) {
    if (logger.component == kLevelComponent) levels.push_back(logger.level);
  }
  EXPECT_EQ(levels, (std::vector<unsigned short>{kDebug, kError}));
  // Words are as strict here as in to_value; a refused one leaves the level set before in place.
  EXPECT_FALSE(set_level(kLevelComponent, "Trace"));
  EXPECT_EQ(get_logger(kLevelComponent)->level, kDebug);
}

TEST(Registry, RecordWithoutCallbackThrowsWhenReached) {
  // The null pointer makes an empty std::function. Adding it is accepted; calling it throws, and
  // log lets the exception through to the caller.
  add_logger(Logger{kNullComponent, kError, nullptr});
  EXPECT_THROW(log(kNullComponent, kError, [](std::ostream& out) { out << "x"; }),
               std::bad_function_call);
}

// Loggers added (and a threshold set) on one thread while others log: every message reaches
// whole each logger present when it was sent, and is composed once.
TEST(Registry, AddingWhileOtherThreadsLog) {
  constexpr int kLoggers = 40;
  constexpr int kThreads = 4;
  constexpr int kMessages = 2000;
  // Callbacks run on whichever thread logs, so several may count at the same time. The second
  // count is for messages that arrive with a wrong level or a damaged text.
  struct Counter {
    std::atomic<int> calls{0};
    std::atomic<int> torn{0};
  };
  // Atomics can be neither copied nor moved, so each Counter has its own allocation; its address
  // stays fixed for the callback that holds it.
  std::vector<std::unique_ptr<Counter>> counters;
  for (int i = 0; i < kLoggers; ++i) counters.push_back(std::make_unique<Counter>());
  std::atomic<int> composed{0};
  std::atomic<bool> adding{true};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, as the loop variable changes while the threads
    // start.
    threads.emplace_back([&composed, t] {
      for (int i = 0; i < kMessages; ++i) {
        log(kThreadComponent, kError, [&](std::ostream& out) {
          composed.fetch_add(1);
          out << "thread " << t << " message";
        });
      }
    });
  }
  threads.emplace_back([&] {
    for (const auto& owned : counters) {
      Counter* counter = owned.get();
      auto count = [counter](unsigned short level, const char* message) {
        const std::string text(message);
        // "thread " has 7 characters, the number 1 and " message" 8, 16 in all. This holds only
        // while thread numbers have a single digit.
        if (level != kError || text.size() != 16 || text.compare(0, 7, "thread ") != 0 ||
            text.compare(8, 8, " message") != 0) {
          counter->torn.fetch_add(1);
        }
        counter->calls.fetch_add(1);
      };
      // Added with warning, 4, and then set_level puts the first record of the component to error,
      // 1. Either admits the error messages sent here, so the change of level must not cost a
      // message.
      add_logger(Logger{kThreadComponent, kWarning, count});
      EXPECT_TRUE(set_level(kThreadComponent, "error"));
    }
    adding = false;
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(adding);

  const int total = kThreads * kMessages;
  // Messages sent before the first logger was added are not composed, so the sum may be lower than
  // the number sent.
  EXPECT_LE(composed.load(), total);
  // No logger can have more calls than messages were sent, which bounds the first comparison.
  int previous = total;
  for (const auto& counter : counters) {
    EXPECT_EQ(counter->torn.load(), 0);
    // A logger added later sees no more messages than one added before it.
    EXPECT_LE(counter->calls.load(), previous);
    previous = counter->calls.load();
  }
  // Sent when all loggers are in place, so each has at least one call even if the other threads
  // finished before it was added. The digit 9 keeps the length at 16.
  log(kThreadComponent, kError, [](std::ostream& out) { out << "thread 9 message"; });
  for (const auto& counter : counters) EXPECT_GE(counter->calls.load(), 1);
  // The first logger was present for every message that was composed; the 1 is the last message,
  // whose callback does not raise the composed count.
  EXPECT_EQ(counters.front()->calls.load(), composed.load() + 1);
}

TEST(DefaultLogger, LineFormat) {
  // Level 0 has an empty name, so its line has two colons in a row after the bracket.
  const std::pair<unsigned short, const char*> cases[] = {
      {kWarning, "WARNING"}, {kInfo, "INFO"}, {0, ""}};
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    default_logger(c.first, "loading domain");
    const std::string line = testing::internal::GetCapturedStdout();
    // The time is checked by shape only: hours, minutes, seconds and nine digits of fraction.
    const std::regex form(R"(\[\d\d:\d\d:\d\d\.\d{9}\]:)" + std::string(c.second) +
                          ":loading domain\n");
    EXPECT_TRUE(std::regex_match(line, form)) << line;
  }
}

// Runs set_environment_logger in a child with NORVIK_LOG_LEVEL set to `value` (unset when
// null), logs one info message there, and returns "records|stdout lines|stderr".
std::string environment_in_child(const char* value) {
  const std::string dir = NORVIK_TEST_TMP_DIR;
  const std::string out_path = dir + "/environment_logger.out";
  const std::string err_path = dir + "/environment_logger.err";
  int report[2];
  if (pipe(report) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    // Every call uses the same two files, so they are emptied here, or output of the previous case
    // would be counted again.
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (value) {
      setenv("NORVIK_LOG_LEVEL", value, 1);
    } else {
      unsetenv("NORVIK_LOG_LEVEL");
    }
    // The child inherits the records added by earlier tests of the parent, so only those from this
    // index on come from the environment.
    const size_t before = loggers().size();
    const bool first = set_environment_logger();
    const bool second = set_environment_logger();  // reads nothing more
    std::string records;
    for (size_t i = before; i < loggers().size(); ++i) {
      const Logger& logger = loggers()[i];
      // Yields null unless the callback holds a plain function pointer of this type. A record that
      // does not lead to default_logger is marked with "?", which no expected text contains.
      auto* target = logger.callback.target<void (*)(unsigned short, const char*)>();
      const bool builtin = target != nullptr && *target == &default_logger;
      records += (records.empty() ? "" : " ") + std::to_string(logger.component) + ":" +
                 std::to_string(logger.level) + (builtin ? "" : "?");
    }
    if (!first || !second) records += " not-true";
    log(kRuntimeComponent, kInfo, [](std::ostream& out) { out << "probe"; });
    // _exit flushes no streams, so the probe line would be lost without this.
    std::cout.flush();
    const ssize_t written = write(report[1], records.data(), records.size());
    // Leaves without running the exit handlers and destructors inherited from the test process.
    // The status tells the parent whether the whole report was written.
    _exit(written == static_cast<ssize_t>(records.size()) ? 0 : 1);
  }
  // The parent's own write end must be closed before reading: read reports the end of the data
  // only when no write end is open, and the loop would otherwise wait forever.
  close(report[1]);
  std::string records;
  char buffer[256];
  ssize_t got;
  while ((got = read(report[0], buffer, sizeof buffer)) > 0) records.append(buffer, got);
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The report counts only if the child ended normally and wrote all of it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";

  std::ifstream out_file(out_path);
  int probe_lines = 0;
  const std::string probe = "]:INFO:probe";
  for (std::string line; std::getline(out_file, line);) {
    // Only the end of the line is compared, as the time in front varies; a line must be longer
    // than the tail to count.
    if (line.size() > probe.size() &&
        line.compare(line.size() - probe.size(), probe.size(), probe) == 0) {
      ++probe_lines;
    }
  }
  std::ifstream err_file(err_path);
  std::stringstream err;
  err << err_file.rdbuf();
  return records + "|" + std::to_string(probe_lines) + "|" + err.str();
}

TEST(EnvironmentLogger, ReadOncePerProcess) {
  const std::string warning = "Warning: Invalid NORVIK_LOG_LEVEL level [";
  const std::string valid = "], valid values: trace,debug,info,warning,error,fatal\n";
  struct Case {
    const char* value;
    std::string expected;
  };
  // Levels are separated by "|" and, unlike in to_value, read in any case. For "error||x|warning"
  // the empty part is skipped, x is warned about, and records with levels 1 and 4 are made; the
  // info probe, level 2, passes only the second, so one line is written. "plugin" and "fatal" make
  // neither a record nor a warning.
  const Case cases[] = {
      {nullptr, "|0|"},
      {"", "|0|"},
      {"plugin|fatal", "|0|"},
      {"verbose", "|0|" + warning + "verbose" + valid},
      {"TRACE", "256:16|1|"},
      {"INFO|Debug", "256:2 256:8|2|"},  // each record writes the info message
      {"error||x|warning", "256:1 256:4|1|" + warning + "x" + valid},
      {" info", "|0|" + warning + " info" + valid},  // parts are not trimmed
      {"\xFF", "|0|" + warning + "\xFF" + valid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(environment_in_child(c.value), c.expected) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace wlog
}  // namespace jov
