// The memento store of a document: values recorded under a key at the text position where a
// rule saw them, and the test whether a value is still in force at a later position.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "util/output.h"

namespace jov {
namespace norvik {

struct MementoData {
  uint32_t location;  // begin byte offset of the concept that recorded the value
  std::string value;
};

// The order of all searches: by location, unsigned.
bool sort_function(const MementoData& a, const MementoData& b);

// All values of one key, ordered by location (never empty for a key of the store).
struct Memento {
  std::vector<MementoData> entries;
};

// Holds no pointers into the document. Not thread-safe: it belongs to one document.
class MementoStore {
 public:
  // Records value at location. Nothing changes when the first entry at that location already
  // holds the value; otherwise the entry goes in front of the entries at that location.
  void add(const std::string& key, const std::string& value, const unsigned& location);
  // True when value is in force for key at location: it is the value of the last entry below
  // location, or of any entry exactly at location.
  bool has(const std::string& key, const std::string& value, const unsigned& location) const;

  std::map<std::string, Memento> mementos;
};

// Debugging aid: "key:" key, then "location:" n " value:" v per entry, one per line.
void print_memento_info(const MementoStore& store, std::ostream& os = output::out());

}  // namespace norvik
}  // namespace jov
