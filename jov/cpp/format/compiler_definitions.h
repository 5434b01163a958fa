// Names shared by the compiler's front end, its passes and the rule runtime.
#pragma once

#include <string>

namespace jov {
namespace compiler {

// "_contains": a pattern key that the rule matchers handle themselves before they use
// Concept::match.
extern const std::string NVK_ATT_KW_CONTAINS;

// The build option that turns strict warnings into errors.
constexpr char option_strict[] = "strict";
// The keywords a statement decorator ("@keyword: value") may use.
namespace statement_decorators {
namespace keywords {
constexpr char stem[] = "stem";
constexpr char test[] = "test";
constexpr char dependency[] = "dependency";
constexpr char expected[] = "expected";
constexpr char not_expected[] = "not_expected";
constexpr char language[] = "language";
}  // namespace keywords
}  // namespace statement_decorators

}  // namespace compiler

namespace norvik {

// Built-in rule function names: the parser accepts exactly these "nvk::" names, the rule
// runtime runs them.
constexpr char FUNC_ANAPHORA[] = "nvk::anaphora";
constexpr char FUNC_FILTER[] = "nvk::filter";
constexpr char FUNC_DELETE[] = "nvk::delete";
constexpr char FUNC_REWRITE[] = "nvk::rewrite";
constexpr char FUNC_PUSH_ATT[] = "nvk::push_att";
constexpr char FUNC_INHERIT[] = "nvk::inherit";
constexpr char FUNC_SET_DOCUMENT_DATE[] = "nvk::set_document_date";
constexpr char FUNC_RESOLVE_DATE[] = "nvk::resolve_date";
constexpr char FUNC_SET_MEMENTO[] = "nvk::set_memento";
constexpr char FUNC_HAS_MEMENTO[] = "nvk::has_memento";
constexpr char FUNC_SET_METADATA[] = "nvk::set_metadata";

}  // namespace norvik
}  // namespace jov
