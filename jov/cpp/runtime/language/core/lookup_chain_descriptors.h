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

class Engine;

using DescriptorChain = std::vector<core::MorphDataDescriptor>;
using NamedDescriptorChains = std::map<std::string, DescriptorChain>;
using NamedLookupChains = std::map<std::string, core::LookupChain>;

// The configuration key of the named chains.
inline const std::string PROP_CHAINS = "property_chain";

// The two readers below are defined with the language description reader (subsystem 4).
// The descriptors of the chain under chain_key, resolving and rewriting each entry's "file" and
// "guesser" on the search folders. Throws jov::Exception for an entry in the old text form, an
// entry that is not an object, or a file that cannot be found.
DescriptorChain create_lookup_chain_descriptors(const Engine* engine, nlohmann::json& config,
                                                const std::string& chain_key,
                                                const std::vector<std::filesystem::path>& folders);
// One descriptor chain per member of "property_chain".
NamedDescriptorChains create_named_lookup_descriptors(
    const Engine* engine, nlohmann::json& config,
    const std::vector<std::filesystem::path>& folders);

// One link per descriptor, in order, bound to a document's lookup cache (may be null). Throws as MorphData::create.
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
