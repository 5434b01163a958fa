// The redirectable output and error streams.
#include "util/output.h"

#include <atomic>
#include <iostream>

namespace jov {
namespace output {
namespace {

std::atomic<std::ostream*> g_out{nullptr};
std::atomic<std::ostream*> g_err{nullptr};
std::atomic<const std::streambuf*> g_capture_front{nullptr};
std::atomic<std::streambuf*> g_capture_behind{nullptr};

// Forwards every write at once to std::cerr's buffer of the moment, or past a registered
// capture. It holds no buffer and no state, so threads may share it.
class StandardErrorBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::streambuf* next = target();
    return next == nullptr ? traits_type::eof() : next->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streambuf* next = target();
    return next == nullptr ? 0 : next->sputn(s, n);
  }
  int sync() override {
    std::streambuf* next = target();
    return next == nullptr ? 0 : next->pubsync();
  }

 private:
  static std::streambuf* target() {
    std::streambuf* current = std::cerr.rdbuf();
    const std::streambuf* front = g_capture_front.load(std::memory_order_acquire);
    if (front != nullptr && current == front) {
      return g_capture_behind.load(std::memory_order_acquire);
    }
    return current;
  }
};

// Never destroyed, so texts written while the process exits still arrive.
std::ostream& default_error() {
  static std::ostream* const stream = [] {
    auto* made = new std::ostream(new StandardErrorBuffer);
    made->tie(&std::cout);
    made->setf(std::ios_base::unitbuf);
    return made;
  }();
  return *stream;
}

}  // namespace

std::ostream& out() {
  std::ostream* stream = g_out.load(std::memory_order_acquire);
  return stream != nullptr ? *stream : std::cout;
}

std::ostream& err() {
  std::ostream* stream = g_err.load(std::memory_order_acquire);
  return stream != nullptr ? *stream : default_error();
}

void set_output_stream(std::ostream* stream) { g_out.store(stream, std::memory_order_release); }

void set_error_stream(std::ostream* stream) { g_err.store(stream, std::memory_order_release); }

void bypass_error_capture(const std::streambuf* front, std::streambuf* behind) {
  // `behind` first: a reader that sees `front` must see its `behind`.
  g_capture_behind.store(behind, std::memory_order_release);
  g_capture_front.store(front, std::memory_order_release);
}

}  // namespace output
}  // namespace jov
