// The memento store.
#include "runtime/document/memento.h"

#include <algorithm>

namespace jov {
namespace norvik {

bool sort_function(const MementoData& a, const MementoData& b) { return a.location < b.location; }

void MementoStore::add(const std::string& key, const std::string& value,
                       const unsigned& location) {
  std::vector<MementoData>& entries = mementos[key].entries;
  const MementoData entry{location, value};
  auto pos = std::lower_bound(entries.begin(), entries.end(), entry, sort_function);
  if (pos != entries.end() && pos->location == location && pos->value == value) return;
  entries.insert(pos, entry);
}

bool MementoStore::has(const std::string& key, const std::string& value,
                       const unsigned& location) const {
  auto found = mementos.find(key);
  if (found == mementos.end()) return false;
  const std::vector<MementoData>& entries = found->second.entries;
  auto it = std::lower_bound(entries.begin(), entries.end(), MementoData{location, {}},
                             sort_function);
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
