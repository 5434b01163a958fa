// The process-wide logger registry: records of (component, level threshold, call-back) that
// logging sites walk, the built-in standard-output logger and the NORVIK_LOG_LEVEL reader.
//
// Thread-safe: logging sites read an immutable snapshot of the registry without a lock, while
// adding a logger or changing a threshold copies the registry under a mutex and publishes the
// copy. A call-back may be called from several threads at once and must be safe for that.
#pragma once

#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "qel/option_keys.h"

namespace jov {
namespace wlog {

// Level bits; a threshold admits its own bit and every smaller one.
constexpr unsigned short kError = 1;
constexpr unsigned short kInfo = 2;
constexpr unsigned short kWarning = 4;
constexpr unsigned short kDebug = 8;
constexpr unsigned short kTrace = 16;

// Components that log.
constexpr unsigned short kRuntimeComponent = qel::log_component::runtime;
constexpr unsigned short kCompilerComponent = qel::log_component::compiler;

struct Logger {
  unsigned short component;
  unsigned short level;
  std::function<void(unsigned short, const char*)> callback;
};

// The registry as it is now, in registration order; records are never removed. Every
// snapshot stays alive (unchanged) until the process ends, so the reference stays valid;
// later changes go into new snapshots. Lock-free.
const std::vector<Logger>& loggers();
// Appends a record. Copies the registry: meant for set-up, not for every message.
void add_logger(Logger logger);
bool has_logger(unsigned short component);
// The first record of `component` in the current snapshot, or null.
const Logger* get_logger(unsigned short component);
// Stores the bit of a lower-case level word ("trace", "debug", "info", "warning", "error") in
// `level` and returns true; false, with `level` unchanged, for any other word. `word` not null.
bool to_value(const char* word, unsigned short& level);
// Sets the threshold of the first record of `component` (in a new snapshot, as add_logger);
// false for an unknown component or word.
bool set_level(unsigned short component, const char* word);
// "TRACE", "DEBUG", "INFO", "ERROR" or "WARNING" for the first bit found in that order, else "".
// The text is static.
const char* level_name(const unsigned short& level);
// Writes "[hh:mm:ss.nnnnnnnnn]:LEVEL:message" and a line end to output::out() in one write
// and flushes.
void default_logger(unsigned short level, const char* message);

extern std::once_flag environment_logger_flag;
// Reads NORVIK_LOG_LEVEL once per process (thread-safe) and returns true.
bool set_environment_logger();
// Adds one default_logger record for the analysis runtime per level word of NORVIK_LOG_LEVEL
// (lower-cased, split at "|"); warns on output::err() about unknown words.
void set_environment_logger_once();

// Hands a message to every record of `component` that admits `level`. `compose` writes the
// text on a std::ostream; it runs once, and only when some record admits the message. A
// record without call-back throws std::bad_function_call. Thread-safe.
template <typename Compose>
void log(unsigned short component, unsigned short level, Compose&& compose) {
  const std::vector<Logger>& all = loggers();
  std::string text;
  bool composed = false;
  for (const Logger& logger : all) {
    if (logger.component != component || logger.level < level) continue;
    if (!composed) {
      std::ostringstream stream;
      compose(stream);
      text = stream.str();
      composed = true;
    }
    logger.callback(level, text.c_str());
  }
}

}  // namespace wlog
}  // namespace jov
