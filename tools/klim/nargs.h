// Cardinalities: how many values a command-line handler takes, and how many it has taken.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace klim {
namespace core {
namespace nargs {

// A small polymorphic counter owned by one handler. Not thread-safe.
class INArgs {
 public:
  virtual ~INArgs() = default;
  // Shown in the help's argument list and quoted by error messages ("1 argument").
  virtual std::string description() const = 0;
  // Shown in the usage line ("1", "+", "?", "*").
  virtual std::string symbol() const = 0;
  // A separately owned copy, the count of values taken included.
  virtual std::unique_ptr<INArgs> clone() const = 0;
  // The handler still requires at least one more value.
  virtual bool must_have_next() const = 0;
  // The handler may accept one more value.
  virtual bool may_have_next() const = 0;
  // One more value was consumed.
  virtual void next() = 0;
  // Forgets the values consumed so far.
  virtual void reset() = 0;
};

}  // namespace nargs
}  // namespace core

namespace nargs {

// Exactly n values.
class FixedNumber : public core::nargs::INArgs {
 public:
  explicit FixedNumber(std::uint32_t n) : n(n) {}

  std::string description() const override {
    if (n == 0) return "no arguments";
    return std::to_string(n) + (n == 1 ? " argument" : " arguments");
  }
  std::string symbol() const override { return std::to_string(n); }
  std::unique_ptr<core::nargs::INArgs> clone() const override {
    return std::make_unique<FixedNumber>(*this);
  }
  bool must_have_next() const override { return count < n; }
  bool may_have_next() const override { return must_have_next(); }
  void next() override { ++count; }
  void reset() override { count = 0; }

  std::uint32_t n;
  std::uint32_t count = 0;
};

// "+": at least one value, no upper bound.
class OneOrMore : public core::nargs::INArgs {
 public:
  std::string description() const override { return "one or more arguments"; }
  std::string symbol() const override { return "+"; }
  std::unique_ptr<core::nargs::INArgs> clone() const override {
    return std::make_unique<OneOrMore>(*this);
  }
  bool must_have_next() const override { return count == 0; }
  bool may_have_next() const override { return true; }
  void next() override { ++count; }
  void reset() override { count = 0; }

  std::uint32_t count = 0;
};

// "?": zero or one value.
class Optional : public core::nargs::INArgs {
 public:
  std::string description() const override { return "an optional argument"; }
  std::string symbol() const override { return "?"; }
  std::unique_ptr<core::nargs::INArgs> clone() const override {
    return std::make_unique<Optional>(*this);
  }
  bool must_have_next() const override { return false; }
  bool may_have_next() const override { return count == 0; }
  void next() override { ++count; }
  void reset() override { count = 0; }

  std::uint32_t count = 0;
};

// "*": any number of values. Keeps no count: the passes alone decide where the values end.
class ZeroOrMore : public core::nargs::INArgs {
 public:
  std::string description() const override { return "zero or more arguments"; }
  std::string symbol() const override { return "*"; }
  std::unique_ptr<core::nargs::INArgs> clone() const override {
    return std::make_unique<ZeroOrMore>(*this);
  }
  bool must_have_next() const override { return false; }
  bool may_have_next() const override { return true; }
  void next() override {}
  void reset() override {}
};

}  // namespace nargs
}  // namespace klim
