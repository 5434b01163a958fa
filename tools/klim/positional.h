// The handler of the words that follow no option name, such as a program's input files.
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
#include "klim/properties.h"
#include "klim/text.h"

namespace klim {
namespace handler {

class Positional : public core::handler::IHandler,
                   public core::handler::property::Help<Positional>,
                   public core::handler::property::Required<Positional>,
                   public core::handler::property::Cardinality<Positional>,
                   public core::handler::property::Actionable<Positional> {
 public:
  // Appends every value to the list; takes "*" unless nargs says otherwise.
  Positional(std::string name, std::vector<std::string>& list) : name_text(std::move(name)) {
    cardinality = std::make_unique<nargs::FixedNumber>(1);
    cardinality = std::make_unique<nargs::ZeroOrMore>();
    add_action(action::store(list));
  }

  // A plain name: not one that reads as an option.
  bool is_valid() const override {
    return cardinality_valid && !core::name::is_shorthand(name_text) &&
           !core::name::is_longhand(name_text);
  }
  std::string name() const override { return name_text; }
  std::string type() const override { return "Positional argument"; }
  bool accept(core::handler::visitor::IVisitor<true>& visitor) const override {
    return visitor.visit(*this);
  }
  bool accept(core::handler::visitor::IVisitor<false>& visitor) override {
    return visitor.visit(*this);
  }
  std::unique_ptr<core::handler::IHandler> clone() const override {
    return std::make_unique<Positional>(*this);
  }

  // Takes values until a word is claimed by another handler or the cardinality is full.
  bool parse(core::Context& context) override {
    if (context.info(*this).nr_parses == 0) return false;
    if (!context.has_argument()) return false;
    while (context.has_argument()) {
      if (context.could_continue && context.could_continue(context)) return true;
      if (!cardinality->may_have_next()) return true;
      if (!apply_actions_(context)) return false;
      context.args->consume();
      cardinality->next();
    }
    if (cardinality->must_have_next()) {
      core::Error(context.result) << "Missing value(s) for " << core::handler::name_of(*this)
                                  << ": expected " << cardinality->description();
      return false;
    }
    return true;
  }

  // Only a required handler is checked: it must have been chosen and have its values.
  bool is_satisfied(core::Context& context) const override {
    return check_required_(context) && check_values_(context);
  }

  void reset_() override { cardinality->reset(); }

  std::string name_text;
};

}  // namespace handler
}  // namespace klim
