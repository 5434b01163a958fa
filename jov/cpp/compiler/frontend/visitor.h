// The walk every pass over a syntax tree uses: Visitor<T> calls the pass's enter and leave
// handlers node by node, in source order.
#pragma once

#include <type_traits>
#include <utility>

#include <boost/variant/apply_visitor.hpp>

#include "compiler/frontend/syntax_tree.h"

namespace jov {
namespace compiler {
namespace ast {

namespace detail {

template <typename Pass, typename Node, typename = void>
struct has_enter : std::false_type {};
template <typename Pass, typename Node>
struct has_enter<Pass, Node,
                 std::void_t<decltype(std::declval<const Pass&>().enter(std::declval<Node&>()))>>
    : std::true_type {};

template <typename Pass, typename Node, typename = void>
struct has_leave : std::false_type {};
template <typename Pass, typename Node>
struct has_leave<Pass, Node,
                 std::void_t<decltype(std::declval<const Pass&>().leave(std::declval<Node&>()))>>
    : std::true_type {};

template <typename Node, typename Kind>
constexpr bool is_kind = std::is_same_v<std::remove_const_t<Node>, Kind>;

}  // namespace detail

// A pass T offers, for the node kinds it cares about, `bool enter(Node&) const` (true: visit
// the children) and, for kinds with children, `void leave(Node&) const`; kinds it does not
// handle are entered with true and left silently. Node may be const or not, so passes can
// rewrite the tree in place. The visitor holds a copy of the pass: passes keep their state by
// reference. Traversal order:
// - Root, Namespace, PriorityGroup: statements in order (the latter two between enter/leave);
// - Lexicon: enter, then enter for each entry; Rule: enter, then the items of its top-level
//   capture, which itself gets no calls;
// - nested RuleCapture, RuleConcept, RuleGroup: enter, their items when enter returned true,
//   then leave whatever enter returned;
// - RuleToken, RuleOperator, Instance, Variable, AnnotationDefinition, StatementDecorator:
//   enter only.
template <typename T>
class Visitor {
 public:
  explicit Visitor(T pass) : pass_(std::move(pass)) {}

  const T& pass() const { return pass_; }

  template <typename Node>
  void operator()(Node& node) const {
    using node::RuleConcept;
    using node::RuleGroup;
    using node::RuleCapture;
    if constexpr (detail::is_kind<Node, node::Root>) {
      for (auto& statement : node.statements) (*this)(statement);
    } else if constexpr (detail::is_kind<Node, node::Statement> ||
                         detail::is_kind<Node, node::RuleItem>) {
      boost::apply_visitor([this](auto& alternative) { (*this)(alternative); }, node);
    } else if constexpr (detail::is_kind<Node, node::Lexicon>) {
      if (enter(node)) {
        for (auto& entry : node.entries) enter(entry);
      }
    } else if constexpr (detail::is_kind<Node, node::Rule>) {
      if (enter(node)) {
        for (auto& item : node.capture.items) (*this)(item);
      }
    } else if constexpr (detail::is_kind<Node, RuleCapture> ||
                         detail::is_kind<Node, RuleConcept>) {
      if (enter(node)) {
        for (auto& item : node.items) (*this)(item);
      }
      leave(node);
    } else if constexpr (detail::is_kind<Node, RuleGroup>) {
      if (enter(node)) {
        for (auto& member : node.members) (*this)(member);
      }
      leave(node);
    } else if constexpr (detail::is_kind<Node, node::Namespace> ||
                         detail::is_kind<Node, node::PriorityGroup>) {
      if (enter(node)) {
        for (auto& statement : node.statements) (*this)(statement);
      }
      leave(node);
    } else {
      static_assert(detail::is_kind<Node, node::RuleToken> ||
                        detail::is_kind<Node, node::RuleOperator> ||
                        detail::is_kind<Node, node::Instance> ||
                        detail::is_kind<Node, node::Variable> ||
                        detail::is_kind<Node, node::AnnotationDefinition> ||
                        detail::is_kind<Node, node::StatementDecorator> ||
                        detail::is_kind<Node, node::LexiconEntry>,
                    "not a syntax-tree node");
      enter(node);
    }
  }

 private:
  template <typename Node>
  bool enter(Node& node) const {
    if constexpr (detail::has_enter<T, Node>::value) {
      return pass_.enter(node);
    } else {
      return true;
    }
  }

  template <typename Node>
  void leave(Node& node) const {
    if constexpr (detail::has_leave<T, Node>::value) pass_.leave(node);
  }

  T pass_;
};

}  // namespace ast
}  // namespace compiler
}  // namespace jov
