// An annotation assignment of a rule or lexicon statement: the annotation URI and its ordered
// key/value attribute texts.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace jov {
namespace compiler {
namespace ast {
namespace node {

class AssignCaptureGroup {
 public:
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  AssignCaptureGroup() = default;
  AssignCaptureGroup(std::string uri, Attributes attributes)
      : uri_(std::move(uri)), attributes_(std::move(attributes)) {}

  // Empty when no annotation was given; writable so that passes can set it.
  std::string& uri() { return uri_; }
  const std::string& uri() const { return uri_; }
  // Values keep the text as written (quoted values with their quotes); writable.
  Attributes& attributes() { return attributes_; }
  const Attributes& attributes() const { return attributes_; }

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

}  // namespace node
}  // namespace ast
}  // namespace compiler
}  // namespace jov
