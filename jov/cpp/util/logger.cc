// The logger registry, the built-in standard-output logger and the environment reader.
#include "util/logger.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <memory>
#include <string>

#include "util/case_mapping.h"
#include "util/output.h"
#include "util/string_utils.h"

namespace jov {
namespace wlog {

std::once_flag environment_logger_flag;

namespace {

using Snapshot = std::vector<Logger>;

// The current snapshot, null before the first logger. Readers load it without a lock;
// writers replace it under g_writers.
std::atomic<const Snapshot*> g_current{nullptr};
std::mutex g_writers;

const Snapshot& current() {
  static const Snapshot* const empty = new Snapshot;
  const Snapshot* snapshot = g_current.load(std::memory_order_acquire);
  return snapshot != nullptr ? *snapshot : *empty;
}

// Every snapshot ever published, never freed: a reader may still walk an old one. Loggers are
// added at set-up, so this stays small.
std::vector<std::unique_ptr<const Snapshot>>& published() {
  static auto* const all = new std::vector<std::unique_ptr<const Snapshot>>;
  return *all;
}

// Publishes `change` applied to a copy of the current snapshot; false (nothing published)
// when `change` returns false. Callers hold g_writers.
template <typename Change>
bool publish(Change&& change) {
  auto next = std::make_unique<Snapshot>(current());
  if (!change(*next)) return false;
  published().push_back(std::move(next));
  g_current.store(published().back().get(), std::memory_order_release);
  return true;
}

}  // namespace

const std::vector<Logger>& loggers() { return current(); }

void add_logger(Logger logger) {
  std::lock_guard<std::mutex> lock(g_writers);
  publish([&](Snapshot& next) {
    next.push_back(std::move(logger));
    return true;
  });
}

bool has_logger(unsigned short component) { return get_logger(component) != nullptr; }

const Logger* get_logger(unsigned short component) {
  for (const Logger& logger : loggers()) {
    if (logger.component == component) return &logger;
  }
  return nullptr;
}

bool to_value(const char* word, unsigned short& level) {
  static const std::pair<const char*, unsigned short> kWords[] = {
      {"trace", kTrace}, {"debug", kDebug}, {"info", kInfo},
      {"warning", kWarning}, {"error", kError},
  };
  const std::string text(word);
  for (const auto& entry : kWords) {
    if (text == entry.first) {
      level = entry.second;
      return true;
    }
  }
  return false;
}

bool set_level(unsigned short component, const char* word) {
  unsigned short level = 0;
  if (!to_value(word, level)) return false;
  std::lock_guard<std::mutex> lock(g_writers);
  return publish([&](Snapshot& next) {
    for (Logger& logger : next) {
      if (logger.component != component) continue;
      logger.level = level;
      return true;
    }
    return false;
  });
}

const char* level_name(const unsigned short& level) {
  if (level & kTrace) return "TRACE";
  if (level & kDebug) return "DEBUG";
  if (level & kInfo) return "INFO";
  if (level & kError) return "ERROR";
  if (level & kWarning) return "WARNING";
  return "";
}

void default_logger(unsigned short level, const char* message) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto since_second =
      now.time_since_epoch() - std::chrono::duration_cast<std::chrono::seconds>(
                                   now.time_since_epoch());
  const long long nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_second).count();

  // One write per line; lines of several threads are not serialised.
  std::ostringstream line;
  line << "[" << std::put_time(&local, "%T") << "." << std::setw(9) << std::setfill('0')
       << nanoseconds << "]:" << level_name(level) << ":" << message << "\n";
  output::out() << line.str() << std::flush;
}

bool set_environment_logger() {
  std::call_once(environment_logger_flag, set_environment_logger_once);
  return true;
}

void set_environment_logger_once() {
  const char* value = std::getenv("NORVIK_LOG_LEVEL");
  if (value == nullptr) return;
  std::string lowered;
  try {
    lowered = string::to_lower(value);
  } catch (const std::exception&) {
    // Not UTF-8: one bad part, never a reason to stop the caller.
    output::err() << "Warning: Invalid NORVIK_LOG_LEVEL level [" << value
                  << "], valid values: trace,debug,info,warning,error,fatal" << std::endl;
    return;
  }
  for (const std::string& part : string::split_vector(lowered, '|', false)) {
    if (part.empty() || part == "plugin" || part == "fatal") continue;
    unsigned short level = 0;
    if (to_value(part.c_str(), level)) {
      add_logger(Logger{kRuntimeComponent, level, default_logger});
    } else {
      output::err() << "Warning: Invalid NORVIK_LOG_LEVEL level [" << part
                    << "], valid values: trace,debug,info,warning,error,fatal" << std::endl;
    }
  }
}

}  // namespace wlog
}  // namespace jov
