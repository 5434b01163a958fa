// The document's own instance store: links the mentions of one person (full name, family name
// alone, abbreviated given name, genitive form) and the concepts of other configured types with
// one normalised text, through an index of normalised name keys.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/document/attributes.h"
#include "runtime/rules/instance_stores.h"

namespace jov {
namespace norvik {
namespace instances {

// The index key of a concept: normalize_word of its person canonical text.
std::string get_normalized_index_string(const Concept* c);

// Whether the abbreviation abbreviates the name: one group per blank-separated word of the
// name; an upper-case byte starts a group and must equal the word's initial, lower-case bytes
// must follow the word's letters, '.' and '-' end a group. Letter classes are taken byte by
// byte.
bool compare_abbreviation_name(const std::string& name, const std::string& abbreviation);

// The key filter that keeps "gender" out of a shared set.
bool NoGender(const std::string& key);

namespace short_term {

// One store per document, filled by the instance pass; one thread.
class Store : public IStore {
 public:
  Store(std::set<std::string> types, std::shared_ptr<IStore> long_term);

  bool is_instance(Concept* c) override;
  void check_concept(Blackboard& document, Concept* c) override;
  std::shared_ptr<Instance> get_instance(Blackboard& document, const Concept* c) override;
  // Resolves the given-name-only persons whose key is now indexed.
  void close() override;

  std::set<std::string> types;
  int64_t last_id = 0;
  std::map<int64_t, std::shared_ptr<Instance>> instances;
  std::map<std::string, std::vector<int64_t>> index;
  std::multimap<std::string, Concept*> pending;
  std::list<std::pair<std::string, Concept*>> missing_persons;
  std::shared_ptr<IStore> long_term_store;

 private:
  void check_person(Blackboard& document, Concept* p);
  void check_given(Concept* c);
  void check_any(Concept* c);
  std::shared_ptr<Instance> add_2_index(const std::string& key, long id);
  void try_to_resolve_missing_persons();
  void attach(Concept* c, int64_t id, const KeyFilter& filter = ConceptAttributes::CAFT_None);
  // The last id indexed under key, or 0.
  int64_t last_of(const std::string& key) const;
};

// The document's store: the types of the document option "instances" (default "Person";
// "GivenName" joins "Person"), with the analyzer's long-term store; null without types.
std::shared_ptr<IStore> create_store(Blackboard& document);

}  // namespace short_term
}  // namespace instances
}  // namespace norvik
}  // namespace jov
