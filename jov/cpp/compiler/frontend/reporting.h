// The functions every part of the compiler reports diagnostics with. They drop masked codes,
// keep messages valid UTF-8, echo to the console when the build asks for it and append to the
// current source's list in the build bound to the calling thread (which must have one: they
// throw std::logic_error otherwise). Thread-safe: all reports pass through diagnostics_mutex.
#pragma once

#include <exception>
#include <mutex>
#include <string>

#include "compiler/frontend/diagnostics.h"

namespace jov {
namespace compiler {

// Serialises every report, and the readers of the sink maps.
extern std::mutex diagnostics_mutex;

// The file name a thread without a bound build reports.
extern const std::string finename_notset;
// Stands for a message or context that is not valid UTF-8.
constexpr char ERROR_MSG_INVALID_UTF8[] = "Cannot display context, has invalid utf8 characters";
// The file name of diagnostics that concern no source.
constexpr char kApplicationFile[] = "app";

// Thrown by semantic actions after they reported, to abandon a parse that cannot go on. The
// private base keeps handlers of std::exception from catching it.
class ParseException : private std::exception {};

// An error; `context` is appended to the message when not empty. Errors keep no code: `code`
// only decides masking.
void compiler_error(std::string message, int line, int column, const std::string& context,
                    long code);
// A context line of a syntax error; never masked.
void compiler_error_marker(std::string message, int line, int column);
// A warning; the only kind that keeps its code.
void compiler_warning(std::string message, int line, int column, long code);
void compiler_note(std::string message, int line, int column, long code);
// An uncoded error under a strict build, else a warning.
void compiler_strict_warning(const std::string& message, int line, int column, long code);
// An error or note about no source: file "app", line -1, column 0, never masked.
void application_error(const std::string& message);
void application_note(const std::string& message);

// The console echo of one record about to be appended to `file`'s list; prints only when the
// bound build's result type is console. Called by the reporters under diagnostics_mutex.
void callback_diagnostics(const std::string& file, const DiagnosticsInfo& record);

}  // namespace compiler
}  // namespace jov
