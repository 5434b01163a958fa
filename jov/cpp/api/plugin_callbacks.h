// The C++ part of the plugin call-backs: the reading of a token by index. The C call-backs are
// declared in jov_api.h.
#pragma once

#include "api/jov_api.h"

namespace jov {
namespace norvik {
class MorphData;
}  // namespace norvik
}  // namespace jov

extern "C" {
// Reading i (from 0) of a token, owned by the token; null past the end, for a negative i, for
// null and for an annotation that is not a token.
JOV_API_EXPORT jov::norvik::MorphData* find_morph_data(const plugin_Annotation* token, int i);
}
