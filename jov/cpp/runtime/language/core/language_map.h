// Language codes and names: upper-case codes ("EN", "ZH-HANS") to the lower-case long names
// that name language modules and data files, the reverse map, and the genitive suffix of a
// few names. All tables are constant once built (on first use): every function is
// thread-safe, and returned references live for the process.
#pragma once

#include <map>
#include <set>
#include <string>

namespace jov {
namespace language {

using LanguageMap = std::map<std::string, std::string>;

// The text "not-supported", returned when a code or name is unknown.
const std::string& not_supported();
// The empty text, returned when a name has no genitive suffix.
const std::string& empty();

// Code to long name, 186 rows. Both names give the same object.
const LanguageMap& get_language_map();
const LanguageMap& language_map();
// A new set of every code of the code table.
std::set<std::string> get_language_codes();

// The long language name for a code or a name. A two-byte text is a code, upper-cased (ASCII)
// and looked up: its name, else "not-supported". A longer text naming an existing regular
// file comes back unchanged. Anything else comes back lower-cased (ASCII); with `strict`,
// "not-supported" unless that is a known long name.
std::string longname(const std::string& language, bool strict);
// The code of an exact long name ("DA" for "danish": the code that sorts first wins), or
// not_supported().
const std::string& get_code(const std::string& language);
// True when the exact text is a long name of the code table.
bool is_known_language(const std::string& language);
// The genitive suffix of an exact long name ("s" for "swedish"), or empty().
const std::string& get_genitive_form(const std::string& language);

}  // namespace language
}  // namespace jov
