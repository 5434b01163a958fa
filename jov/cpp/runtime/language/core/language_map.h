// Language names: the genitive suffix of a long language name.
#pragma once

#include <string>

namespace jov {
namespace language {

// The genitive suffix of an exact long language name ("s" for "swedish"), or a reference to
// the empty text. The table is constant: thread-safe, and the reference lives for the process.
const std::string& get_genitive_form(const std::string& language);

}  // namespace language
}  // namespace jov
