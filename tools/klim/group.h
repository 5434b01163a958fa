// A group of handlers shown as one unit in the help text. The searches find its elements; the
// group itself is counted whenever one of them is chosen.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "klim/context.h"
#include "klim/core.h"
#include "klim/handler.h"

namespace klim {
namespace handler {
namespace group {

class Interface : public core::handler::IHandler {
 public:
  Interface(std::string name, std::string type, std::string help = std::string(),
            bool required = false)
      : required(required),
        name_text(std::move(name)),
        type_text(std::move(type)),
        help_text(std::move(help)) {}

  Interface(const Interface& other)
      : core::handler::IHandler(other),
        required(other.required),
        name_text(other.name_text),
        type_text(other.type_text),
        help_text(other.help_text) {
    for (const auto& element : other.elements) add(*element);
  }
  Interface& operator=(const Interface&) = delete;

  // Adds a copy of the handler as the group's last element.
  Interface& add(const core::handler::IHandler& handler) {
    elements.push_back(handler.clone());
    elements.back()->parent = this;
    return *this;
  }

  bool is_valid() const override {
    for (const auto& element : elements) {
      if (!element->is_valid()) return false;
    }
    return true;
  }
  std::string name() const override { return name_text; }
  std::string type() const override { return type_text; }
  bool accept(core::handler::visitor::IVisitor<true>& visitor) const override {
    return visitor.visit(*this);
  }
  bool accept(core::handler::visitor::IVisitor<false>& visitor) override {
    return visitor.visit(*this);
  }
  std::unique_ptr<core::handler::IHandler> clone() const override {
    return std::make_unique<Interface>(*this);
  }

  // The group takes no words itself: its elements are chosen instead.
  bool parse(core::Context&) override { return false; }

  bool is_satisfied(core::Context& context) const override {
    if (required && context.info(*this).nr_parses == 0) {
      core::Error(context.result) << core::handler::name_of(*this, true) << " is required";
      return false;
    }
    for (const auto& element : elements) {
      if (!element->is_satisfied(context)) return false;
    }
    return true;
  }

  void reset_() override {
    for (auto& element : elements) element->reset_();
  }

  // Lets every element accept the visitor in order; false as soon as one answers false.
  bool accept_on_elements(core::handler::visitor::IVisitor<true>& visitor) const {
    for (const auto& element : elements) {
      if (!element->accept(visitor)) return false;
    }
    return true;
  }

  bool required;
  std::string name_text;
  std::string type_text;
  std::string help_text;
  std::vector<std::unique_ptr<core::handler::IHandler>> elements;
};

}  // namespace group
}  // namespace handler
}  // namespace klim
