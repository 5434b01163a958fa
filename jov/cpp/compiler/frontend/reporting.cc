// Diagnostic reporting: masking, UTF-8 replacement, the console echo and storage.
#include "compiler/frontend/reporting.h"

#include <iostream>
#include <sstream>

#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "util/utf8.h"

namespace jov {
namespace compiler {

// Reports funnel through one path: the public reporters drop masked codes and swap invalid UTF-8
// for a fixed text, then store() builds the record, echoes it and appends it to the list of its
// file. The file comes from the blackboard bound to the calling thread, or is kApplicationFile for
// reports about no source. store() holds this mutex across both echo and append, so console order
// matches list order and a marker can find its message in that list.
std::mutex diagnostics_mutex;
const std::string finename_notset = "finename_notset";

namespace {

// The one place the front end writes to the console.
void write_console_line(const std::string& line) { std::cout << line << std::endl; }

// Whether `code` has a bit the build does not accept; code 0 never has.
bool is_masked(long code) {
  if (code == 0) return false;
  // One unaccepted bit is enough: with mask 0x3, code 0x5 leaves 0x4 and is dropped, while code
  // 0x1 leaves 0 and passes.
  return (static_cast<std::uint64_t>(code) & ~get_parser_blackboard().error_code_mask) != 0;
}

// Replaces the whole text, not just the bad bytes.
std::string valid_or_replaced(std::string text) {
  if (string::unicode::is_utf8(text)) return text;
  return ERROR_MSG_INVALID_UTF8;
}

void store(DiagnosticsInfo::MessageType type, std::string message, int line, int column,
           std::uint32_t code, const std::string& file) {
  // The mutex is not recursive, so nothing called from here may report a diagnostic itself.
  std::lock_guard<std::mutex> lock(diagnostics_mutex);
  const std::string name = results::valid_file_name(file);
  DiagnosticsInfo record(type, line, column, std::move(message), code);
  // The echo runs before the append: the record is moved into the list next, and a marker's search
  // must see only earlier records.
  callback_diagnostics(name, record);
  results::sink(name).push_back(std::move(record));
}

const std::string& current_file() { return get_parser_blackboard().source_filename(); }

}  // namespace

void compiler_error(std::string message, int line, int column, const std::string& context,
                    long code) {
  if (is_masked(code)) return;
  message = valid_or_replaced(std::move(message));
  if (!context.empty()) {
    // Checked apart from the message, so a bad context does not cost the readable message in front
    // of it.
    message += string::unicode::is_utf8(context) ? context : ERROR_MSG_INVALID_UTF8;
  }
  store(DiagnosticsInfo::error, std::move(message), line, column, 0, current_file());
}

void compiler_error_marker(std::string message, int line, int column) {
  // Markers quote source text, which the build checked before parsing; the replacement only
  // keeps a stray invalid byte from failing the whole build's JSON.
  store(DiagnosticsInfo::error_marker, valid_or_replaced(std::move(message)), line, column, 0,
        current_file());
}

void compiler_warning(std::string message, int line, int column, long code) {
  if (is_masked(code)) return;
  // The record keeps the low 32 bits of the code, and the echo prints them in hex.
  store(DiagnosticsInfo::warning, valid_or_replaced(std::move(message)), line, column,
        static_cast<std::uint32_t>(code), current_file());
}

void compiler_note(std::string message, int line, int column, long code) {
  if (is_masked(code)) return;
  store(DiagnosticsInfo::note, valid_or_replaced(std::move(message)), line, column, 0,
        current_file());
}

void compiler_strict_warning(const std::string& message, int line, int column, long code) {
  if (get_parser_strict()) {
    // Code 0 is never masked, so a strict build reports this even when its mask would drop the
    // warning.
    compiler_error(message, line, column, std::string(), 0);
  } else {
    compiler_warning(message, line, column, code);
  }
}

void application_error(const std::string& message) {
  // Called for its exception alone: a thread without a bound build fails here, before the mutex is
  // taken.
  get_parser_blackboard();
  store(DiagnosticsInfo::error, valid_or_replaced(message), -1, 0, 0, kApplicationFile);
}

void application_note(const std::string& message) {
  get_parser_blackboard();
  store(DiagnosticsInfo::note, valid_or_replaced(message), -1, 0, 0, kApplicationFile);
}

void callback_diagnostics(const std::string& file, const DiagnosticsInfo& record) {
  if (get_parser_blackboard().result_type != kResultConsole) return;
  std::ostringstream line;
  if (record.type == DiagnosticsInfo::error_marker) {
    // Align the marker under the message of the record it belongs to, whose echo starts with
    // file:line:column:type: (four colons).
    const DiagnosticsInfo* owner = nullptr;
    const DiagnosticsSinks& map = results::sinks();
    const auto list = map.find(file);
    if (list != map.end()) {
      // Searching backwards past other markers gives consecutive markers the same owner, so they
      // all line up under one message.
      for (auto it = list->second.rbegin(); it != list->second.rend(); ++it) {
        if (it->type != DiagnosticsInfo::error_marker) {
          owner = &*it;
          break;
        }
      }
    }
    std::ostringstream prefix;
    if (owner != nullptr) {
      prefix << owner->line << owner->column << diagnostic_type_to_string(*owner);
    } else {
      prefix << record.line << record.column << "unknown";
    }
    line << std::string(file.size() + prefix.str().size() + 4, ' ') << record.message;
  } else {
    line << (file == kApplicationFile ? "" : file) << ':';
    // Records about no source carry line -1 and leave the position out, so their echo begins with
    // ":" and the type.
    if (record.line >= 0) line << record.line << ':' << record.column << ':';
    line << diagnostic_type_to_string(record) << ':';
    if (record.code != 0) line << "(0x" << std::hex << record.code << std::dec << ") ";
    line << record.message;
  }
  write_console_line(line.str());
}

}  // namespace compiler
}  // namespace jov
