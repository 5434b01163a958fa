// A document's morphology chains: the descriptor of one chain entry as a language keeps it, the
// document's chain object with its queries, and the making of one link from a descriptor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core-tlex/lookup_interface.h"
#include "runtime/language/core/lookup_proxy.h"

namespace jov {
namespace tlex {
class TLex;
}  // namespace tlex

namespace norvik {

class Engine;

namespace core {

// One entry of a morphology chain, loaded. Copyable; the transducers are shared with the
// engine's transducer cache and `entry` points into the language's configuration, which
// outlives every descriptor.
struct MorphDataDescriptor {
  int kind = 0;               // the lookup kind code
  std::string lexicon_path;   // "file", resolved
  std::string guesser_path;   // "guesser", resolved
  std::shared_ptr<jov::tlex::ILookupConverter> converter;  // empty for "none"
  std::shared_ptr<jov::tlex::TLex> lexicon;
  std::shared_ptr<jov::tlex::TLex> guesser;
  const nlohmann::json* entry = nullptr;  // the entry object in the configuration
  std::string additional_properties;
};

// The lookup data of one document: the language's postagger and the main and guess chains.
// Belongs to one blackboard: one thread at a time.
class MorphData {
 public:
  // A descriptor for one configuration entry whose files are resolved, its transducers loaded
  // through the engine. Defined with the language description reader (subsystem 4).
  static MorphDataDescriptor create_descriptor(const Engine* engine, const nlohmann::json& entry);
  // A new link for the document: the lookup of the descriptor's kind behind a LookupProxy bound
  // to the document's lookup `cache` (may be null), carrying the descriptor's properties suffix. Throws jov::Exception
  // "Missing 'guesser' morph file in the language config file" for a guesser entry without a
  // guesser network, and for a kind whose lookup the library does not offer.
  static std::shared_ptr<ILookup> create(const MorphDataDescriptor& descriptor,
                                         ILookupCache* cache);

  // Appends a link to the main chain.
  void add(const std::shared_ptr<ILookup>& link) { chain.push_back(link); }

  // Each returns the first non-empty answer, through the links' caches; empty when none.
  std::vector<std::string> lookup(const std::string& word) const;  // main chain
  std::vector<std::string> first(const std::string& word) const;   // its first link only
  std::vector<std::string> others(const std::string& word) const;  // the links after it
  std::vector<std::string> guess(const std::string& word) const;   // guess chain

  LookupChain::const_iterator begin() const { return chain.begin(); }
  LookupChain::const_iterator end() const { return chain.end(); }

  std::shared_ptr<jov::tlex::TLex> postagger;  // may be empty
  LookupChain chain;
  LookupChain guess_chain;
};

}  // namespace core
}  // namespace norvik
}  // namespace jov
