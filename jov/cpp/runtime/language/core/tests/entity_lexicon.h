// Domain lexicons for tests and benchmarks, built the way the domain build builds them: one
// rule per entry that reads the entry text and writes the concept uri, then "@" and the
// attribute text, as output-only labels; stored as the build stores its rows.
#pragma once

#include <fst/vector-fst.h>

#include <memory>
#include <string>
#include <vector>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "core-tlex/transducer_store.h"

namespace jov {
namespace norvik {
namespace testing {

struct EntityEntry {
  std::string text;        // in the lexicon-line syntax
  std::string uri;
  std::string attributes;  // "k=v;k=v", may be empty
};

inline void add_entity_rules(tlex::Builder& builder, const std::vector<EntityEntry>& entries) {
  for (const EntityEntry& entry : entries) {
    builder.open_rule();
    builder.open_group();
    tlex::add_formatted_string(&builder, entry.text);
    builder.close_group("");
    builder.pushArc("eps", entry.uri);
    if (!entry.attributes.empty()) builder.pushArc("eps", "@" + entry.attributes);
    builder.close_rule();
  }
  builder.applyUnion(0);
}

inline std::shared_ptr<fst::StdVectorFst> entity_network(const std::vector<EntityEntry>& entries) {
  tlex::Builder builder;
  add_entity_rules(builder, entries);
  builder.build(true);
  return builder.simple_copy();
}

// The row `row` ("entities_" + stream name) with the given attribute text.
inline void store_entity_lexicon(const tlex::serialization::Database& db, const std::string& row,
                                 const std::vector<EntityEntry>& entries,
                                 const std::string& attribute_text) {
  auto builder = std::make_shared<tlex::Builder>();
  add_entity_rules(*builder, entries);
  tlex::serialization::store_fsm(builder, db, row, attribute_text);
}

}  // namespace testing
}  // namespace norvik
}  // namespace jov
