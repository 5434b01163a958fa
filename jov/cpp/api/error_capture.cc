// The exception firewall of the exported functions and the text protocols they share.
#include "api/error_capture.h"

#include <cstring>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "util/exception.h"
#include "util/logger.h"

namespace jov {
namespace api {

namespace {

// Taken from the field itself, so the copy limit follows the record's declared size.
constexpr size_t kMessageSize = sizeof(jov_exception::what_);

}  // namespace

void fill_record(jov_exception* error, int type, const char* message) noexcept {
  if (error == nullptr) return;
  error->type = type;
  std::strncpy(error->what_, message == nullptr ? "" : message, kMessageSize);
}

void record_current_exception(jov_exception* error) noexcept {
  try {
    // Rethrows the exception being handled so the clauses below can sort it by type; with none in
    // flight this would end the program. The first match wins, so std::exception must stay after
    // the classes derived from it: std::length_error gives 4, std::bad_alloc gives 2.
    throw;
  } catch (const JSONThrowException& e) {
    fill_record(error, 5, e.what());
  } catch (const Exception& e) {
    fill_record(error, 1, e.what());
  } catch (const std::runtime_error& e) {
    fill_record(error, 3, e.what());
  } catch (const std::logic_error& e) {
    fill_record(error, 4, e.what());
  } catch (const std::exception& e) {
    fill_record(error, 2, e.what());
  } catch (...) {
    fill_record(error, 2, "unknown exception");
  }
}

void log_current_exception(const char* function) noexcept {
  std::string message;
  try {
    throw;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown exception";
  }
  // The function is noexcept, so an exception leaving the logger would terminate the process.
  try {
    wlog::log(wlog::kRuntimeComponent, wlog::kError, [&](std::ostream& out) {
      out << function << ": " << message;
    });
  } catch (...) {
    // A logger that throws cannot be told about it either.
  }
}

void throw_not_initialized(const char* name) {
  std::ostringstream message;
  message << name << " has not been initialized.";
  throw Exception(message);
}

void throw_wrong_handle(const char* name) {
  std::ostringstream message;
  message << name << " handle expected.";
  throw Exception(message);
}

std::string text_of(const char* text, size_t length, const char* what) {
  if (text == nullptr) {
    if (length == 0) return std::string();
    throw std::logic_error(std::string("Null text with a length given for ") + what + ".");
  }
  // Copies by length, so embedded NULs are kept, unlike the overload below, which stops at the
  // first one.
  return std::string(text, length);
}

std::string text_of(const char* text, const char* what) {
  if (text == nullptr) throw std::logic_error(std::string("Null text given for ") + what + ".");
  return std::string(text);
}

const char* thread_local_text(std::string& buffer, std::string text, size_t* length) {
  buffer = std::move(text);
  if (length != nullptr) *length = buffer.size();
  return buffer.c_str();
}

bool copy_with_capacity(const std::string& text, char* buffer, size_t& length) {
  // The parameter carries the capacity in and the text's length out, so the capacity must be saved
  // before it is overwritten.
  const size_t capacity = length;
  length = text.size();
  if (capacity < text.size()) return false;
  // Checked only after the size test, so a null buffer with capacity 0 can be used to ask for the
  // length of a non-empty text.
  if (buffer == nullptr) throw std::logic_error("Null buffer given for the text.");
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return true;
}

size_t bounded_copy(const std::string& text, char* buffer, size_t size) {
  // A size of 0 asks only for the length, so a null buffer is accepted here.
  if (size == 0) return text.size();
  if (buffer == nullptr) throw std::logic_error("Null buffer given for the text.");
  const size_t copied = text.size() < size ? text.size() : size;
  std::memcpy(buffer, text.data(), copied);
  // The padding also supplies the terminator: 3 bytes into a size of 8 leave 5 NULs, while 8 bytes
  // into 8 leave none.
  if (copied < size) std::memset(buffer + copied, 0, size - copied);
  return text.size();
}

}  // namespace api
}  // namespace jov
