// The break iterator compiled from a language's tokenizer rule text. Include only from sources
// that work with ICU directly; language_module.h knows it by name only.
#pragma once

#include <unicode/rbbi.h>

#include <memory>

namespace jov {
namespace norvik {
namespace core {

// Owns the iterator and so the binary rule image it hands out.
struct CompiledRules {
  std::unique_ptr<icu::RuleBasedBreakIterator> iterator;
};

}  // namespace core
}  // namespace norvik
}  // namespace jov
