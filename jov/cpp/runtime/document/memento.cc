// The memento store.
#include "runtime/document/memento.h"

#include <algorithm>

#include "runtime/document/annotation.h"
#include "runtime/document/token_tests.h"

namespace jov {
namespace norvik {

// Keeps values per key in vectors sorted by text position, and tracks with two flags which token
// opens a sentence. A ":" raises sentence_start again, the next non-punctuation token raises
// initial_token, and marking that token clears both. Adding and querying binary-search with the
// same comparison, so the vectors must stay in its order.
void first_token_check_and_set_memento_flag(AddMorphdataMemento& memento, Token* token) {
  if (memento.sentence_start && !memento.initial_token && !is_punctuation(token)) {
    memento.initial_token = true;
  }
}

void fix_sentence_with_invalid_start_token(AddMorphdataMemento& memento, Token* token) {
  if (token->literal == ":") memento.sentence_start = true;
}

void mark_initial_token(AddMorphdataMemento& memento, Token* token) {
  static const InternedText kInitToken("init-token");
  token->properties.insert_interned(kInitToken);
  memento.sentence_start = false;
  memento.initial_token = false;
}

// Values are left out of the comparison, so entries at one location count as equal and a probe
// with an empty value finds the first of them.
bool sort_function(const MementoData& a, const MementoData& b) { return a.location < b.location; }

void MementoStore::add(const std::string& key, const std::string& value,
                       const unsigned& location) {
  std::vector<MementoData>& entries = mementos[key].entries;
  const MementoData entry{location, value};
  auto pos = std::lower_bound(entries.begin(), entries.end(), entry, sort_function);
  if (pos != entries.end() && pos->location == location && pos->value == value) return;
  // Inserting in front leaves the value recorded first at a location last there: A then B at 10
  // are stored as B, A, and a query at 20 sees only A.
  entries.insert(pos, entry);
}

bool MementoStore::has(const std::string& key, const std::string& value,
                       const unsigned& location) const {
  auto found = mementos.find(key);
  if (found == mementos.end()) return false;
  const std::vector<MementoData>& entries = found->second.entries;
  auto it = std::lower_bound(entries.begin(), entries.end(), MementoData{location, {}},
                             sort_function);
  // With entries at 5, 10 and 10, a query at 10 starts from the one at 5 and tests all three.
  if (it != entries.begin()) --it;
  for (; it != entries.end() && it->location <= location; ++it) {
    if (it->value == value) return true;
  }
  return false;
}

void print_memento_info(const MementoStore& store, std::ostream& os) {
  for (const auto& [key, memento] : store.mementos) {
    os << "key:" << key << std::endl;
    for (const MementoData& entry : memento.entries) {
      os << "location:" << entry.location << " value:" << entry.value << std::endl;
    }
  }
}

}  // namespace norvik
}  // namespace jov
