// The exception firewall of the exported functions and the text protocols they share: the
// error record filled from a caught exception, thread-local text results, the caller buffer
// with capacity and the bounded copy into a caller buffer.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "api/jov_api.h"
#include "api/object.h"

namespace jov {
namespace api {

// Copies `message` into the record's what_ as a bounded copy of 1024 bytes: padded with NULs
// when shorter, unterminated when 1024 bytes or longer. Does nothing for a null record.
void fill_record(jov_exception* error, int type, const char* message) noexcept;

// Called inside a catch block: fills the record from the exception in flight, testing
// jov::JSONThrowException (5), jov::Exception (1), std::runtime_error (3),
// std::logic_error (4), std::exception (2) in that order; anything else is type 2
// "unknown exception".
void record_current_exception(jov_exception* error) noexcept;

// Called inside a catch block of a function that has no record: logs the exception in flight
// at error level for the analysis runtime, naming `function`.
void log_current_exception(const char* function) noexcept;

// Runs body(); on any exception fills the record and returns `failure`. The body's result is
// returned unchanged on success and the record is not touched.
template <typename Result, typename Body>
Result guarded(jov_exception* error, Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    record_current_exception(error);
    return failure;
  }
}

// The same for a body without result.
template <typename Body>
void guarded_void(jov_exception* error, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    record_current_exception(error);
  }
}

// For functions without a record: on any exception logs it and returns `failure`.
template <typename Result, typename Body>
Result guarded_logged(const char* function, Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    log_current_exception(function);
    return failure;
  }
}

// The handle object behind a handle, as the class the function needs. Throws jov::Exception
// "<name> has not been initialized." for a null handle and "<name> handle expected." for a
// handle of another class. `name` names the handle as the messages do ("Engine", "Result
// Object").
template <typename Handle>
Handle& handle_cast(jov_object* handle, const char* name);
template <typename Handle>
const Handle& handle_cast(const jov_object* handle, const char* name);

[[noreturn]] void throw_not_initialized(const char* name);
[[noreturn]] void throw_wrong_handle(const char* name);

template <typename Handle>
Handle& handle_cast(jov_object* handle, const char* name) {
  Object* object = Object::from_handle(handle);
  if (object == nullptr) throw_not_initialized(name);
  Handle* result = dynamic_cast<Handle*>(object);
  if (result == nullptr) throw_wrong_handle(name);
  return *result;
}

template <typename Handle>
const Handle& handle_cast(const jov_object* handle, const char* name) {
  return handle_cast<Handle>(const_cast<jov_object*>(handle), name);
}

// The text of a (pointer, length) pair: exactly `length` bytes; the empty text for a null
// pointer with length 0. Throws std::logic_error naming `what` for a null pointer with a
// non-zero length.
std::string text_of(const char* text, size_t length, const char* what);
// The text of a NUL-terminated parameter; throws std::logic_error naming `what` for null.
std::string text_of(const char* text, const char* what);

// Replaces the buffer's content with `text`, stores its length through `length` when that is
// not null and returns the buffer's characters, valid until the buffer next changes.
const char* thread_local_text(std::string& buffer, std::string text, size_t* length);

// Delivers `text` into a caller buffer of capacity `length` (room for length + 1 bytes): when
// it fits, copies it with a NUL after it and returns true; otherwise copies nothing and
// returns false. Either way `length` becomes the text's length.
bool copy_with_capacity(const std::string& text, char* buffer, size_t& length);

// Copies `text` into the caller buffer as a bounded copy of `size` bytes (padded with NULs,
// unterminated when it does not fit) and returns the text's full length; a result of `size`
// or more tells the caller it did not fit.
size_t bounded_copy(const std::string& text, char* buffer, size_t size);

}  // namespace api
}  // namespace jov
