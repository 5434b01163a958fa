// Rule-transducer labels under the compiler's names (the kinds, masks and helpers are
// domain_file::label's), and the symbol text of a label. Written by the rule compiler.
#pragma once

#include <cstdint>
#include <string>

#include "format/domain_file.h"

namespace jov {
namespace compiler {

// The compiler's names of the label kinds domain_file::label defines.
constexpr std::uint32_t NVK_TOKEN = domain_file::label::kToken;
constexpr std::uint32_t NVK_CONCEPT = domain_file::label::kConcept;
constexpr std::uint32_t NVK_CONCEPT_BEGIN = domain_file::label::kConceptBegin;
constexpr std::uint32_t NVK_CONCEPT_END = domain_file::label::kConceptEnd;
constexpr std::uint32_t NVK_ATTRIBUTES = domain_file::label::kAttributes;
constexpr std::uint32_t NVK_CAPTURE_BEGIN = domain_file::label::kCaptureBegin;
constexpr std::uint32_t NVK_CAPTURE_END = domain_file::label::kCaptureEnd;
using jov::tlex::NVK_ANY_TOKEN;
using jov::tlex::NVK_OPERATOR_SHORTEST_MATCH;
constexpr std::uint32_t NVK_PROPERTIES = domain_file::label::kProperties;
constexpr std::uint32_t NVK_NEGATION = domain_file::label::kNegation;
constexpr std::uint32_t NVK_NEGATION_MATCH = domain_file::label::kNegationMatch;
constexpr std::uint32_t NVK_NEGATION_CONTINUE = domain_file::label::kNegationContinue;
constexpr std::uint32_t NVK_NEGATION_END = domain_file::label::kNegationEnd;

namespace detail {

// The symbol text a lowering pass pushes for a label: "0x" and lower-case hex digits, no
// padding (0 gives "0x0"). Label replacement reads it back as a number.
std::string make_string_id(const unsigned& label);

}  // namespace detail

}  // namespace compiler
}  // namespace jov
