// The rule-transducer labels the builder itself writes: the operators ".." / ".?" and the
// any-token item. The rule compiler's label table takes them from here.
#pragma once

#include <cstdint>

namespace jov {
namespace tlex {

// Placed between rule items by the operators ".." and ".?".
constexpr std::uint32_t NVK_OPERATOR_SHORTEST_MATCH = 0x80000000u;
// Matches any one token.
constexpr std::uint32_t NVK_ANY_TOKEN = 0x90000000u;

}  // namespace tlex
}  // namespace jov
