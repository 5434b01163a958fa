// Listing the language descriptions (".language" files) of data folders with what each
// supports.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace jov {
namespace norvik {

// Adds to `answer` (an object, changed in place) the files of `folder` with the extension
// `extension` (any when empty), descending into sub-folders when `recursive`: a file whose
// stem is name[@version[@...]] becomes answer[name][version or "none"] = its support record,
// unless `answer` already has that name. Returns the number of matching files seen. Throws
// std::filesystem::filesystem_error for a folder that cannot be listed and the error of
// jov::file::load for a file that cannot be read.
int scan_language_folder(const std::string& folder, const std::string& extension,
                         nlohmann::json& answer, bool recursive);

// Fills `record` from the description file: nothing when the file does not exist;
// {"error": "Invalid json language file."} for text that is not JSON; else "support" gets
// "tokenizer" (or else "tokenizer_locale") and "morphology" for the keys "tokenizer",
// "tokenizer_locale" and "morph_chain" present. Throws as jov::file::load.
void add_support_level(nlohmann::json& record, const std::string& file);

}  // namespace norvik
}  // namespace jov
