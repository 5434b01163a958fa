// The process-wide logger registry: records of (component, level threshold, call-back) that
// logging sites walk, the built-in standard-output logger and the NORVIK_LOG_LEVEL reader.
//
// The registry has no lock: register and change loggers before other threads call the
// library. Walking it from many threads at once is safe; each call-back must be too.
#pragma once

#include <functional>
#include <mutex>
#include <sstream>
#include <vector>

namespace jov {
namespace wlog {

// Level bits; a threshold admits its own bit and every smaller one.
constexpr unsigned short kError = 1;
constexpr unsigned short kInfo = 2;
constexpr unsigned short kWarning = 4;
constexpr unsigned short kDebug = 8;
constexpr unsigned short kTrace = 16;

// Components that log.
constexpr unsigned short kRuntimeComponent = 256;
constexpr unsigned short kCompilerComponent = 4096;

struct Logger {
  unsigned short component;
  unsigned short level;
  std::function<void(unsigned short, const char*)> callback;
};

// The registry, in registration order; records are never removed. Made on first use and
// destroyed at process exit.
std::vector<Logger>& loggers();
void add_logger(Logger logger);
bool has_logger(unsigned short component);
// The first record of `component`, or null.
Logger* get_logger(unsigned short component);
// Stores the bit of a lower-case level word ("trace", "debug", "info", "warning", "error") in
// `level` and returns true; false, with `level` unchanged, for any other word. `word` not null.
bool to_value(const char* word, unsigned short& level);
// Sets the threshold of the first record of `component`; false for an unknown component or
// word.
bool set_level(unsigned short component, const char* word);
// "TRACE", "DEBUG", "INFO", "ERROR" or "WARNING" for the first bit found in that order, else "".
// The text is static.
const char* level_name(const unsigned short& level);
// Writes "[hh:mm:ss.nnnnnnnnn]:LEVEL:message" and a line end to standard output and flushes.
void default_logger(unsigned short level, const char* message);

extern std::once_flag environment_logger_flag;
// Reads NORVIK_LOG_LEVEL once per process (thread-safe) and returns true.
bool set_environment_logger();
// Adds one default_logger record for the analysis runtime per level word of NORVIK_LOG_LEVEL
// (lower-cased, split at "|"); warns on standard error about unknown words.
void set_environment_logger_once();

// Hands a message to every record of `component` that admits `level`. `compose` writes the
// text on a std::ostream and runs only for such a record. A record without call-back throws
// std::bad_function_call.
template <typename Compose>
void log(unsigned short component, unsigned short level, Compose&& compose) {
  std::vector<Logger>& all = loggers();
  if (all.empty()) return;
  for (const Logger& logger : all) {
    if (logger.component != component || logger.level < level) continue;
    std::ostringstream text;
    compose(text);
    logger.callback(level, text.str().c_str());
  }
}

}  // namespace wlog
}  // namespace jov
