// What the document model and the profiler see of a loaded domain; the engine's domain facade
// implements it.
#pragma once

#include <map>
#include <set>
#include <string>

#include "runtime/document/concept_insertion.h"
#include "runtime/language/core/lexicon_map.h"

namespace jov {
namespace norvik {

// Implementations are shared by documents on several threads and must be read-only while
// documents use them.
class DomainInterface {
 public:
  virtual const std::string& get_sqlite_filename() const = 0;
  virtual const std::string& name() const = 0;
  // Concept name -> concept id of the domain's tables.
  virtual const std::map<std::string, unsigned>& get_concept_ids() const = 0;
  // The concepts whose matches may not span a line break.
  virtual const std::set<std::string>& get_no_crlf_entries() const = 0;
  // The default attributes and actions that "on" statements attach to concept names (their
  // scopes already taken out); every concept the domain's rules insert gets its own.
  virtual const ConceptDefinitions& get_concept_definitions() const = 0;
  // The domain's lexicons by the stream type they are filed under.
  virtual const LexiconMap& get_lexicons() const = 0;
  virtual ~DomainInterface() = default;
};

}  // namespace norvik
}  // namespace jov
