// Domain lexicons in memory: a lexicon transducer with the text stream it is read on, the
// holder of a domain's token encoder, and the loaders that fill a domain's lexicons and
// lexicon information from its database file.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fst/fst-decl.h>
#include <nlohmann/json_fwd.hpp>

#include "runtime/language/core/lexicon_map.h"
#include "util/input_pool.h"
#include "util/options.h"

struct sqlite3;

namespace jov {
namespace tlex {
class TLex;
class WordLookup;
}  // namespace tlex

namespace norvik {
namespace core {

// One lexicon of a domain. Never changed after construction and shared by every document the
// domain processes: every member function is const and thread-safe. Lookups walk the
// lookup-ready form (the arc index) only; no transducer-library network is kept. Each call
// keeps its matching state to itself.
class LexiconFacade {
 public:
  using Network = fst::StdVectorFst;

  // Indexes a transducer built in memory and lets go of it; `name` is not kept. `attributes`
  // is "k=v;k=v" text whose "input" names the stream to read (literal without one). Throws
  // std::invalid_argument for a null transducer.
  LexiconFacade(std::shared_ptr<Network> fst, const std::string& name, std::string attributes);
  // Reads the row `name` of the transducer store straight into the lookup-ready form. Throws
  // jov::Exception "Could not read data from stream." when the row is missing or its data is
  // not a sound transducer.
  LexiconFacade(std::shared_ptr<sqlite3> db, const std::string& name);
  ~LexiconFacade();
  LexiconFacade(const LexiconFacade&) = delete;
  LexiconFacade& operator=(const LexiconFacade&) = delete;

  // Every analysis of the whole word, in ascending byte order; none when the lexicon has none.
  std::vector<std::string> up(const std::string& word) const;
  // Every match of the lexicon on the text that starts at `first` (not beyond `last`), each
  // with its length in bytes, for paths ending at `last` or before a space. Only the
  // `const char*` form is defined.
  template <class Iterator>
  std::vector<std::pair<int, std::string>> up(Iterator first, Iterator last) const;

  std::shared_ptr<tlex::WordLookup> lookup;  // without converter; only its text form is used
  AttributePairs attributes;
  // The stream named by the first "input" attribute; literal without one, not_set for a name
  // that is no stream.
  text_stream_type input = text_stream_type::literal;

 private:
  void init(std::shared_ptr<tlex::TLex> tlex, const std::string& attribute_text);
};

template <>
std::vector<std::pair<int, std::string>> LexiconFacade::up<const char*>(const char* first,
                                                                         const char* last) const;

}  // namespace core

// The domain's token-encoder transducer, read by the rule runtime.
class EncoderFacade {
 public:
  // The row `name` of the store; a missing or unreadable row leaves `fst` null.
  EncoderFacade(std::shared_ptr<sqlite3> db, const std::string& name);

  std::shared_ptr<fst::StdVectorFst> fst;
};

// Fills `lexicons` from the rows "entities_" + stream name, in the order of jov::stream_types;
// a type the map already holds keeps its lexicon. A row that cannot be read is logged at error
// level with its name and the reason, a row whose "input" names no text stream at warning
// level; both are left out and the others still load.
void load_lexicons(LexiconMap& lexicons, const std::shared_ptr<sqlite3>& db);
// Stores the JSON of the row "lexicon_info" under dom_info["dom"]["lexicons"] (created when
// missing, an earlier value replaced); without the row nothing changes. Throws jov::Exception
// "Invalid json lexicon info recorded" when the row is not JSON.
void load_lexicon_info(nlohmann::json& dom_info, const std::shared_ptr<sqlite3>& db);

}  // namespace norvik
}  // namespace jov
