// Finding a domain's files and reading its information file (".dom_info", JSON beside the
// ".dom" file or "domain.dom_info" in a domain folder), its concept lists and its output filter.
// No function keeps state or takes a lock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "runtime/document/output_filter.h"

namespace qel {
namespace domain {
namespace info {

extern const std::string DOM;           // "dom"
extern const std::string DOM_INFO;      // "dom_info"
extern const std::string CONCEPTS;      // "concepts"
extern const std::string CONCEPT;       // "concept"
extern const std::string LANGUAGE;      // "language"
extern const std::string RULES;         // "rules"
extern const std::string LEXICONS;      // "lexicons"
extern const std::string EXAMPLES;      // "examples"
extern const std::string DEPENDENCIES;  // "dependencies"
extern const std::string DOMAINS;       // "domains"
extern const std::string RUN_ORDER;     // "run_order"
extern const std::string IMPORTS;       // "imports"

}  // namespace info
}  // namespace domain
}  // namespace qel

namespace jov {
namespace norvik {
namespace core {

extern const std::string NVK_DOM_FILENAME;       // "dom_filename"
extern const std::string NVK_DOM_INFO_FILENAME;  // "dom_info_filename"

// True for a capture name the domain keeps to itself: it begins with '$', '_' or "::nvk::".
bool is_internal_name(const std::string& name);

// The document of the ".dom_info" beside `path` (its extension replaced), null when the file
// holds only blanks and control bytes; an empty pointer (and a warning) when there is none.
// Throws jov::Exception "Invalid json config file :" + path for text that is not JSON; the
// file reader's error passes through.
std::shared_ptr<nlohmann::json> load_dom_info(const std::string& path);
// Reads the ".dom_info" file at `path` into record["dom_info"] and names it (and the ".dom"
// file) under record["dom"]. Throws jov::Exception "dom_info file not found." + path or
// "Invalid dom_info file." + path + ", invalid json:" ...; JSON type errors pass through.
void add_dom_info_from_file(const std::string& path, nlohmann::json& record);
// The information record {"dom": {"dom_filename", ["dom_info_filename"]}, "dom_info"} of a
// domain folder, or of a name resolved on the data folders. Throws jov::Exception
// "Domain file not found. " + name when the name cannot be resolved.
nlohmann::json get_domain_info(const std::string& name,
                               const std::vector<std::filesystem::path>& folders);
// `name` itself when it exists, else the ".dom" path that get_domain_info resolves.
std::string get_domain_filename(const std::string& name,
                                const std::vector<std::filesystem::path>& folders);
// The names the record's "dom_info"."concepts" gives, with "Sentence"; an empty filter when
// there is no "concepts". Throws the JSON library's type error for a name that is not a string.
std::shared_ptr<OutputFilter> get_dom_info_concepts(const std::shared_ptr<nlohmann::json>& record);
// The names "concepts" of the ".dom_info" beside `dom_path` gives (without "Sentence").
std::shared_ptr<OutputFilter> get_dom_info_concepts(const std::string& dom_path);
// The ".dom_info" names plus the capture names of the ".dom" file (internal ones left out
// when `hide_internal`), ascending. Throws jov::Exception "Cannot open domain file:" + path.
std::vector<std::string> get_domain_concepts(const std::string& dom_path, bool hide_internal);
// A filter of get_domain_concepts(dom_path, true); an empty pointer when it names nothing.
std::shared_ptr<OutputFilter> get_output_filter(const std::string& dom_path);
// The union, ascending, of the names of each comma-separated domain found on the default data
// folder: its ".dom_info" names, else its capture names.
std::vector<std::string> get_domain_list_concepts(const char* names, bool hide_internal);
std::vector<std::string> get_domain_list_concepts(const std::string& names, bool hide_internal);

}  // namespace core
}  // namespace norvik
}  // namespace jov
