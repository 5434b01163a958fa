// The named handlers: an option with values, an on/off switch (toggle) and a flag.
#pragma once

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "klim/actions.h"
#include "klim/context.h"
#include "klim/core.h"
#include "klim/handler.h"
#include "klim/nargs.h"
#include "klim/properties.h"
#include "klim/text.h"

namespace klim {
namespace handler {

// A named option followed by its values: --tool raw, --expression a b c, -j 4.
class Option : public core::handler::IHandler,
               public core::handler::property::Named,
               public core::handler::property::Help<Option>,
               public core::handler::property::Required<Option>,
               public core::handler::property::Cardinality<Option>,
               public core::handler::property::Actionable<Option> {
 public:
  // One text value, stored into the variable.
  Option(std::string longhand, std::string shorthand, std::string& variable)
      : Named(std::move(longhand), std::move(shorthand)) {
    single_(action::store(variable));
  }
  Option(std::string longhand, std::string& variable) : Named(std::move(longhand)) {
    single_(action::store(variable));
  }
  // Any number of text values, appended to the list.
  Option(std::string longhand, std::string shorthand, std::vector<std::string>& list)
      : Named(std::move(longhand), std::move(shorthand)) {
    list_(list);
  }
  Option(std::string longhand, std::vector<std::string>& list) : Named(std::move(longhand)) {
    list_(list);
  }
  // One integer value (see core::traits::conversion<int>).
  Option(std::string longhand, std::string shorthand, int& variable)
      : Named(std::move(longhand), std::move(shorthand)) {
    single_(action::store(variable));
  }

  bool is_valid() const override { return !actions_.empty() && names_valid && cardinality_valid; }
  std::string name() const override { return name_(); }
  std::string type() const override { return "Option"; }
  bool accept(core::handler::visitor::IVisitor<true>& visitor) const override {
    return visitor.visit(*this);
  }
  bool accept(core::handler::visitor::IVisitor<false>& visitor) override {
    return visitor.visit(*this);
  }
  std::unique_ptr<core::handler::IHandler> clone() const override {
    return std::make_unique<Option>(*this);
  }

  // Consumes the name, then values while the cardinality allows and the words are not claimed by
  // another handler.
  bool parse(core::Context& context) override {
    if (!context.has_argument()) return false;
    context.args->consume();
    if (!context.configuration.implicit_values) {
      if (!context.has_argument()) return true;
      bool done = false;
      return process_value_(context, done);
    }
    while (context.has_argument()) {
      bool done = false;
      if (!process_value_(context, done)) return false;
      if (done) return true;
    }
    return true;
  }

  // Only a required handler is checked: it must have been chosen and have its values.
  bool is_satisfied(core::Context& context) const override {
    return check_required_(context) && check_values_(context);
  }

  void reset_() override { cardinality->reset(); }

 private:
  template <class Action>
  void single_(const Action& store_action) {
    cardinality = std::make_unique<nargs::FixedNumber>(1);
    add_action(store_action);
  }

  void list_(std::vector<std::string>& list) {
    single_(action::store(list));
    nargs("*");
  }

  static bool option_like_(const std::string& word) {
    return core::name::is_shorthand(word) || core::name::is_longhand(word);
  }

  // Decides about the word at the cursor: takes it as a value (done stays false), leaves it to
  // the passes (done), or records why it cannot be taken (false).
  bool process_value_(core::Context& context, bool& done) {
    const std::string value = context.argument();
    if (value.empty() && !context.configuration.empty_values) {
      core::Error(context.result) << core::handler::name_of(*this, true)
                                  << " expects non-empty arguments";
      done = true;
      return false;
    }
    if (context.could_continue && context.could_continue(context)) {
      done = true;
      return true;
    }
    if (!context.configuration.option_like_values && option_like_(value)) {
      done = true;
      return true;
    }
    if (cardinality->may_have_next()) {
      if (!apply_actions_(context)) return false;
      context.args->consume();
      cardinality->next();
      return true;
    }
    switch (context.phase) {
      case core::OptionsLastPass:
        unexpected_(context, value);
        return false;
      case core::OptionsFirstPass:
        if (option_like_(value) || !context.args->is_last()) {
          done = true;
          return true;
        }
        // The last word may still be a positional argument: look ahead into that pass.
        context.phase = core::Positionals;
        if (context.could_continue && context.could_continue(context)) {
          done = true;
          return true;
        }
        unexpected_(context, value);
        return false;
      default:
        done = true;
        return true;
    }
  }

  void unexpected_(core::Context& context, const std::string& value) const {
    core::Error(context.result) << "Unexpected value " << core::string::surround(value, "'")
                                << " for " << core::handler::name_of(*this)
                                << ": expected " << cardinality->description();
  }
};

// An on/off switch: --stem, --stem yes, --stem=false, --no-stem.
class Toggle : public core::handler::IHandler,
               public core::handler::property::Named,
               public core::handler::property::Help<Toggle>,
               public core::handler::property::Required<Toggle>,
               public core::handler::property::Actionable<Toggle> {
 public:
  using Setter = std::function<bool(core::Context&, bool)>;
  using Getter = std::function<bool()>;

  Toggle(std::string longhand, std::string shorthand, bool& variable)
      : Named(std::move(longhand), std::move(shorthand)) {
    bind_(variable);
  }
  Toggle(std::string longhand, bool& variable) : Named(std::move(longhand)) { bind_(variable); }

  bool is_valid() const override { return names_valid && valid; }
  std::string name() const override { return name_(); }
  std::string type() const override { return "Toggle"; }
  bool accept(core::handler::visitor::IVisitor<true>& visitor) const override {
    return visitor.visit(*this);
  }
  bool accept(core::handler::visitor::IVisitor<false>& visitor) override {
    return visitor.visit(*this);
  }
  std::unique_ptr<core::handler::IHandler> clone() const override {
    return std::make_unique<Toggle>(*this);
  }

  // Consumes the name and, when it follows, one of true/yes/y/1 or false/no/n/0 (any case).
  bool parse(core::Context& context) override {
    if (!context.has_argument()) return false;
    std::string word = context.argument();
    context.args->consume();
    if (context.configuration.dash_arguments) core::handler::dash(word);
    const bool negating = word == negation_longhand;
    bool value = true;
    bool explicit_value = false;
    if (context.has_argument()) {
      std::string text = context.argument();
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (text == "true" || text == "yes" || text == "y" || text == "1") {
        explicit_value = true;
      } else if (text == "false" || text == "no" || text == "n" || text == "0") {
        explicit_value = true;
        value = false;
      }
    }
    if (!setter(context, negating ? !value : value)) return false;
    if (explicit_value) context.args->consume();
    return apply_actions_(context);
  }

  bool is_satisfied(core::Context& context) const override { return check_required_(context); }

  // Stores the switch's value; false stops the processing.
  Setter setter;
  // The bound variable's current value, shown as the default in help; may be empty.
  Getter getter;
  bool valid = true;
  // "--no-" and the long name without its dashes; empty without a long name.
  std::string negation_longhand;

 private:
  void bind_(bool& variable) {
    setter = [&variable](core::Context&, bool value) {
      variable = value;
      return true;
    };
    getter = [&variable] { return variable; };
    if (longhand) negation_longhand = "--no-" + longhand->substr(2);
  }
};

// A named word without values: --help. Its actions run with the flag as the current argument.
class Flag : public core::handler::IHandler,
             public core::handler::property::Named,
             public core::handler::property::Help<Flag>,
             public core::handler::property::Required<Flag>,
             public core::handler::property::Actionable<Flag> {
 public:
  explicit Flag(std::string longhand) : Named(std::move(longhand)) {}
  Flag(std::string longhand, std::string shorthand)
      : Named(std::move(longhand), std::move(shorthand)) {}

  bool is_valid() const override { return names_valid; }
  std::string name() const override { return name_(); }
  std::string type() const override { return "Flag"; }
  bool accept(core::handler::visitor::IVisitor<true>& visitor) const override {
    return visitor.visit(*this);
  }
  bool accept(core::handler::visitor::IVisitor<false>& visitor) override {
    return visitor.visit(*this);
  }
  std::unique_ptr<core::handler::IHandler> clone() const override {
    return std::make_unique<Flag>(*this);
  }

  bool parse(core::Context& context) override {
    if (!context.has_argument()) return false;
    if (!apply_actions_(context)) return false;
    context.args->consume();
    return true;
  }

  bool is_satisfied(core::Context& context) const override { return check_required_(context); }
};

}  // namespace handler
}  // namespace klim
