// The transducer library's log sink and the guard around library calls.
#include "core-tlex/log_sink.h"

#include <fst/flags.h>
#include <fst/util.h>

#include <iostream>
#include <streambuf>

#include "util/output.h"

namespace jov {
namespace tlex {

LogMessage::LogMessage(const std::string& type) : fatal_(type == "FATAL") {
  stream_ << type << ": ";
}

LogMessage::~LogMessage() noexcept(false) {
  stream_ << '\n';
  if (fatal_) throw TLEXException(stream_.str());
}

namespace {

// What the library logs on this thread while a LibraryCall is alive; null otherwise.
thread_local std::string* t_capture = nullptr;
// Where the message being captured began, to pass a process-ending message through.
thread_local size_t t_message_begin = 0;

// Sits in front of standard error's buffer. It keeps no buffer of its own, so every write
// reaches it at once and is routed by the writing thread alone: into that thread's capture,
// or on to the original buffer.
class CaptureBuffer : public std::streambuf {
 public:
  explicit CaptureBuffer(std::streambuf* next) : next_(next) {}
  std::streambuf* next() const { return next_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (t_capture != nullptr) {
      t_capture->push_back(traits_type::to_char_type(c));
      return c;
    }
    return next_ == nullptr ? traits_type::eof() : next_->sputc(traits_type::to_char_type(c));
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (t_capture != nullptr) {
      t_capture->append(s, static_cast<size_t>(n));
      return n;
    }
    return next_ == nullptr ? 0 : next_->sputn(s, n);
  }

  // The library flushes at the end of every message. A "FATAL" message is followed by the end
  // of the process, which no guard can stop, so it is passed on rather than lost.
  int sync() override {
    if (t_capture == nullptr) return next_ == nullptr ? 0 : next_->pubsync();
    std::string& text = *t_capture;
    if (t_message_begin < text.size() && text.compare(t_message_begin, 7, "FATAL: ") == 0 &&
        next_ != nullptr) {
      next_->sputn(text.data() + t_message_begin,
                   static_cast<std::streamsize>(text.size() - t_message_begin));
      next_->pubsync();
    }
    t_message_begin = text.size();
    return 0;
  }

 private:
  std::streambuf* next_;
};

// Installed once per process, on first use; removed at exit unless someone has replaced it
// since. The library's own error stream writes past it, so a text of ours written inside a
// LibraryCall is neither taken for the transducer library's nor lost.
class Hook {
 public:
  Hook() : buffer_(std::cerr.rdbuf()) {
    // Errors then set the network's error property and are logged instead of ending the process.
    FLAGS_fst_error_fatal = false;
    output::bypass_error_capture(&buffer_, buffer_.next());
    std::cerr.rdbuf(&buffer_);
  }
  ~Hook() {
    if (std::cerr.rdbuf() == &buffer_) std::cerr.rdbuf(buffer_.next());
    output::bypass_error_capture(nullptr, nullptr);
  }

 private:
  CaptureBuffer buffer_;
};

// A function-local static: the first caller installs it, concurrent first callers wait for it.
void install_hook() { static Hook hook; }

// The text of the first error or fatal message in `log`, with its line end; empty when none.
std::string first_error(const std::string& log) {
  for (size_t line = 0; line < log.size();) {
    size_t end = log.find('\n', line);
    end = end == std::string::npos ? log.size() : end + 1;
    for (const char* type : {"ERROR: ", "FATAL: "}) {
      if (log.compare(line, 7, type) == 0) return log.substr(line + 7, end - line - 7);
    }
    line = end;
  }
  return std::string();
}

}  // namespace

LibraryCall::LibraryCall(const char* operation) : outer_(t_capture), operation_(operation) {
  install_hook();
  t_capture = &log_;
  t_message_begin = 0;
}

LibraryCall::~LibraryCall() {
  t_capture = outer_;
  t_message_begin = outer_ == nullptr ? 0 : outer_->size();
}

bool LibraryCall::logged_error() const { return !first_error(log_).empty(); }

void LibraryCall::check(bool failed) {
  std::string message = first_error(log_);
  if (message.empty()) {
    if (!failed) return;
    message = std::string(operation_) + ": the transducer library marked the network as failed";
  }
  log_.clear();
  t_message_begin = 0;
  if (message.back() == '\n') message.pop_back();
  LogMessage("FATAL").stream() << message;
}

}  // namespace tlex
}  // namespace jov
