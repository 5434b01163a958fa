// Reading a language's chain entries into descriptors.
#include "runtime/language/core/lookup_chain_descriptors.h"

#include <nlohmann/json.hpp>

#include <sstream>

#include "runtime/language/core/language_files.h"
#include "util/exception.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Resolves the entry's `key` on the folders and rewrites it with the path found.
void resolve_entry_file(json& entry, const char* key, const char* trace_text,
                        const char* missing_text, const std::vector<fs::path>& folders) {
  // Both keys are optional: an entry without this one is left as it is. A value that is not text
  // throws nlohmann's type_error at the conversion below.
  auto found = entry.find(key);
  if (found == entry.end()) return;
  const std::string name = found->get<std::string>();
  const fs::path file = core::generate_filename(name, folders);
  // Logged before the check, so the trace also shows the path of a file that turns out to be
  // missing.
  jov::wlog::log(jov::wlog::kRuntimeComponent, jov::wlog::kTrace,
                 [&](std::ostream& out) { out << trace_text << file; });
  // With an error code the check does not throw: a path that cannot be examined counts as missing
  // and ends in the exception below, which names the file.
  std::error_code error;
  if (!fs::is_regular_file(file, error)) {
    std::ostringstream message;
    // Name the file as written when the folders hold nothing of that name.
    message << missing_text << (file.empty() ? name : file.string()) << "]";
    throw jov::Exception(message);
  }
  *found = file.string();
}

void add_descriptor(const core::LanguageEngineInterface* engine, json& element,
                    const std::vector<fs::path>& folders, DescriptorChain& chain) {
  // Tested ahead of the general object check, which would also refuse a text but without showing
  // the new form of an entry.
  if (element.is_string()) {
    std::ostringstream message;
    message << "Deprecated Config use new format." << element.get_ref<const std::string&>()
            << "ex: { \"file\": \"english.morph\" , \"lookup\" : \"plain\" , \"transform\" : "
               "\"none\" }";
    throw jov::Exception(message);
  }
  if (!element.is_object()) {
    std::ostringstream message;
    message << "invalid config file format for ";
    throw jov::Exception(message);
  }
  // Both paths are resolved before the descriptor is made, because create_descriptor is handed the
  // same element and must find the full paths in it.
  resolve_entry_file(element, "file", "  -- morph_chain file: ", "Cannot find morph file:[",
                     folders);
  resolve_entry_file(element, "guesser", "  -- morph_chain : guesser ",
                     "Cannot find guesser morph file:[", folders);
  chain.push_back(core::MorphData::create_descriptor(engine, element));
}

}  // namespace

// Works on the caller's `config` in place: after the call its entries hold resolved paths. If a
// later entry throws, the earlier ones stay rewritten although no chain is returned.
DescriptorChain create_lookup_chain_descriptors(const core::LanguageEngineInterface* engine,
                                                json& config, const std::string& chain_key,
                                                const std::vector<fs::path>& folders) {
  DescriptorChain chain;
  if (!config.is_object()) return chain;
  auto found = config.find(chain_key);
  if (found == config.end()) return chain;
  json& value = *found;
  // Iterating a JSON object visits its member values in key order, so {"b": X, "a": Y} gives the
  // links Y, X, while an array keeps its written order. The keys themselves are dropped.
  if (value.is_array() || value.is_object()) {
    for (json& element : value) add_descriptor(engine, element, folders, chain);
  } else if (!value.is_null()) {
    // Only a single plain value gets here, and add_descriptor throws for it: a text with the
    // old-format message, a number or boolean with the general one. Null is skipped and leaves the
    // chain empty.
    add_descriptor(engine, value, folders, chain);
  }
  return chain;
}

NamedDescriptorChains create_named_lookup_descriptors(const core::LanguageEngineInterface* engine,
                                                      json& config,
                                                      const std::vector<fs::path>& folders) {
  NamedDescriptorChains chains;
  if (!config.is_object()) return chains;
  auto found = config.find(PROP_CHAINS);
  if (found == config.end()) return chains;
  json& value = *found;
  if (value.is_object()) {
    // The whole object is passed on with the member's own key, so the call finds this member
    // again: {"x": [A, B]} gives the chain "x" with two descriptors. Only values inside the member
    // are rewritten and no key is added or removed here, so the iterator stays valid. A null
    // member still gets its name, with an empty chain.
    for (auto member = value.begin(); member != value.end(); ++member) {
      const std::string name = member.key();
      chains.emplace(name, create_lookup_chain_descriptors(engine, value, name, folders));
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::string name = std::to_string(i);
      chains.emplace(name, create_lookup_chain_descriptors(engine, value, name, folders));
    }
  }
  return chains;
}

}  // namespace norvik
}  // namespace jov
