// Value actions: what a handler does with each value it takes, typically storing it, converted,
// into one of the program's variables.
#pragma once

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "klim/context.h"
#include "klim/core.h"
#include "klim/handler.h"
#include "klim/text.h"

namespace klim {
namespace core {

namespace action {

class IAction {
 public:
  virtual ~IAction() = default;
  virtual std::unique_ptr<IAction> clone() const = 0;
  // Runs the action on the argument at the context's cursor; false stops the processing (the
  // error is recorded in the context).
  virtual bool apply(Context& context) = 0;
};

}  // namespace action

namespace traits {

// Conversion of a command-line word to a value type; no result when the word does not convert.
template <class T>
struct conversion;

template <>
struct conversion<std::string> {
  static constexpr const char* description = "a text";
  static optional<std::string> run(const std::string& text) { return text; }
};

template <>
struct conversion<int> {
  static constexpr const char* description = "an integer";

  // Reads a number as the C library reads a double (hexadecimal and exponents included, trailing
  // characters ignored), after one final unit letter became an exponent: 2k is 2000, 3M is
  // 3000000. Texts with a "." and numbers above the int range give no result; numbers below it
  // give the smallest int; the rest is truncated toward zero.
  static optional<int> run(std::string text) {
    if (text.find('.') != std::string::npos) return std::nullopt;
    static const char* const kSuffixes[][2] = {
        {"D", "e1"}, {"h", "e2"},  {"k", "e3"},  {"K", "e3"}, {"M", "e6"},
        {"G", "e9"}, {"T", "e12"}, {"P", "e15"}, {"E", "e18"},
    };
    for (const auto& [letter, exponent] : kSuffixes) {
      const auto at = text.find(letter);
      if (at != std::string::npos && at + 1 == text.size()) {
        text.replace(at, 1, exponent);
        break;
      }
    }
    const char* start = text.c_str();
    char* end = nullptr;
    const double number = std::strtod(start, &end);
    if (end == start || std::isnan(number) ||
        number > static_cast<double>(std::numeric_limits<int>::max())) {
      return std::nullopt;
    }
    if (number < static_cast<double>(std::numeric_limits<int>::min())) {
      return std::numeric_limits<int>::min();
    }
    return static_cast<int>(number);
  }
};

}  // namespace traits
}  // namespace core

namespace action {

// An action over values of type T: apply converts the current argument and calls run.
template <class T>
class Interface : public core::action::IAction {
 public:
  virtual bool run(core::Context& context, const T& value) = 0;

  bool apply(core::Context& context) override {
    const std::string argument = context.argument();
    const core::optional<T> value = core::traits::conversion<T>::run(argument);
    if (!value) {
      core::Error error(context.result);
      if (context.current_handler != nullptr) {
        error << core::handler::name_of(*context.current_handler, true) << " expects ";
      } else {
        error << "Value expects ";
      }
      error << core::traits::conversion<T>::description << " (not "
            << core::string::surround(argument, "'") << ")";
      return false;
    }
    return run(context, *value);
  }
};

// Runs a function on each value: one taking the value, or one taking the context and the value;
// exactly one is set. A false answer without a recorded message records "Could not process".
template <class T>
class Run : public Interface<T> {
 public:
  using ValueFunction = std::function<bool(const T&)>;
  using ContextFunction = std::function<bool(core::Context&, const T&)>;

  explicit Run(ValueFunction function) : value_function(std::move(function)) {}
  explicit Run(ContextFunction function) : context_function(std::move(function)) {}

  std::unique_ptr<core::action::IAction> clone() const override {
    return std::make_unique<Run>(*this);
  }

  bool run(core::Context& context, const T& value) override {
    const bool done =
        value_function ? (*value_function)(value) : (*context_function)(context, value);
    if (!done && context.result.message.empty()) {
      core::Error(context.result) << "Could not process "
                                  << core::string::surround(context.argument(), "'");
    }
    return done;
  }

  core::optional<ValueFunction> value_function;
  core::optional<ContextFunction> context_function;
};

// Stores each value into the variable (the last one wins).
template <class T>
Run<T> store(T& variable) {
  return Run<T>(typename Run<T>::ValueFunction([&variable](const T& value) {
    variable = value;
    return true;
  }));
}

// Appends each value to the list.
inline Run<std::string> store(std::vector<std::string>& list) {
  return Run<std::string>(Run<std::string>::ValueFunction([&list](const std::string& value) {
    list.push_back(value);
    return true;
  }));
}

}  // namespace action
}  // namespace klim
