// Lookup chains of a language: descriptor chains read from its configuration when it loads, and
// the live chains a document builds from them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "runtime/language/core/morph_chain.h"

namespace jov {
namespace norvik {

namespace core {
class LanguageEngineInterface;
}  // namespace core

using DescriptorChain = std::vector<core::MorphDataDescriptor>;
using NamedDescriptorChains = std::map<std::string, DescriptorChain>;
using NamedLookupChains = std::map<std::string, core::LookupChain>;

// The configuration key of the named chains.
inline const std::string PROP_CHAINS = "property_chain";

// The descriptors of the chain under chain_key (none when `config` is not an object or lacks
// the key; an array gives its elements, an object its member values in key order), resolving
// each entry's "file" and "guesser" on the search folders and rewriting them in `config` with
// the resolved paths; the descriptors point into `config`, which must outlive them. Throws
// jov::Exception for an entry in the old text form ("Deprecated Config use new format."...),
// an entry that is not an object, a file that cannot be found ("Cannot find morph file:[...]",
// "Cannot find guesser morph file:[...]") and what MorphData::create_descriptor throws; no
// partial chain is returned. Called under the engine's mutex.
DescriptorChain create_lookup_chain_descriptors(const core::LanguageEngineInterface* engine,
                                                nlohmann::json& config,
                                                const std::string& chain_key,
                                                const std::vector<std::filesystem::path>& folders);
// One descriptor chain per member of "property_chain" (an array's members are named by their
// index and come out empty). Throws as above.
NamedDescriptorChains create_named_lookup_descriptors(
    const core::LanguageEngineInterface* engine, nlohmann::json& config,
    const std::vector<std::filesystem::path>& folders);

// One link per descriptor, in order, bound to a document's lookup cache (may be null). Throws
// as MorphData::create.
inline core::LookupChain create_lookup_chain_from_descriptors(const DescriptorChain& descriptors,
                                                              core::ILookupCache* cache) {
  core::LookupChain chain;
  chain.reserve(descriptors.size());
  for (const core::MorphDataDescriptor& d : descriptors) {
    chain.push_back(core::MorphData::create(d, cache));
  }
  return chain;
}

// One chain per name, each as above.
inline NamedLookupChains create_named_lookup_from_descriptors(
    const NamedDescriptorChains& descriptors, core::ILookupCache* cache) {
  NamedLookupChains chains;
  for (const auto& [name, chain] : descriptors) {
    chains.emplace(name, create_lookup_chain_from_descriptors(chain, cache));
  }
  return chains;
}

}  // namespace norvik
}  // namespace jov
