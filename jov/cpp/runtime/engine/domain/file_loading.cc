// Domain loading.
#include "runtime/engine/domain/file_loading.h"

#include <fst/vector-fst.h>

#include <algorithm>
#include <iomanip>
#include <sstream>

#include <nlohmann/json.hpp>

#include "compiler/frontend/build_options.h"
#include "core-tlex/tlex_exception.h"
#include "core-tlex/transducer_store.h"
#include "format/domain_cache.h"
#include "format/domain_file_store.h"
#include "runtime/engine/domain/file_tables.h"
#include "runtime/engine/domain/info_file.h"
#include "runtime/engine/domain/source_compile.h"
#include "runtime/engine/engine.h"
#include "runtime/rules/token_encoder.h"
#include "util/exception.h"
#include "util/file.h"
#include "util/logger.h"
#include "util/options.h"

namespace jov {
namespace norvik {

const std::string JOV_NO_CRLF_ENTRIES = "no_crlf";

namespace fs = std::filesystem;
using nlohmann::json;
namespace info = qel::domain::info;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::ostringstream out;
  out << message;
  throw Exception(out);
}

// Adds the surrounding quotes and escapes quotes and backslashes inside the text, so a path in a
// message has clear ends.
std::string quoted(const std::string& text) {
  std::ostringstream out;
  out << std::quoted(text);
  return out.str();
}

void trace(const std::function<void(std::ostream&)>& compose) {
  wlog::log(wlog::kRuntimeComponent, wlog::kTrace, compose);
}

// Gives -1 when nothing is at the path, the same value build_time starts with.
long write_time(const std::string& path) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) return -1;
  return static_cast<long>(file::modification_seconds(path));
}

// Each element of an array, each member value of an object, or the value itself.
template <typename Function>
void for_each_value(const json& value, Function fn) {
  // A null value calls the function zero times, whereas any other single value calls it once.
  if (value.is_null()) return;
  if (value.is_array() || value.is_object()) {
    for (const auto& item : value) fn(item);
  } else {
    fn(value);
  }
}

// Clears as well as sets, so an explicit false in the settings switches off a bit that was on.
void set_flag(unsigned& flags, unsigned bit, bool on) {
  if (on) {
    flags |= bit;
  } else {
    flags &= ~bit;
  }
}

[[noreturn]] void damaged(const std::string& path, const std::string& row, const char* what) {
  fail("Domain file " + quoted(path) + " is damaged: row \"" + row + "\" " + what);
}

// The rows the build listed in its completion mark, checked before anything is taken from
// the file, so a damaged or unfinished domain is refused naming the file and the row instead
// of loading with rules or concepts silently missing.
void check_domain_rows(const tlex::serialization::Database& db, const std::string& path) {
  const domain_file::Reader reader(db, path);
  if (!reader.has_rows()) fail(quoted(path) + " is not a domain file");
  domain_file::CompletionMark mark;
  try {
    mark = reader.completion_mark();
  } catch (const domain_file::DomainFileError& error) {
    // Only an error about the mark itself is reported as damage to that row. Others go on to
    // load_domain_with_paths, which reports the file as not a domain file.
    if (error.row() != domain_file::kCompleteRow) throw;
    damaged(path, error.row(), error.reason().c_str());
  }
  if (!mark.present) {
    // Builds before the mark wrote none; what no finished build lacks tells them apart from
    // the remains of a build that was stopped.
    if (!reader.has(domain_file::kTokenEncoderRow)) {
      fail("Domain file " + quoted(path) +
           " is incomplete: the build that wrote it did not finish; build it again");
    }
    wlog::log(wlog::kRuntimeComponent, wlog::kWarning, [&](std::ostream& out) {
      out << "Domain file " << quoted(path)
          << " has no completion mark (an older build): its rows are not checked";
    });
    return;
  }
  // In ascending order as read; sorted again only should the file's order differ.
  std::vector<std::string> present = reader.row_names();
  // The binary search below gives right answers only on a sorted list.
  if (!std::is_sorted(present.begin(), present.end())) std::sort(present.begin(), present.end());
  // Checks one way only: if the mark lists a and b and the file holds a and c, b is reported
  // missing and c is ignored.
  for (const std::string& row : mark.rows) {
    if (!std::binary_search(present.begin(), present.end(), row)) {
      damaged(path, row, "is missing");
    }
    // Only table rows must be JSON; networks are tested later as they load. json::accept checks
    // the syntax without throwing or building a value.
    if (domain_file::has_prefix(row, domain_file::kTableRowPrefix) &&
        !json::accept(reader.text(row))) {
      damaged(path, row, "is not JSON");
    }
  }
}

// After a failed load: the first row whose network cannot be read, for the message.
std::string unreadable_network(const tlex::serialization::Database& db, const char* pattern) {
  const domain_file::Reader reader(db);
  for (const domain_file::RowRecord& row : reader.rows_like(pattern)) {
    if (!reader.network(row.row) || !reader.lookup_network(row.row).second) return row.row;
  }
  return "";
}

}  // namespace

void DomainFacade::update_build_time() { build_time.store(write_time(sqlite_filename)); }

unsigned count_rule(const DomainFacade& domain) {
  unsigned count = 0;
  for (const auto& [name, collection] : domain.rule_collections) {
    count += static_cast<unsigned>(collection.rules.size());
  }
  return count;
}

// Settings that are absent leave the flags and entries untouched. A flag that is present must be a
// JSON boolean, since get<bool> throws on other types.
void set_domain_flags_configfile(DomainFacade& domain) {
  if (!domain.dom_info || !domain.dom_info->is_object() ||
      !domain.dom_info->contains(info::DOM_INFO)) {
    return;
  }
  const json settings = (*domain.dom_info)[info::DOM_INFO];
  if (!settings.is_object()) return;
  // The contains tests are required: operator[] on a const json must not be given a key that is
  // missing.
  if (settings.contains("anaphora")) {
    set_flag(domain.flags, kAnaphoraEnabled, settings["anaphora"].get<bool>());
  }
  if (settings.contains("instances")) {
    set_flag(domain.flags, kInstancesEnabled, settings["instances"].get<bool>());
  }
  if (settings.contains(JOV_NO_CRLF_ENTRIES)) {
    for_each_value(settings[JOV_NO_CRLF_ENTRIES], [&](const json& entry) {
      domain.no_crlf_entries.insert(entry.get<std::string>());
    });
  }
}

// Returns false when there is no file to open and throws when the file is damaged, unfinished or
// cannot be built. The facade is filled step by step, so after either outcome it may be partly
// loaded and should be discarded.
bool load_domain_with_paths(DomainFacade& domain, const std::vector<fs::path>& folders,
                            const std::string& name, const DomainCompileHook& compile) {
  trace([&](std::ostream& out) { out << "[domain]: load domain " << domain.sqlite_filename; });
  // An empty name is a success that loads nothing: the facade keeps its empty tables and no
  // information record.
  if (name.empty()) return true;

  domain.dom_info = std::make_shared<json>();
  *domain.dom_info = core::get_domain_info(name, folders);
  // On a record without this key, operator[] adds a null member, which the is_object test then
  // turns into the error below.
  json& dom = (*domain.dom_info)[info::DOM];
  if (!dom.is_object() || !dom.contains(core::NVK_DOM_FILENAME)) {
    fail("Cannot load domain (or dependency) " + name);
  }
  const std::string path = dom[core::NVK_DOM_FILENAME].get<std::string>();
  domain.sqlite_filename = path;
  // The flags have to be settled here because load_rule_collections receives them further down.
  set_domain_flags_configfile(domain);

  std::error_code error;
  // A name that is a directory holds sources, so it is built or checked first, by the caller's
  // hook if there is one. A status other than 0 stops the load with the collected message.
  if (fs::is_directory(name, error)) {
    Options options;
    options.add(qel::analyzer::option::durpak, folders.empty() ? std::string() : folders[0].string());
    options.add(qel::compiler::option::domains, name);
    std::string message;
    const int status =
        compile ? compile(options.str(), message) : check_domain_file(options.str(), message);
    if (status != 0) fail("Cannot build domain:" + name + ":\n" + message);
    domain.update_build_time();
  }

  // Tested after the build step, so a file the build has just written is seen.
  const bool file_exists = fs::exists(fs::symlink_status(path, error));
  domain.output_filter = core::get_dom_info_concepts(domain.dom_info);
  // A filter without names in the record is dropped here and read from the domain file instead,
  // but only after the file's rows have been checked.
  const bool filter_from_file = domain.output_filter->begin() == domain.output_filter->end();
  if (filter_from_file) domain.output_filter = nullptr;

  if (!file_exists) {
    trace([&](std::ostream& out) { out << "Domain file does not exists " << quoted(path); });
    // A missing file is left to the caller to report; the engine turns this into its "Cannot find
    // domain file" error.
    return false;
  }
  domain.build_time.store(write_time(path));

  tlex::serialization::Database db;
  try {
    db = tlex::serialization::open_file(path);
    // Opening reads nothing: the first read tells whether this is a database at all.
    if (db) tlex::serialization::has_binary_data(db.get(), domain_file::kVersionRow);
  } catch (const tlex::serialization::FileFormatException&) {
    fail(quoted(path) + " is not a domain file");
  }
  if (!db) return false;
  // Every row below from one state of the file, under one lock.
  const domain_file::ReadSnapshot snapshot(db);
  try {
    check_domain_rows(db, path);
  } catch (const tlex::serialization::FileFormatException&) {
    fail(quoted(path) + " is not a domain file");
  } catch (const domain_file::DomainFileError&) {
    fail(quoted(path) + " is not a domain file");
  }
  // The capture names, once the file is known to be whole.
  if (filter_from_file) domain.output_filter = core::get_output_filter(path);

  load_lexicons(domain, db);
  // load_lexicons logs unusable rows and goes on, so a lost entity lexicon would pass unnoticed. A
  // stream without a row is fine; a row that gave no lexicon and whose network cannot be read is
  // damage.
  for (const auto& [stream, type] : stream_types) {
    const std::string row = domain_file::entities_row(stream);
    if (domain.lexicons.count(type) == 0 && domain_file::Reader(db).has(row) &&
        !domain_file::Reader(db).network(row)) {
      damaged(path, row, "cannot be read");
    }
  }
  load_lexicon_info(domain, db);
  domain.token_encoder = std::make_unique<EncoderFacade>(db, domain_file::kTokenEncoderRow);
  // A missing network alone is no error, since the row may be absent. Only a row that is there but
  // gave no network is refused.
  if (!domain.token_encoder->fst && domain_file::Reader(db).has(domain_file::kTokenEncoderRow)) {
    damaged(path, domain_file::kTokenEncoderRow, "cannot be read");
  }
  // Made once per domain, because every document's encoding shares these tables.
  if (domain.token_encoder->fst) {
    domain.token_encoder_tables = make_encoder_tables(*domain.token_encoder->fst);
  }
  try {
    load_rule_collections(db, domain.rule_collections, domain.flags);
  } catch (const std::exception& error) {
    // The exception may not say which row failed, so the rule networks are tried first, then the
    // bitsets. If all can be read, the original error text is reported instead.
    const std::string row = unreadable_network(db, domain_file::kRulePattern);
    if (!row.empty()) damaged(path, row, "cannot be read");
    const std::string bitset = unreadable_network(db, domain_file::kBitsetPattern);
    if (!bitset.empty()) damaged(path, bitset, "cannot be read");
    fail("Domain file " + quoted(path) + " is damaged: " + error.what());
  }

  domain.concept_names = core::load_concept_groups_pairs(db, true);
  // The ids are derived from the names just loaded, and the scopes from the definitions, so each
  // pair must stay in this order.
  domain.concept_ids = core::reverse_map(domain.concept_names);
  domain.concept_definitions = core::load_concept_definitions(db);
  domain.concepts_by_scope = core::dispatch_concept_definitions(domain.concept_definitions);

  const std::string version = core::load_sdk_version(db);
  // A file without a version is refused even though its tables have loaded by now.
  if (version.empty()) fail("Corrupt Domain file, Could not find version nr. " + quoted(path));

  json& loaded = (*domain.dom_info)[info::DOM];
  loaded[domain_file::kVersionRow] = version;
  // Counts the rules over all collections, so two collections of 3 and 4 rules record 7.
  loaded[info::RULES] = count_rule(domain);
  loaded[info::CONCEPTS] = core::get_dom_db_annotations(db);
  return true;
}

bool load_domain(DomainFacade& domain, const std::vector<std::string>& folders,
                 const std::string& name, const DomainCompileHook& compile) {
  return load_domain_with_paths(domain, std::vector<fs::path>(folders.begin(), folders.end()),
                                name, compile);
}

}  // namespace norvik
}  // namespace jov
