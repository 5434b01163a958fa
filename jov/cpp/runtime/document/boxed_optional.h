// An optional value that costs one pointer while absent, for members most objects never set
// (a concept's parents and instance key: a document holds a concept per sentence at least).
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace jov {
namespace norvik {

// Reads like std::optional<T>; a present value sits in a heap block of its own. Copies are
// deep. Thread-compatible: one thread at a time.
template <class T>
class BoxedOptional {
 public:
  BoxedOptional() = default;
  BoxedOptional(std::nullopt_t) {}  // NOLINT: as std::optional
  BoxedOptional(const BoxedOptional& other) : value_(copy(other)) {}
  BoxedOptional(BoxedOptional&&) noexcept = default;
  BoxedOptional& operator=(const BoxedOptional& other) {
    if (this != &other) value_ = copy(other);
    return *this;
  }
  BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
  BoxedOptional& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  template <class U, class = std::enable_if_t<!std::is_same_v<std::decay_t<U>, BoxedOptional> &&
                                              !std::is_same_v<std::decay_t<U>, std::nullopt_t>>>
  BoxedOptional& operator=(U&& value) {
    if (value_) {
      *value_ = std::forward<U>(value);
    } else {
      value_ = std::make_unique<T>(std::forward<U>(value));
    }
    return *this;
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() { value_.reset(); }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
    return a && b ? *a == *b : a.has_value() == b.has_value();
  }
  friend bool operator!=(const BoxedOptional& a, const BoxedOptional& b) { return !(a == b); }
  friend bool operator==(const BoxedOptional& a, const std::optional<T>& b) {
    return a && b ? *a == *b : a.has_value() == b.has_value();
  }
  friend bool operator!=(const BoxedOptional& a, const std::optional<T>& b) { return !(a == b); }

 private:
  static std::unique_ptr<T> copy(const BoxedOptional& other) {
    return other ? std::make_unique<T>(*other) : nullptr;
  }

  std::unique_ptr<T> value_;
};

}  // namespace norvik
}  // namespace jov
