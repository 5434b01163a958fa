// Visitors over the handler tree: collectors of one handler kind, foreach over what they
// collect, and a visitor that applies one function to every handler.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "klim/core.h"
#include "klim/custom.h"
#include "klim/group.h"
#include "klim/handler.h"
#include "klim/handlers.h"
#include "klim/positional.h"

namespace klim {
namespace core {
namespace handler {
namespace visitor {
namespace collector {

// Collects the handlers of kind T with their depth, descending into groups. For T =
// group::Interface a group is recorded before its elements.
template <class T, bool Const = true>
class Recursive : public IVisitor<true> {
  static_assert(Const, "collectors are read-only visitors");

 public:
  using handler_type = T;

  bool visit(const klim::handler::Flag& handler) override { return record_(handler); }
  bool visit(const klim::handler::Interface& handler) override { return record_(handler); }
  bool visit(const klim::handler::Option& handler) override { return record_(handler); }
  bool visit(const klim::handler::Positional& handler) override { return record_(handler); }
  bool visit(const klim::handler::Toggle& handler) override { return record_(handler); }
  bool visit(const klim::handler::group::Interface& group) override {
    record_(group);
    ++depth;
    const bool go_on = group.accept_on_elements(*this);
    if (go_on) --depth;
    return go_on;
  }

  std::vector<std::pair<const T*, std::uint32_t>> handlers;
  std::uint32_t depth = 0;

 private:
  template <class U>
  bool record_(const U& handler) {
    if constexpr (std::is_same_v<T, U>) handlers.emplace_back(&handler, depth);
    return true;
  }
};

// Collects the top-level handlers of kind T; does not descend into groups.
template <class T, bool Const = true>
class NonRecursive : public IVisitor<true> {
  static_assert(Const, "collectors are read-only visitors");

 public:
  using handler_type = T;

  bool visit(const klim::handler::Flag& handler) override { return record_(handler); }
  bool visit(const klim::handler::Interface& handler) override { return record_(handler); }
  bool visit(const klim::handler::Option& handler) override { return record_(handler); }
  bool visit(const klim::handler::Positional& handler) override { return record_(handler); }
  bool visit(const klim::handler::Toggle& handler) override { return record_(handler); }
  bool visit(const klim::handler::group::Interface& group) override { return record_(group); }

  std::vector<const T*> handlers;

 private:
  template <class U>
  bool record_(const U& handler) {
    if constexpr (std::is_same_v<T, U>) handlers.push_back(&handler);
    return true;
  }
};

}  // namespace collector

// Calls `function` for each handler that a fresh Collector (a Recursive collector) gathers from
// the set, with its depth, when `filter` agrees; false as soon as the function answers false.
// Empty callables throw std::bad_function_call.
template <class Collector, class HandlerSet>
bool foreach(
    const HandlerSet& set,
    const std::function<bool(const typename Collector::handler_type&, std::uint32_t)>& function,
    const std::function<bool(const typename Collector::handler_type&, std::uint32_t)>& filter) {
  Collector collector;
  for (const auto& handler : set.handlers) {
    if (!handler->accept(collector)) break;
  }
  const auto collected = collector.handlers;
  for (const auto& [handler, depth] : collected) {
    if (filter(*handler, depth) && !function(*handler, depth)) return false;
  }
  return true;
}

// Calls one function on every visited handler, whatever its kind, and answers what it answers.
template <bool Const = true>
class ApplyFunction : public IVisitor<true> {
  static_assert(Const, "the function visitor is read-only");

 public:
  using Function = std::function<bool(const IHandler&)>;

  explicit ApplyFunction(Function function) : function(std::move(function)) {}

  bool visit(const klim::handler::Flag& handler) override { return function(handler); }
  bool visit(const klim::handler::Interface& handler) override { return function(handler); }
  bool visit(const klim::handler::Option& handler) override { return function(handler); }
  bool visit(const klim::handler::Positional& handler) override { return function(handler); }
  bool visit(const klim::handler::Toggle& handler) override { return function(handler); }
  bool visit(const klim::handler::group::Interface& handler) override {
    return function(handler);
  }

  Function function;
};

}  // namespace visitor
}  // namespace handler
}  // namespace core
}  // namespace klim
