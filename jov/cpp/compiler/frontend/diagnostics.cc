// Storage and output of a build's diagnostics, and the grammar message table.
#include "compiler/frontend/diagnostics.h"

#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <utf8.h>

#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/reporting.h"

namespace jov {
namespace compiler {

// Keeps a build's diagnostics per source file and turns them into text lines or JSON. Reporters
// append to the list that sink() returns, and to_string counts the errors and formats the whole
// map. The map is shared between threads under diagnostics_mutex, while the finished JSON text
// lives in a buffer of the calling thread. The helpers that take no lock rely on their caller for
// it.
const std::string& diagnostic_type_to_string(const DiagnosticsInfo& info) {
  static const std::string texts[4] = {"error", "warning", "note", "error_marker"};
  switch (info.type) {
    case DiagnosticsInfo::error:
      return texts[0];
    case DiagnosticsInfo::warning:
      return texts[1];
    case DiagnosticsInfo::error_marker:
      return texts[3];
    default:
      return texts[2];
  }
}

std::ostream& operator<<(std::ostream& os, const DiagnosticsInfo& info) {
  if (info.line != -1) os << '(' << info.line << ',' << info.column << "): ";
  return os << info.message;
}

std::vector<std::string> collect_formatted_errors(const DiagnosticsSinks& sinks) {
  std::vector<std::string> lines;
  for (const auto& [file, records] : sinks) {
    for (const DiagnosticsInfo& record : records) {
      if (record.line == -1) {
        // The 8 blanks match the width of a position such as "(12,3): ", so the message lines up
        // under that of a record with a line.
        lines.push_back(std::string(file.size() + 8, ' ') + record.message);
      } else {
        std::ostringstream line;
        line << file << record;
        lines.push_back(line.str());
      }
    }
  }
  return lines;
}

void Diagnostics::add(const char* name, const char* message) {
  messages_.emplace(name, message);
}

const char* Diagnostics::operator[](const char* name) const {
  // find is used because the map's operator[] would insert an empty message for an unknown name.
  const auto it = messages_.find(name);
  return it == messages_.end() ? nullptr : it->second.c_str();
}

namespace results {

thread_local std::string api_error_info_buffer;

void ApiErrorInfo::reset() {
  api_error_info_buffer.clear();
  // The buffer above belongs to this thread and needs no lock; the map may be in use by reporters
  // on other threads.
  std::lock_guard<std::mutex> lock(diagnostics_mutex);
  sinks.clear();
}

std::string valid_file_name(const std::string& file) {
  if (utf8::is_valid(file.begin(), file.end())) return file;
  std::string valid;
  // Different broken names can become equal here: "a" followed by 0xFF or by 0xFE gives the same
  // text, and both files then share one list.
  utf8::replace_invalid(file.begin(), file.end(), std::back_inserter(valid));
  return valid;
}

DiagnosticsSinks& sinks() { return get_parser_blackboard().error_info->sinks; }

DiagnosticsSinks copy_sinks() {
  DiagnosticsSinks& map = sinks();
  std::lock_guard<std::mutex> lock(diagnostics_mutex);
  // The copy is made before the lock is released at the end of the scope.
  return map;
}

std::vector<DiagnosticsInfo>& sink(const std::string& file) {
  // Taking diagnostics_mutex here would deadlock, since reporters already hold it and it is not
  // recursive. The returned reference survives the insertion of other files, but not a reset.
  return sinks()[valid_file_name(file)];
}

namespace {

unsigned count_error_records(const DiagnosticsSinks& map) {
  unsigned count = 0;
  for (const auto& entry : map) {
    for (const DiagnosticsInfo& record : entry.second) {
      if (record.type == DiagnosticsInfo::error) ++count;
    }
  }
  return count;
}

}  // namespace

bool has_errors() { return count_errors() > 0; }

unsigned count_errors() {
  DiagnosticsSinks& map = sinks();
  std::lock_guard<std::mutex> lock(diagnostics_mutex);
  return count_error_records(map);
}

nlohmann::json format_results(DiagnosticsSinks& sinks) {
  nlohmann::json sink = nlohmann::json::object();
  for (const auto& [file, records] : sinks) {
    nlohmann::json list = nlohmann::json::array();
    for (const DiagnosticsInfo& record : records) {
      nlohmann::json object = nlohmann::json::object();
      if (record.line != -1) {
        object["line"] = record.line;
        object["column"] = record.column;
      }
      object["msg"] = record.message;
      object["type"] = diagnostic_type_to_string(record);
      if (record.code != 0) object["code"] = record.code;
      list.push_back(std::move(object));
    }
    sink[file] = std::move(list);
  }
  return sink;
}

const char* to_string(const Blackboard& blackboard) {
  nlohmann::json result = nlohmann::json::object();
  {
    // Held only while the records are read; `result` owns its copies, so the dump runs unlocked.
    std::lock_guard<std::mutex> lock(diagnostics_mutex);
    DiagnosticsSinks& map = blackboard.error_info->sinks;
    // count_errors() would lock the same mutex again and look at the thread's bound build instead
    // of `blackboard`. Warnings alone leave "return" true.
    result["return"] = count_error_records(map) == 0;
    result["sink"] = format_results(map);
  }
  // Reporters keep what they store valid UTF-8; replacing here guards records appended to a
  // sink directly.
  api_error_info_buffer =
      result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return api_error_info_buffer.c_str();
}

}  // namespace results
}  // namespace compiler
}  // namespace jov
