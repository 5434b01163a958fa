// Loading one language description (<lang>.language) into the language data: its pattern
// lists, tokenizer rules, morphology chain descriptors, postagger and token map.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "runtime/language/core/language_files.h"

namespace jov {
namespace tlex {
class TLex;
}  // namespace tlex

namespace norvik {

class LanguageModuleData;
class LookupConditionInterface;

namespace core {

using TokenMap = std::multimap<int32_t, std::string>;

// What loading a language needs of the engine, which sits above this library and implements
// it. Called under the engine's mutex while a language loads.
class LanguageEngineInterface {
 public:
  virtual ~LanguageEngineInterface();
  // The shared transducer stored in the file, from the engine's transducer cache. Throws
  // jov::Exception "morph file not found :(get_tlex)[<path>]" for a missing file and
  // "Invalid/Corrupt morph file:(get_fst)[<path>]" for one that is not a lexicon transducer.
  virtual std::shared_ptr<jov::tlex::TLex> get_tlex(const std::string& path) const = 0;
  // The built-in token map of the tokenizer, which every language copies.
  virtual TokenMap init_token_map() const = 0;
  // The lookup conditions of a description's "conditions" section.
  virtual std::vector<std::shared_ptr<LookupConditionInterface>> make_conditions(
      const nlohmann::json& config) const = 0;
  // Checks the move labels of a loaded postagger, logging a warning naming `file` for each
  // malformed one; the postagger is kept either way. Does nothing unless overridden.
  virtual void check_postagger(const jov::tlex::TLex& postagger, const std::string& file) const;
};

// Reads and loads the description file at `config_path` for `language` (the name used in
// messages and for the tokenizer), resolving the files it names on the description's own
// folder and then `folders`. The data's `name` and `filename` are the path's text; nothing is
// cached here. Throws jov::Exception "Invalid json input file:..." for text that is not JSON,
// "Invalid type for the field 'detect_headers'..." and the errors of the chain entries, the
// tokenizer rules, the pattern lists and "tokenizer_mapper"; the JSON library's type error for
// a file name that is not text. A postagger that cannot be read is logged and left out.
std::shared_ptr<LanguageModuleData> load_language_data(const LanguageEngineInterface& engine,
                                                       const std::filesystem::path& config_path,
                                                       const std::string& language,
                                                       SearchFolders folders);

// Appends the rows of the description's "tokenizer_mapper" (when present) to `map`: for each
// element [status, text, ...] one row (status, text) per text, after the rows of that status.
// Throws jov::Exception "Invalid config file format in the tokenizer_mapper :..." naming
// `config_path` for an element of another shape.
void add_tokenizer_mapper(TokenMap& map, const nlohmann::json& config,
                          const std::filesystem::path& config_path);

}  // namespace core
}  // namespace norvik
}  // namespace jov
