// The annotation a rule, capture or lexicon assigns, and the attribute values of concept
// definitions: value types the syntax tree, the compiler tables and the runtime share.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace jov {
namespace compiler {
namespace ast {
namespace node {

// Ordered (key, value) texts in source order; duplicate keys stay.
using PairList = std::vector<std::pair<std::string, std::string>>;

// The annotation a rule, capture or lexicon assigns: a URI and its attribute pairs (values keep
// the text as written, quoted values with their quotes).
class AssignCaptureGroup {
 public:
  using Attributes = PairList;

  AssignCaptureGroup() = default;
  AssignCaptureGroup(std::string uri, Attributes attributes)
      : uri_(std::move(uri)), attributes_(std::move(attributes)) {}

  // Empty when the source gave no annotation; writable so that passes can set it.
  std::string& uri() { return uri_; }
  const std::string& uri() const { return uri_; }
  Attributes& attributes() { return attributes_; }
  const Attributes& attributes() const { return attributes_; }

  // The URI, followed by "(k=v;k2=v2)" when there are attributes.
  std::string identifier() const;

  friend bool operator==(const AssignCaptureGroup& a, const AssignCaptureGroup& b) {
    return a.uri_ == b.uri_ && a.attributes_ == b.attributes_;
  }
  friend bool operator!=(const AssignCaptureGroup& a, const AssignCaptureGroup& b) {
    return !(a == b);
  }

 private:
  std::string uri_;
  Attributes attributes_;
};

// [uri, [[key, value], ...]]. from_json throws the JSON library's type error for a value that
// is not an array or holds elements of the wrong kind, its out-of-range error for an array
// shorter than two; the target changes only when both elements were read.
void to_json(nlohmann::json& j, const AssignCaptureGroup& group);
void from_json(const nlohmann::json& j, AssignCaptureGroup& group);

// One attribute value of an "on" definition, alternatives in this order.
using AttributeValue =
    std::variant<std::string, AssignCaptureGroup, std::vector<AssignCaptureGroup>, PairList>;

}  // namespace node
}  // namespace ast
}  // namespace compiler
}  // namespace jov
