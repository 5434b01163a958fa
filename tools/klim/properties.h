// The properties handlers are made of: names, help text, the required mark, a cardinality and a
// list of value actions. Each setter returns the handler, so a declaration reads fluently.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "klim/actions.h"
#include "klim/context.h"
#include "klim/core.h"
#include "klim/handler.h"
#include "klim/nargs.h"
#include "klim/text.h"

namespace klim {
namespace core {
namespace handler {
namespace property {

// A long name ("--tool") and a short name ("-t"), either optional. Names may be declared with or
// without their dashes and with "_" for "-".
class Named {
 public:
  // One name: "f" becomes -f, "tool" becomes --tool, "ab" becomes -ab.
  explicit Named(std::string text) {
    dash(text);
    if (!text.empty() && text[0] != '-') text = (text.size() < 3 ? "-" : "--") + text;
    take_(text);
    validate_();
  }

  // A long and a short name: "input-file" and "f" give --input-file and -f.
  Named(std::string first, std::string second) {
    dash(first);
    dash(second);
    prefix(first, second);
    take_(first);
    take_(second);
    validate_();
  }

  // The long name, then the short name in parentheses when both exist: --help (-h).
  std::string name_() const {
    if (longhand && shorthand) return *longhand + " " + string::surround(*shorthand, "(");
    if (longhand) return *longhand;
    if (shorthand) return *shorthand;
    return std::string();
  }

  optional<std::string> longhand;
  optional<std::string> shorthand;
  bool names_valid = false;

 private:
  void take_(const std::string& text) {
    if (name::is_longhand(text)) {
      longhand = text;
    } else if (name::is_shorthand(text)) {
      shorthand = text;
    }
  }

  void validate_() {
    names_valid = (longhand || shorthand) && (!longhand || name::is_longhand(*longhand)) &&
                  (!shorthand || name::is_shorthand(*shorthand));
  }
};

template <class T>
class Help {
 public:
  T& set_help(std::string text) {
    help = std::move(text);
    return static_cast<T&>(*this);
  }

  std::string help;
};

template <class T>
class Required {
 public:
  T& set_required(bool value = true) {
    required = value;
    return static_cast<T&>(*this);
  }

  bool required = false;

 protected:
  // False, with "<Type> '<name>' is required" recorded, for a required handler never chosen.
  bool check_required_(Context& context) const {
    const T& self = static_cast<const T&>(*this);
    if (!required || context.info(self).nr_parses != 0) return true;
    Error(context.result) << name_of(self, true) << " is required";
    return false;
  }
};

// The owned cardinality of a handler's values.
template <class T>
class Cardinality {
 public:
  Cardinality() = default;
  Cardinality(const Cardinality& other)
      : cardinality(other.cardinality ? other.cardinality->clone() : nullptr),
        cardinality_valid(other.cardinality_valid) {}
  Cardinality& operator=(const Cardinality& other) {
    if (this != &other) {
      cardinality = other.cardinality ? other.cardinality->clone() : nullptr;
      cardinality_valid = other.cardinality_valid;
    }
    return *this;
  }

  // "+" one or more, "*" zero or more, "?" optional; any other text leaves the cardinality as it
  // is and makes the handler invalid.
  T& nargs(const std::string& text) {
    if (text == "+") {
      cardinality = std::make_unique<klim::nargs::OneOrMore>();
    } else if (text == "*") {
      cardinality = std::make_unique<klim::nargs::ZeroOrMore>();
    } else if (text == "?") {
      cardinality = std::make_unique<klim::nargs::Optional>();
    } else {
      cardinality_valid = false;
    }
    return static_cast<T&>(*this);
  }

  std::unique_ptr<nargs::INArgs> cardinality;
  bool cardinality_valid = true;

 protected:
  // False, with "<Type> '<name>' expects <description>" recorded, for a required handler whose
  // cardinality still must take a value.
  bool check_values_(Context& context) const {
    const T& self = static_cast<const T&>(*this);
    if (!self.required || !cardinality->must_have_next()) return true;
    Error(context.result) << name_of(self, true) << " expects " << cardinality->description();
    return false;
  }
};

// The owned actions run on each value the handler takes, in order of addition.
template <class T>
class Actionable {
 public:
  Actionable() = default;
  Actionable(const Actionable& other) { copy_(other); }
  Actionable& operator=(const Actionable& other) {
    if (this != &other) copy_(other);
    return *this;
  }

  // Adds a copy of the action.
  T& add_action(const action::IAction& action) {
    actions_.push_back(action.clone());
    return static_cast<T&>(*this);
  }

  std::vector<std::unique_ptr<action::IAction>> actions_;

 protected:
  // Applies every action to the current argument; false at the first that fails.
  bool apply_actions_(Context& context) {
    for (auto& action : actions_) {
      if (!action->apply(context)) return false;
    }
    return true;
  }

 private:
  void copy_(const Actionable& other) {
    actions_.clear();
    for (const auto& action : other.actions_) actions_.push_back(action->clone());
  }
};

}  // namespace property
}  // namespace handler
}  // namespace core
}  // namespace klim
