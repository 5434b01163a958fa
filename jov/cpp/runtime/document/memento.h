// The memento store of a document: values recorded under a key at the text position where a
// rule saw them, and the test whether a value is still in force at a later position. Also the
// per-sentence record with which the morphology pass finds a sentence's initial word.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "util/output.h"

namespace jov {
namespace norvik {

class Token;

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

// The state of one sentence's morphology pass. Per token, in this order:
// first_token_check_and_set_memento_flag, fix_sentence_with_invalid_start_token,
// first_token_check_and_set_property. The first non-punctuation token of the sentence, and
// the first after each token ":", gets property "init-token".
struct AddMorphdataMemento {
  bool sentence_start = true;  // the next non-punctuation token is an initial word
  bool initial_token = false;  // the token being processed is the initial word
  bool header = false;         // the sentence is a header
};

// Sets initial_token when sentence_start is set, initial_token is not and the token is not
// punctuation.
void first_token_check_and_set_memento_flag(AddMorphdataMemento& memento, Token* token);
// Sets sentence_start when the literal is exactly ":".
void fix_sentence_with_invalid_start_token(AddMorphdataMemento& memento, Token* token);
// Adds "init-token" to the token and clears both flags (out of line: once a sentence).
void mark_initial_token(AddMorphdataMemento& memento, Token* token);
// When initial_token is set: adds "init-token" to the token, clears both flags.
inline void first_token_check_and_set_property(AddMorphdataMemento& memento, Token* token) {
  if (memento.initial_token) mark_initial_token(memento, token);
}

// Debugging aid: "key:" key, then "location:" n " value:" v per entry, one per line.
void print_memento_info(const MementoStore& store, std::ostream& os = output::out());

}  // namespace norvik
}  // namespace jov
