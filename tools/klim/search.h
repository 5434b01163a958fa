// Searches that decide which handler takes the word under the cursor: a custom handler that
// claims it, a named handler whose name it is, or the next unused positional handler.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "klim/context.h"
#include "klim/custom.h"
#include "klim/group.h"
#include "klim/handler.h"
#include "klim/handlers.h"
#include "klim/positional.h"
#include "klim/properties.h"

namespace klim {
namespace core {
namespace handler {
namespace search {

// A search visits the top-level handlers in order until one visit answers stop (false), then
// `found` holds its result (null when nothing matched). Groups are searched element by element.
class ISearch : public visitor::IVisitor<true> {
 public:
  explicit ISearch(const Context& context) : context(context) {}

  bool visit(const klim::handler::group::Interface& group) override {
    return group.accept_on_elements(*this);
  }
  using visitor::IVisitor<true>::visit;

  const Context& context;
  const IHandler* found = nullptr;
};

// Flags, options and toggles by name. An exact long or short name stops the search; a short name
// guessed from the long name of a handler without one is kept but lets the search go on, so that
// an exact match later wins.
class Option : public ISearch {
 public:
  explicit Option(const Context& context) : ISearch(context) {
    word_ = context.argument();
    if (context.configuration.dash_arguments) dash(word_);
  }

  bool visit(const klim::handler::Flag& handler) override { return named_(handler, handler); }
  bool visit(const klim::handler::Interface&) override { return true; }
  bool visit(const klim::handler::Option& handler) override { return named_(handler, handler); }
  bool visit(const klim::handler::Positional&) override { return true; }
  bool visit(const klim::handler::Toggle& handler) override {
    if (!named_(handler, handler)) return false;
    if (!handler.negation_longhand.empty() && word_ == handler.negation_longhand) {
      found = &handler;
      return false;
    }
    return true;
  }
  using ISearch::visit;

 private:
  bool named_(const IHandler& handler, const property::Named& names) {
    if (names.longhand && word_ == *names.longhand) {
      found = &handler;
      return false;
    }
    if (names.shorthand && word_ == *names.shorthand) {
      found = &handler;
      return false;
    }
    if (names.longhand && !names.shorthand && word_ == name::guess_shorthand(*names.longhand)) {
      found = &handler;
    }
    return true;
  }

  std::string word_;
};

// Custom handlers that recognise the word themselves.
class Custom : public ISearch {
 public:
  using ISearch::ISearch;

  bool visit(const klim::handler::Flag&) override { return true; }
  bool visit(const klim::handler::Interface& handler) override {
    if (!handler.recognizes_(context)) return true;
    found = &handler;
    return false;
  }
  bool visit(const klim::handler::Option&) override { return true; }
  bool visit(const klim::handler::Positional&) override { return true; }
  bool visit(const klim::handler::Toggle&) override { return true; }
  using ISearch::visit;
};

// The first positional handler that has not been chosen yet, for a word that does not look like
// an option (a negative number does not).
class Positional : public ISearch {
 public:
  using ISearch::ISearch;

  bool visit(const klim::handler::Flag&) override { return true; }
  bool visit(const klim::handler::Interface&) override { return true; }
  bool visit(const klim::handler::Option&) override { return true; }
  bool visit(const klim::handler::Positional& handler) override {
    const std::string word = context.argument();
    if (!word.empty() && !name::is_number(word) && word[0] == '-') return true;
    if (name::is_longhand(word) || context.nr_parses(handler) != 0) return true;
    found = &handler;
    return false;
  }
  bool visit(const klim::handler::Toggle&) override { return true; }
  using ISearch::visit;
};

// Runs its searches in order on each handler; stops as soon as one stops. `found` is that of the
// last search consulted.
class FirstMatch : public ISearch {
 public:
  explicit FirstMatch(const Context& context) : ISearch(context) {}

  FirstMatch& add(std::unique_ptr<ISearch> search) {
    searches.push_back(std::move(search));
    return *this;
  }

  bool visit(const klim::handler::Flag& handler) override { return chain_(handler); }
  bool visit(const klim::handler::Interface& handler) override { return chain_(handler); }
  bool visit(const klim::handler::Option& handler) override { return chain_(handler); }
  bool visit(const klim::handler::Positional& handler) override { return chain_(handler); }
  bool visit(const klim::handler::Toggle& handler) override { return chain_(handler); }
  bool visit(const klim::handler::group::Interface& handler) override { return chain_(handler); }

  std::vector<std::unique_ptr<ISearch>> searches;

 private:
  bool chain_(const IHandler& handler) {
    for (auto& search : searches) {
      const bool go_on = handler.accept(*search);
      found = search->found;
      if (!go_on) return false;
    }
    return true;
  }
};

// Lets the top-level handlers accept the search in order until one stops it; returns what it
// found.
inline const IHandler* run(const Handlers& handlers, ISearch& search) {
  for (const auto& handler : handlers.handlers) {
    if (!handler->accept(search)) break;
  }
  return search.found;
}

}  // namespace search
}  // namespace handler
}  // namespace core
}  // namespace klim
