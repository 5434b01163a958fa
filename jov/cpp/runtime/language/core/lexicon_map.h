// The lexicons of a loaded domain by the text stream they are read on.
#pragma once

#include <map>
#include <memory>

#include "util/options.h"

namespace jov {
namespace norvik {
namespace core {
class LexiconFacade;
}  // namespace core

// Ordered by stream type, the order in which the lexicon pass consults them.
using LexiconMap = std::map<text_stream_type, std::shared_ptr<core::LexiconFacade>>;

}  // namespace norvik
}  // namespace jov
