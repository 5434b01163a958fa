// Rule-transducer labels: the top bits give an arc's kind, the low 24 bits an identifier or a
// symbol index (OR-ed with the kind, so they stay below 0x1000000). Written by the rule
// compiler, read by the rule runtime and the transducer builder.
#pragma once

#include <cstdint>
#include <string>

#include "core-tlex/builder_labels.h"

namespace jov {
namespace compiler {

constexpr std::uint32_t NVK_TOKEN = 0x10000000u;
constexpr std::uint32_t NVK_CONCEPT = 0x20000000u;
constexpr std::uint32_t NVK_CONCEPT_BEGIN = 0x30000000u;
constexpr std::uint32_t NVK_CONCEPT_END = 0x40000000u;
// OR-ed with the input symbol index of "0x50000000@<attribute text>".
constexpr std::uint32_t NVK_ATTRIBUTES = 0x50000000u;
constexpr std::uint32_t NVK_CAPTURE_BEGIN = 0x60000000u;
constexpr std::uint32_t NVK_CAPTURE_END = 0x70000000u;
using jov::tlex::NVK_ANY_TOKEN;
using jov::tlex::NVK_OPERATOR_SHORTEST_MATCH;
// OR-ed with the input symbol index of "0xa0000000+<property name>".
constexpr std::uint32_t NVK_PROPERTIES = 0xa0000000u;
constexpr std::uint32_t NVK_NEGATION = 0xc0000000u;
constexpr std::uint32_t NVK_NEGATION_MATCH = 0xc1000000u;
constexpr std::uint32_t NVK_NEGATION_CONTINUE = 0xc2000000u;
constexpr std::uint32_t NVK_NEGATION_END = 0xc3000000u;

namespace detail {

// The symbol text a lowering pass pushes for a label: "0x" and lower-case hex digits, no
// padding (0 gives "0x0"). Label replacement reads it back as a number.
std::string make_string_id(const unsigned& label);

}  // namespace detail

}  // namespace compiler
}  // namespace jov
