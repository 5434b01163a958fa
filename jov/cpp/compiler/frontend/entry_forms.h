// How a lexicon entry text is read: raw entries (between triple double quotes, taken
// literally) and entries that hold wildcard characters (patterns).
#pragma once

#include <string>
#include <string_view>

#include "util/export.h"

namespace jov {
namespace compiler {

// True when the text holds one of ( * + . ? [ \ { | ; the closing brackets, ^ and $ do not
// count. The pointer form stops at the first NUL byte.
bool has_wildcards(const char* text);
bool has_wildcards(std::string_view text);

// Whether a lexicon entry is raw: it starts with three double quotes and ends with three (the
// same three may serve for both). Exported: programs outside the library read entries too.
NORVIK_EXPORT bool is_raw_lexicon_entry(const std::string& entry);

// A raw entry becomes what stands between its first and last three double quotes (what
// follows the first three when it is shorter than six); any other text stays as it is.
void strip_raw_lexicon_entry(std::string& entry);

}  // namespace compiler
}  // namespace jov
