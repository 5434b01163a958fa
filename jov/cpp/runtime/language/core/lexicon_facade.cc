// Domain lexicons: construction from memory or from a store row, lookups, and the loaders of a
// domain's lexicon rows and lexicon information.
#include "runtime/language/core/lexicon_facade.h"

#include <fst/vector-fst.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core-tlex/tlex.h"
#include "core-tlex/transducer_store.h"
#include "core-tlex/word_lookup.h"
#include "format/domain_file_store.h"
#include "util/exception.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace {

// The domain file behind a connection, for messages.
std::string database_name(sqlite3* db) {
  const char* file = db == nullptr ? nullptr : sqlite3_db_filename(db, "main");
  return file != nullptr && *file != '\0' ? file : "(memory)";
}

}  // namespace

namespace core {

LexiconFacade::LexiconFacade(std::shared_ptr<Network> network, const std::string& /*name*/,
                             std::string attribute_text) {
  if (!network) throw std::invalid_argument("LexiconFacade: no transducer given");
  init(std::make_shared<tlex::TLex>(std::move(network)), attribute_text);
}

LexiconFacade::LexiconFacade(std::shared_ptr<sqlite3> db, const std::string& name) {
  const tlex::serialization::BinaryRow row = tlex::serialization::get_binary_data(db.get(), name);
  // The direct reader checks every count against the bytes; a layout it does not take goes
  // through the store's checked reader, whose network is let go of once indexed.
  std::shared_ptr<tlex::TLex> tlex =
      row.second.empty() ? nullptr : tlex::TLex::read_direct(row.second.data(), row.second.size());
  if (!tlex) {
    auto [unused, network] = tlex::serialization::get_fsm_attr(db, name);
    if (network) tlex = std::make_shared<tlex::TLex>(std::move(network));
  }
  if (!tlex) {
    std::ostringstream message;
    message << "Could not read data from stream. Row \"" << name << "\" of "
            << database_name(db.get());
    throw Exception(message);
  }
  init(std::move(tlex), row.first);
}

LexiconFacade::~LexiconFacade() = default;

void LexiconFacade::init(std::shared_ptr<tlex::TLex> tlex, const std::string& attribute_text) {
  lookup = std::make_shared<tlex::WordLookup>(std::move(tlex), nullptr);
  attributes = string2attributes(attribute_text);
  input = text_stream_type::literal;
  for (const auto& [key, value] : attributes) {
    if (key != "input") continue;
    auto found = stream_types.find(value);
    input = found == stream_types.end() ? text_stream_type::not_set : found->second;
    break;
  }
}

std::vector<std::string> LexiconFacade::up(const std::string& word) const {
  // The whole-word matcher keeps its buffers in the lookup object, so a facade shared by
  // threads gives every call a lookup of its own over the shared transducer.
  tlex::WordLookup call(lookup->tlex(), nullptr);
  return call.up(word);
}

template <>
std::vector<std::pair<int, std::string>> LexiconFacade::up<const char*>(const char* first,
                                                                         const char* last) const {
  // The text form keeps its state in locals.
  return lookup->up(first, last, tlex::WordLookup::end_on_space());
}

}  // namespace core

EncoderFacade::EncoderFacade(std::shared_ptr<sqlite3> db, const std::string& name)
    : fst(tlex::serialization::get_fsm(db, name)) {}

void load_lexicons(LexiconMap& lexicons, const std::shared_ptr<sqlite3>& db) {
  for (const auto& [stream, type] : stream_types) {
    const std::string row = domain_file::entities_row(stream);
    if (!domain_file::Reader(db).has(row)) continue;
    if (lexicons.count(type) != 0) continue;
    std::shared_ptr<core::LexiconFacade> lexicon;
    try {
      lexicon = std::make_shared<core::LexiconFacade>(db, row);
    } catch (const std::exception& error) {
      wlog::log(wlog::kRuntimeComponent, wlog::kError, [&](std::ostream& out) {
        out << "Lexicon " << row << " of " << database_name(db.get())
            << " left out: " << error.what();
      });
      continue;
    }
    if (lexicon->input == text_stream_type::not_set) {
      // No stream of the document could feed it.
      wlog::log(wlog::kRuntimeComponent, wlog::kWarning, [&](std::ostream& out) {
        out << "Lexicon " << row << " of " << database_name(db.get())
            << " left out: its input \"" << get_attribute(lexicon->attributes, "input")
            << "\" names no text stream";
      });
      continue;
    }
    lexicons.emplace(type, std::move(lexicon));
  }
}

void load_lexicon_info(nlohmann::json& dom_info, const std::shared_ptr<sqlite3>& db) {
  static const std::string kRow = domain_file::kLexiconInfoRow;
  const domain_file::Reader reader(db);
  if (!reader.has(kRow)) return;
  const std::string row = reader.text(kRow);
  nlohmann::json info;
  try {
    info = nlohmann::json::parse(row);
  } catch (const nlohmann::json::parse_error&) {
    std::ostringstream message;
    message << "Invalid json lexicon info recorded in " << database_name(db.get());
    throw Exception(message);
  }
  dom_info["dom"]["lexicons"] = std::move(info);
}

}  // namespace norvik
}  // namespace jov
