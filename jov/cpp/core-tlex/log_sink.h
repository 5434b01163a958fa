// The transducer library's log sink: its messages are collected per thread instead of printed,
// and its errors reach the caller as TLEXException.
#pragma once

#include <sstream>
#include <string>

#include "core-tlex/tlex_exception.h"

namespace jov {
namespace tlex {

// One message of the transducer library. A message of type exactly "FATAL" throws
// TLEXException (type, ": ", text, line end) from the destructor; any other is dropped silently.
class LogMessage {
 public:
  explicit LogMessage(const std::string& type);
  ~LogMessage() noexcept(false);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

 private:
  std::stringstream stream_;
  bool fatal_;
};

// Guards the transducer-library calls made during its lifetime on this thread; every library
// call that can log (algorithms, reading, writing) belongs inside one. The library is switched
// (once per process) to report errors instead of ending the process, and what it logs on this
// thread is captured instead of reaching standard error; other threads' standard-error output
// passes unchanged. Scopes nest; each sees only what was logged during its own life.
//
// Process-wide effects, set up exactly once (thread-safe) by the first LibraryCall and kept
// until exit: the transducer library's error flag is cleared for every caller, and std::cerr's
// buffer is replaced by a capturing one in front of the buffer it had then. A host that later
// gives std::cerr a buffer of its own also ends the capture: the transducer library's messages
// then reach that buffer and check() no longer sees them. The library's own error texts
// (output::err()) never pass through the capture.
// Not copyable; use on one thread.
class LibraryCall {
 public:
  explicit LibraryCall(const char* operation);
  ~LibraryCall();
  LibraryCall(const LibraryCall&) = delete;
  LibraryCall& operator=(const LibraryCall&) = delete;

  // Throws TLEXException "FATAL: " + the first error the library logged in this scope + line end;
  // when it logged none but `failed` is set (a network carrying the library's error property),
  // the text names the operation instead. Returns normally otherwise.
  void check(bool failed = false);

  // True when the library logged an error (or fatal) message in this scope.
  bool logged_error() const;

 private:
  std::string log_;
  std::string* outer_;
  const char* operation_;
};

}  // namespace tlex
}  // namespace jov
