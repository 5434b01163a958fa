// The reference-counted base of every handle object of the exported interface. A handle is
// the address of the object's handle part; the count starts at 1.
#pragma once

#include <atomic>
#include <cstdint>

#include "api/jov_api.h"

namespace jov {
namespace api {

// Counting is atomic, so handles may be shared and released on any thread.
// The handle given out is the address of the object's jov_object part.
class Object : private jov_object {
 public:
  Object() : jov_object{0} {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  jov_object* handle() { return static_cast<jov_object*>(this); }
  // The object of a handle; null for null.
  static Object* from_handle(jov_object* h) {
    return h == nullptr ? nullptr : static_cast<Object*>(h);
  }

  void add_ref() { count_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the call that brings the count to 0 deletes the object and returns
  // true. The object must not be touched after that.
  bool dec_ref() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    delete this;
    return true;
  }
  int32_t ref_count() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> count_{1};
};

}  // namespace api
}  // namespace jov
