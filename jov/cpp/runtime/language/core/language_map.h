// Language names: the table from language codes to long language names and back, the long
// name of a code or name, and the genitive suffix of a long language name. The tables are built
// once and never change: every function is thread-safe.
#pragma once

#include <map>
#include <set>
#include <string>

namespace jov {
namespace language {

using LanguageMap = std::map<std::string, std::string>;

// "not-supported": what the lookups answer for an unknown code or name.
const std::string& not_supported();

// Upper-case code ("EN", "ZH-HANS") to lower-case long name ("english"); 186 rows. Both
// functions return the same table, which lives for the process.
const LanguageMap& get_language_map();
const LanguageMap& language_map();
// A new set of all the codes of the code table.
std::set<std::string> get_language_codes();

// The long name of a code or name. A two-byte text is a code (any case): its long name, or
// "not-supported". A text naming an existing regular file comes back unchanged. Anything else
// is lower-cased (ASCII) and, with `strict`, must be a known long name, else "not-supported".
std::string longname(const std::string& text, bool strict);
// The code of an exact long name ("DA" for "danish", the first code of a name with two), or
// "not-supported".
const std::string& get_code(const std::string& name);
// True when the exact text is a long name of the table.
bool is_known_language(const std::string& name);

// The genitive suffix of an exact long language name ("s" for "swedish"), or a reference to
// the empty text.
const std::string& get_genitive_form(const std::string& language);

}  // namespace language
}  // namespace jov
