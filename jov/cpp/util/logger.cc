// The logger registry, the built-in standard-output logger, the environment reader and the
// exported logging functions.
#include "util/logger.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <string>

#include "api/jov_api.h"
#include "util/case_mapping.h"
#include "util/string_utils.h"

namespace jov {
namespace wlog {

std::once_flag environment_logger_flag;

std::vector<Logger>& loggers() {
  static std::vector<Logger> _loggers;
  return _loggers;
}

void add_logger(Logger logger) { loggers().push_back(std::move(logger)); }

bool has_logger(unsigned short component) { return get_logger(component) != nullptr; }

Logger* get_logger(unsigned short component) {
  for (Logger& logger : loggers()) {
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
  Logger* logger = get_logger(component);
  if (logger == nullptr) return false;
  return to_value(word, logger->level);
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
  std::cout << line.str() << std::flush;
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
    std::cerr << "Warning: Invalid NORVIK_LOG_LEVEL level [" << value
              << "], valid values: trace,debug,info,warning,error,fatal" << std::endl;
    return;
  }
  for (const std::string& part : string::split_vector(lowered, '|', false)) {
    if (part.empty() || part == "plugin" || part == "fatal") continue;
    unsigned short level = 0;
    if (to_value(part.c_str(), level)) {
      add_logger(Logger{kRuntimeComponent, level, default_logger});
    } else {
      std::cerr << "Warning: Invalid NORVIK_LOG_LEVEL level [" << part
                << "], valid values: trace,debug,info,warning,error,fatal" << std::endl;
    }
  }
}

}  // namespace wlog
}  // namespace jov

// The exported functions let no exception cross into the host.
extern "C" {

bool jov_api_add_logger(unsigned short component, const char* level,
                        LoggingFunctionType callback) {
  if (level == nullptr || callback == nullptr) return false;
  try {
    unsigned short bit = 0;
    if (!jov::wlog::to_value(level, bit)) return false;
    jov::wlog::add_logger(jov::wlog::Logger{component, bit, callback});
    return true;
  } catch (...) {
    return false;
  }
}

bool jov_api_set_logger(unsigned short component, const char* level) {
  if (level == nullptr) return false;
  try {
    return jov::wlog::set_level(component, level);
  } catch (...) {
    return false;
  }
}

const char* jov_api_level_name(const unsigned short* level) {
  return level == nullptr ? "" : jov::wlog::level_name(*level);
}

}  // extern "C"
