// Diagnostic records of a build, the result holder that keeps them per source file, their
// compile diagnostics JSON and text forms, and the grammar message table.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace jov {
namespace compiler {

class Blackboard;

// One error, warning, note or error marker about a rule source.
struct DiagnosticsInfo {
  enum MessageType : std::int32_t {
    error = 0,
    warning = 1,
    note = 2,
    // A context line (excerpt or caret) that follows a syntax error.
    error_marker = 3,
  };

  DiagnosticsInfo(MessageType type, int line, int column, std::string message,
                  std::uint32_t code)
      : type(type), line(line), column(column), message(std::move(message)), code(code) {}

  MessageType type;
  // 1-based; -1 when the record has no source position (the column then means nothing).
  std::int32_t line;
  // 1-based with tab stops every 4 columns; 0 when unknown.
  std::int32_t column;
  std::string message;
  // One bit of the diagnostic code table; 0 for none.
  std::uint32_t code;

  friend bool operator==(const DiagnosticsInfo& a, const DiagnosticsInfo& b) {
    return a.type == b.type && a.line == b.line && a.column == b.column &&
           a.message == b.message && a.code == b.code;
  }
};

// Diagnostic codes: each is one bit of option "ignore_codes". Code 0 is never masked.
enum DiagnosticCode : std::uint32_t {
  kCodeStemCheck = 1,
  kCodeSlowExpression = 2,
  kCodeUseOnStatement = 4,
  kCodeReduceAlternation = 8,
  kCodeTokenRewrite = 16,
  kCodeNormalizedStem = 32,
  kCodeInvalidEscape = 64,
  kCodeEntryNormalized = 128,
  kCodeTestDisabled = 256,
  kCodeTestFailure = 512,
  kCodeTestReport = 1024,
  kCodeUnknownConcept = 2048,
};

// "error", "warning", "error_marker", and "note" for type 2 and any unknown value. The texts
// live as long as the library.
const std::string& diagnostic_type_to_string(const DiagnosticsInfo& info);

// "(line,column): message", or the message alone when the line is -1.
std::ostream& operator<<(std::ostream& os, const DiagnosticsInfo& info);

// File name -> its diagnostics in reporting order.
using DiagnosticsSinks = std::map<std::string, std::vector<DiagnosticsInfo>>;

// One text line per record, files in map order: file name then what operator<< writes, or
// (file name length + 8) blanks then the message for a record without a line.
std::vector<std::string> collect_formatted_errors(const DiagnosticsSinks& sinks);

// The grammar message table: rule or component name -> the message a syntax error in it
// reports. One per thread, in the parser context; thread-compatible.
class Diagnostics {
 public:
  // Registers `message` for `name` unless the name already has one (the first one wins).
  // Neither pointer may be null.
  void add(const char* name, const char* message);
  // The message registered for `name`, or null; valid until the table is cleared.
  const char* operator[](const char* name) const;
  // Forgets every message. A parser empties its thread's table before it is built, so that its
  // messages do not depend on the parsers built earlier on the thread.
  void clear() { messages_.clear(); }

 private:
  std::map<std::string, std::string> messages_;
};

namespace results {

// The diagnostics of one build, owned by its compiler blackboard.
class ApiErrorInfo {
 public:
  // Empties the calling thread's api_error_info_buffer and removes every file and record.
  // Takes diagnostics_mutex.
  void reset();

  DiagnosticsSinks sinks;
};

// The last text to_string produced on this thread.
extern thread_local std::string api_error_info_buffer;

// `file` with every invalid UTF-8 sequence replaced by U+FFFD; the name a file's diagnostics
// are stored and echoed under.
std::string valid_file_name(const std::string& file);

// The functions below work on the build bound to the calling thread's parser context and throw
// std::logic_error when none is bound.

// The sink map itself. Reporters of other threads write to it under diagnostics_mutex: hold
// that lock while reading it during a parallel phase, or take copy_sinks().
DiagnosticsSinks& sinks();
// A copy of the sink map, taken under diagnostics_mutex.
DiagnosticsSinks copy_sinks();
// The list of `file` (stored under valid_file_name(file)), created empty when missing.
// Reporters call it under diagnostics_mutex.
std::vector<DiagnosticsInfo>& sink(const std::string& file);
// Whether any record is an error (not a warning, note or marker); takes diagnostics_mutex.
bool has_errors();
// The number of error records over all files; takes diagnostics_mutex.
unsigned count_errors();

// The "sink" object of the compile diagnostics JSON: one array per file, one object per record
// with "line" and "column" (only when line is not -1), "msg", "type" and "code" (only when not
// 0). Takes no lock.
nlohmann::json format_results(DiagnosticsSinks& sinks);

// The compile diagnostics JSON of `blackboard`'s build, {"return":<no errors>,"sink":{...}},
// compact with keys in byte order, stored in this thread's api_error_info_buffer. The pointer
// is valid until the next to_string or ApiErrorInfo::reset on this thread. Takes
// diagnostics_mutex; never throws for text that is not UTF-8 (it is replaced).
const char* to_string(const Blackboard& blackboard);

}  // namespace results
}  // namespace compiler
}  // namespace jov
