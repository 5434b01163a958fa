// Text and JSON forms of annotation assignments.
#include "format/capture_group.h"

#include <nlohmann/json.hpp>

namespace jov {
namespace compiler {
namespace ast {
namespace node {

std::string AssignCaptureGroup::identifier() const {
  std::string text = uri_;
  if (attributes_.empty()) return text;
  text += '(';
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    if (i > 0) text += ';';
    text += attributes_[i].first;
    text += '=';
    text += attributes_[i].second;
  }
  text += ')';
  return text;
}

void to_json(nlohmann::json& j, const AssignCaptureGroup& group) {
  nlohmann::json attributes = nlohmann::json::array();
  for (const auto& [key, value] : group.attributes()) {
    attributes.push_back(nlohmann::json::array({key, value}));
  }
  j = nlohmann::json::array({group.uri(), std::move(attributes)});
}

void from_json(const nlohmann::json& j, AssignCaptureGroup& group) {
  // The const subscript of a non-array throws the library's "cannot use operator[]" type error;
  // at() keeps a short array from being read past its end.
  if (!j.is_array()) (void)j[0];
  std::string uri = j.at(0).get<std::string>();
  PairList attributes = j.at(1).get<PairList>();
  group.uri() = std::move(uri);
  group.attributes() = std::move(attributes);
}

}  // namespace node
}  // namespace ast
}  // namespace compiler
}  // namespace jov
