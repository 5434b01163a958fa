// Making chain links from descriptors and querying a document's chains.
#include "runtime/language/core/morph_chain.h"

#include <nlohmann/json.hpp>

#include <sstream>

#include "core-tlex/cleaner_lookup.h"
#include "core-tlex/compound_lookup.h"
#include "core-tlex/endings_lookup.h"
#include "core-tlex/guesser_lookup.h"
#include "core-tlex/icu_lookup.h"
#include "core-tlex/tag_lookup.h"
#include "core-tlex/word_lookup.h"
#include "runtime/language/core/language_loader.h"
#include "runtime/language/core/morph_chain_entry.h"
#include "util/exception.h"

namespace jov {
namespace norvik {
namespace core {
namespace {

[[noreturn]] void unknown_kind(const std::string& name) {
  std::ostringstream message;
  message << "invalid config file format, unknown lookup type. supported types are "
             "[plain,compound,compound_v2,compound_v3,compound_numbers,reverse] and not:"
          << name;
  throw jov::Exception(message);
}

[[noreturn]] void missing_guesser() {
  std::ostringstream message;
  message << "Missing 'guesser' morph file in the language config file";
  throw jov::Exception(message);
}

// Every kind but "icu" reads a lexicon; a descriptor made without one would crash the lookup.
void require_lexicon(const MorphDataDescriptor& d) {
  if (d.lexicon) return;
  const char* name = jov::tlex::lookup_kind_name(d.kind);
  std::ostringstream message;
  message << "Missing morph file for the lookup " << (name != nullptr ? name : "not_set");
  throw jov::Exception(message);
}

std::shared_ptr<jov::tlex::LookupInterface> make_lookup(const MorphDataDescriptor& d) {
  using namespace jov::tlex;
  static const nlohmann::json kNoEntry = nlohmann::json::object();
  const nlohmann::json& entry = d.entry != nullptr ? *d.entry : kNoEntry;
  if (d.kind == kLookupIcu) return std::make_shared<ICULookup>(d.converter);
  if (d.kind == kLookupCompound) unknown_kind(lookup_kind_name(d.kind));
  if (d.kind == kLookupGuesser && !d.guesser) missing_guesser();
  require_lexicon(d);
  switch (d.kind) {
    case kLookupCompoundV2:
      return std::make_shared<CompoundLookupV2>(d.lexicon, d.converter);
    case kLookupCompoundV3:
      return std::make_shared<CompoundLookupV3>(d.lexicon, d.converter, entry);
    case kLookupCompoundNumbers:
      return std::make_shared<CompoundLookupNumbers>(d.lexicon, d.converter, entry);
    case kLookupCleaner:
      return std::make_shared<CleanerLookup>(d.lexicon, d.converter);
    case kLookupGuesser:
      return std::make_shared<GuesserLookup>(d.guesser, d.lexicon, d.converter);
    case kLookupEndings:
      return std::make_shared<EndingsLookup>(d.lexicon, d.converter);
    case kLookupTag:
      return std::make_shared<TagLookup>(d.lexicon, d.converter);
    default:  // not set, plain, and names outside the table
      return std::make_shared<WordLookup>(d.lexicon, d.converter);
  }
}

std::vector<std::string> ask(LookupChain::const_iterator first, LookupChain::const_iterator last,
                             const std::string& word) {
  for (; first != last; ++first) {
    std::vector<std::string> results = (*first)->lookup(word);
    if (!results.empty()) return results;
  }
  return {};
}

std::string text_of(const nlohmann::json& entry, const char* key) {
  auto found = entry.find(key);
  return found == entry.end() ? std::string() : found->get<std::string>();
}

}  // namespace

MorphDataDescriptor MorphData::create_descriptor(const LanguageEngineInterface* engine,
                                                 const nlohmann::json& entry) {
  MorphDataDescriptor d;
  const std::string name = get_lookup_type_name(entry);
  d.kind = get_lookup_type(name);
  d.entry = &entry;
  if (entry.is_object()) d.lexicon_path = text_of(entry, "file");
  d.converter = get_convert(entry);
  switch (d.kind) {
    case jov::tlex::kLookupIcu:
      break;
    case jov::tlex::kLookupCompound:
      unknown_kind(name);
    case jov::tlex::kLookupGuesser:
      if (!entry.is_object() || !entry.contains("guesser")) missing_guesser();
      d.guesser_path = text_of(entry, "guesser");
      d.guesser = engine->get_tlex(d.guesser_path);
      d.lexicon = engine->get_tlex(d.lexicon_path);
      break;
    default:
      d.lexicon = engine->get_tlex(d.lexicon_path);
      break;
  }
  d.additional_properties = get_additional_properties(entry);
  return d;
}

std::shared_ptr<ILookup> MorphData::create(const MorphDataDescriptor& descriptor,
                                           ILookupCache* cache) {
  auto proxy = std::make_shared<LookupProxy>(make_lookup(descriptor), cache);
  proxy->additional_properties = descriptor.additional_properties;
  return proxy;
}

std::vector<std::string> MorphData::lookup(const std::string& word) const {
  return ask(chain.begin(), chain.end(), word);
}

std::vector<std::string> MorphData::first(const std::string& word) const {
  if (chain.empty()) return {};
  return ask(chain.begin(), chain.begin() + 1, word);
}

std::vector<std::string> MorphData::others(const std::string& word) const {
  if (chain.size() < 2) return {};
  return ask(chain.begin() + 1, chain.end(), word);
}

std::vector<std::string> MorphData::guess(const std::string& word) const {
  return ask(guess_chain.begin(), guess_chain.end(), word);
}

}  // namespace core
}  // namespace norvik
}  // namespace jov
