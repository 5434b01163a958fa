// Making chain links from descriptors and querying a document's chains.
#include "runtime/language/core/morph_chain.h"

#include <sstream>

#include "core-tlex/cleaner_lookup.h"
#include "core-tlex/endings_lookup.h"
#include "core-tlex/icu_lookup.h"
#include "core-tlex/word_lookup.h"
#include "util/exception.h"

namespace jov {
namespace norvik {
namespace core {
namespace {

// Turns a loaded descriptor into a chain link and puts words to a document's chains. create has
// make_lookup choose the lookup for the kind, wraps it in a LookupProxy over the given cache and
// sets the suffix; a descriptor that cannot be served ends in a jov::Exception before a link
// exists. The queries share ask and differ only in the range of links they give it.
[[noreturn]] void unavailable(int kind) {
  const char* name = jov::tlex::lookup_kind_name(kind);
  std::ostringstream message;
  message << "Lookup type not available: " << (name != nullptr ? name : std::to_string(kind));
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
  // Handled ahead of require_lexicon because this lookup takes just the converter.
  if (d.kind == kLookupIcu) return std::make_shared<ICULookup>(d.converter);
  // Tested before the lexicon, so an entry lacking both networks is reported for its guesser; with
  // both present the kind still ends in unavailable below.
  if (d.kind == kLookupGuesser && !d.guesser) {
    std::ostringstream message;
    message << "Missing 'guesser' morph file in the language config file";
    throw jov::Exception(message);
  }
  require_lexicon(d);
  switch (d.kind) {
    case kLookupCleaner:
      return std::make_shared<CleanerLookup>(d.lexicon, d.converter);
    case kLookupEndings:
      return std::make_shared<EndingsLookup>(d.lexicon, d.converter);
    case kLookupGuesser:
    case kLookupCompound:
    case kLookupCompoundV2:
    case kLookupCompoundV3:
    case kLookupCompoundNumbers:
    case kLookupTag:
      unavailable(d.kind);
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

}  // namespace

std::shared_ptr<ILookup> MorphData::create(const MorphDataDescriptor& descriptor,
                                           ILookupCache* cache) {
  auto proxy = std::make_shared<LookupProxy>(make_lookup(descriptor), cache);
  // Set before the link is handed out: the proxy caches readings with the suffix already appended,
  // so a later change would not reach the entries stored earlier.
  proxy->additional_properties = descriptor.additional_properties;
  return proxy;
}

std::vector<std::string> MorphData::lookup(const std::string& word) const {
  return ask(chain.begin(), chain.end(), word);
}

std::vector<std::string> MorphData::first(const std::string& word) const {
  // begin() + 1 is undefined on an empty vector.
  if (chain.empty()) return {};
  return ask(chain.begin(), chain.begin() + 1, word);
}

std::vector<std::string> MorphData::others(const std::string& word) const {
  // With no links begin() + 1 would lie past the end; with one link nothing follows it.
  if (chain.size() < 2) return {};
  return ask(chain.begin() + 1, chain.end(), word);
}

std::vector<std::string> MorphData::guess(const std::string& word) const {
  return ask(guess_chain.begin(), guess_chain.end(), word);
}

}  // namespace core
}  // namespace norvik
}  // namespace jov
