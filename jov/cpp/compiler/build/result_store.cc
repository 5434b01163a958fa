/*
 * Turns the parsed statements of each source into rows of the domain database: numbered tables of
 * tokens, concepts and captures, and two networks per rule. For each source, open picks a key that
 * stays the same between builds, and collect deletes the rows stored under it and then walks the
 * statements; finalize writes the shared tables after the last source. A first walk over a rule
 * hands out ids and a second copies them into its nodes, before its networks are built. Tables,
 * token network and file map start from what the previous build stored, so known names keep their
 * numbers.
 */
#include "compiler/build/result_store.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <fst/vector-fst.h>
#include <nlohmann/json.hpp>

#include "compiler/build/domain_database.h"
#include "compiler/build/work_copies.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/expand_multi_word_tokens.h"
#include "compiler/frontend/printers.h"
#include "compiler/frontend/reporting.h"
#include "compiler/passes/capture_groups.h"
#include "compiler/passes/label_replacement.h"
#include "compiler/passes/rule_labels.h"
#include "compiler/passes/rule_prefilter.h"
#include "compiler/passes/rule_specialization.h"
#include "compiler/passes/rule_transducer.h"
#include "compiler/passes/rule_warnings.h"
#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "core-tlex/transducer_store.h"
#include "format/pos_table.h"
#include "util/environment.h"
#include "util/exception.h"
#include "util/logger.h"
#include "util/options.h"
#include "util/string_utils.h"

namespace jov {
namespace compiler {

std::atomic<std::int32_t> rule_sequence_counter{0};

namespace {

// Labels keep the kind in the bits above the 24-bit identifier.
constexpr std::uint64_t kIdentifierLimit = domain_file::label::kIdLimit;
constexpr unsigned short kCompilerLog = 4096;

std::string row_text(const tlex::serialization::Database& db, const std::string& uri) {
  return domain_file::Reader(db).text(uri);
}

[[noreturn]] void bad_table(const std::string& uri, const std::string& file,
                            const std::string& why) {
  throw std::runtime_error("Invalid table \"" + uri + "\" in " + file + ": " + why);
}

// The lenient stream readers would take a table of the wrong shape as empty and an
// incremental build would number from 1 again; here the shape is checked.
Id2Info read_id_table(const tlex::serialization::Database& db, const std::string& uri,
                      const std::string& file) {
  // An absent or empty row gives an empty table. Ids must be unsigned JSON integers, so -1 or 1.5
  // is refused with the row and key named, while text that is not JSON throws the library's own
  // parse error.
  Id2Info table;
  const std::string text = row_text(db, uri);
  if (text.empty()) return table;
  const nlohmann::json json = nlohmann::json::parse(text);
  if (!json.is_object()) bad_table(uri, file, "not an object");
  for (const auto& item : json.items()) {
    if (!item.value().is_number_unsigned()) bad_table(uri, file, "key " + item.key());
    table[item.key()].id = item.value().get<std::uint64_t>();
  }
  return table;
}

template <typename T>
T read_table(const tlex::serialization::Database& db, const std::string& uri,
             const std::string& file) {
  T table;
  const std::string text = row_text(db, uri);
  if (text.empty()) return table;
  const nlohmann::json json = nlohmann::json::parse(text);
  // Unlike read_id_table, a JSON null counts as an empty table here.
  if (json.is_null()) return table;
  if (!json.is_object()) bad_table(uri, file, "not an object");
  try {
    from_json(json, table);
  } catch (const nlohmann::json::exception& error) {
    bad_table(uri, file, error.what());
  }
  return table;
}

std::string lower_hex(std::uint32_t value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

std::string utf8(std::initializer_list<unsigned short> units) {
  const std::vector<unsigned short> all(units);
  return string::from_uint(all.data(), all.data() + all.size());
}

const std::string& marker(unsigned short unit) {
  static const std::string literal = string::from_uint(NVK_LITERAL);
  static const std::string stem = string::from_uint(NVK_STEM);
  static const std::string pos = string::from_uint(NVK_POS);
  static const std::string head = string::from_uint(NVK_COMPONENT_HEAD);
  static const std::string component = string::from_uint(NVK_COMPONENT);
  static const std::string end = string::from_uint(NVK_SECTION_END);
  switch (unit) {
    case NVK_LITERAL: return literal;
    case NVK_STEM: return stem;
    case NVK_POS: return pos;
    case NVK_COMPONENT_HEAD: return head;
    case NVK_COMPONENT: return component;
    default: return end;
  }
}

// Frames the text between a start and an end marker, which keeps neighbouring sections apart. Both
// builder arguments must be the same object, since the markers go through one and the text through
// the other.
void push_section(tlex::Builder& builder, unsigned short unit, const std::string& text,
                  const std::shared_ptr<tlex::Builder>& shared) {
  builder.pushArc(marker(unit), "eps");
  tlex::add_formatted_string(shared, text);
  builder.pushArc(marker(NVK_SECTION_END), "eps");
}

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count as
// a control character.
bool is_space_or_control(char c) {
  return c == ' ' || (static_cast<unsigned char>(c) <= 0x0D);
}

std::string trim_name(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_space_or_control(text[first])) ++first;
  while (last > first && is_space_or_control(text[last - 1])) --last;
  return text.substr(first, last - first);
}

void collect_items(const ResultStore& store, const ast::node::RuleItems& items,
                   collect_concept_and_captures::Collector& out);

// Gathers the ids below a rule's capture at any depth. The nodes must already be in the store's
// tables, since get_id gives 0 for an unknown one. Narrowing to 32 bits loses nothing because
// insert keeps ids below the 24-bit limit.
struct ItemCollector : boost::static_visitor<void> {
  const ResultStore& store;
  collect_concept_and_captures::Collector& out;
  void operator()(const ast::node::RuleCapture& capture) const {
    out.captures.insert(static_cast<std::uint32_t>(store.get_id(capture)));
    collect_items(store, capture.items, out);
  }
  void operator()(const ast::node::RuleConcept& reference) const {
    out.concepts.insert(static_cast<std::uint32_t>(store.get_id(reference)));
    collect_items(store, reference.items, out);
  }
  void operator()(const ast::node::RuleGroup& group) const {
    collect_items(store, group.members, out);
  }
  void operator()(const ast::node::RuleToken&) const {}
  void operator()(const ast::node::RuleOperator&) const {}
};

void collect_items(const ResultStore& store, const ast::node::RuleItems& items,
                   collect_concept_and_captures::Collector& out) {
  const ItemCollector visitor{{}, store, out};
  for (const auto& item : items) boost::apply_visitor(visitor, item);
}

}  // namespace

std::string RuleMakeID::prefix() const {
  std::string text;
  for (const std::string& name : namespaces) text += name + "_";
  std::string digits = std::to_string(line);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  text += "$MCF:" + file_key + "_l" + digits + "_";
  // The running number keeps equal rules of a priority group apart. Outside a group, equal rules
  // on one line share an id, and add_rule keeps the first.
  if (!group_id.empty()) {
    text += "$GRUUID:" + group_id + "-" + std::to_string(rule_sequence_counter.fetch_add(1)) + "_";
  }
  return text;
}

namespace collect_concept_and_captures {

std::ostream& stream_it(std::ostream& out, const std::set<std::uint32_t>& ids) {
  bool first = true;
  for (const std::uint32_t id : ids) {
    if (!first) out << ",";
    out << id;
    first = false;
  }
  return out;
}

// The sets are ordered, so captures 5 and 2 with concept 3 give captures=2,5;groups=3; whatever
// the order of the walk.
std::ostream& stream_it(std::ostream& out, const Collector& collector) {
  out << "captures=";
  stream_it(out, collector.captures) << ";groups=";
  return stream_it(out, collector.concepts) << ";";
}

}  // namespace collect_concept_and_captures

ResultStore::ResultStore(Blackboard& blackboard)
    : blackboard_(blackboard), database_(blackboard.database) {
  if (!database_) throw std::runtime_error("The result store needs an open domain database");
  // "none" leaves the set empty, which makes finalize skip the lexicon build. "all", also used
  // when there are no options, takes each known stream type; other text is a list split at ';'.
  const std::string update =
      blackboard_.options ? blackboard_.options->get("update_lexicons", "all") : "all";
  if (update == "all") {
    for (const auto& entry : stream_types) lexicon_update_.insert(entry.first);
  } else if (update != "none") {
    string::split_set(lexicon_update_, update, ';');
  }
  lexicon_threads_ = 4;
  token_encoder_ = std::make_shared<tlex::Builder>();
  token_encoder_->set_late_tables(true);
  // The stored paths belong to the token map loaded below, so add_token pushes paths only for
  // tokens that map lacks.
  if (auto stored = domain_file::Reader(database_->db).network(domain_file::kTokenEncoderRow)) {
    token_encoder_->push_network(stored);
    encoder_holds_network_ = true;
  }
  const std::string& file = database_->path;
  definitions_ = read_table<AttributeCollectionMap>(database_->db,
                                                  domain_file::kConceptDefinitionsRow, file);
  tokens_ = read_id_table(database_->db, domain_file::kTokenMapRow, file);
  concepts_ = read_id_table(database_->db, domain_file::kConceptMapRow, file);
  captures_ = read_id_table(database_->db, domain_file::kCaptureMapRow, file);
  file_map_ = read_table<StringStringMap>(database_->db_inc, domain_file::kFileMapRow,
                                          file + "_inc");
}

ResultStore::~ResultStore() = default;

namespace {

// Index 31 and src/a.txt give 1f_a.txt. Only the file name enters the key, so equal names in
// different folders are told apart by the index.
std::string file_key_of(const std::string& filename, std::uint32_t index) {
  const std::size_t slash = filename.find_last_of('/');
  const std::string name = slash == std::string::npos ? filename : filename.substr(slash + 1);
  return lower_hex(index) + "_" + name;
}

void drop_rules_of_key(domain_file::Writer& writer, const std::string& file_key) {
  // Anchored on both sides, with the key's own "_" and "%" escaped, so no other source's rows
  // match.
  const std::string pattern = "%$MCF:" + tlex::serialization::escape_like(file_key) + "\\_l%";
  // Callers pass the key with its trailing "_", as prefix writes it: 1f_a.txt_ gives
  // %$MCF:1f\_a.txt\_\_l%.
  writer.remove_like(pattern);
}

}  // namespace

// Reads the index back from a key: 1f_a.txt with path src/a.txt gives 1 * 16 + 15 = 31. The file
// map also holds debug ids, so a key of another form gives no index rather than an error.
std::optional<std::uint32_t> stored_key_index(const std::string& key, const std::string& path) {
  const std::size_t separator = key.find('_');
  // Eight hex digits just fill 32 bits, so the sum below cannot overflow.
  if (separator == 0 || separator == std::string::npos || separator > 8) return std::nullopt;
  std::uint32_t index = 0;
  for (std::size_t i = 0; i < separator; ++i) {
    const char c = key[i];
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(c >= 'a' && c <= 'f')) return std::nullopt;
    index = index * 16 + static_cast<std::uint32_t>(digit ? c - '0' : c - 'a' + 10);
  }
  // Rebuilding the key refuses what the digits alone let through, such as a leading zero
  // (01f_a.txt) or a name other than the path's.
  if (file_key_of(path, index) != key) return std::nullopt;
  return index;
}

std::uint32_t ResultStore::source_index(const std::string& filename) const {
  // A source keeps the key an earlier build gave it, so that its rows are found again and no
  // other source's are; a new one gets an index no key in use has.
  std::optional<std::uint32_t> stored;
  // Held in 64 bits so that the largest index plus 1 does not wrap to 0 and slip past the limit
  // test below.
  std::uint64_t next = 0;
  for (const auto& [key, path] : file_map_) {
    const std::optional<std::uint32_t> index = stored_key_index(key, path);
    if (!index) continue;
    // A path may have several keys; the smallest index wins and drop_old_rules removes the others.
    // For a new source next ends one above the highest index, so with 0 and 3 in use it gets 4 and
    // gaps stay unused.
    if (path == filename && (!stored || *index < *stored)) stored = index;
    next = std::max<std::uint64_t>(next, std::uint64_t{*index} + 1);
  }
  if (stored) return *stored;
  for (const auto& entry : file_index_) {
    next = std::max<std::uint64_t>(next, std::uint64_t{entry.second} + 1);
  }
  if (next > std::numeric_limits<std::uint32_t>::max()) {
    throw std::runtime_error("No free source index left in the file map of " + database_->path);
  }
  return static_cast<std::uint32_t>(next);
}

void ResultStore::open(const std::string& filename) {
  current_source_ = filename;
  auto index = file_index_.find(filename);
  if (index == file_index_.end()) {
    index = file_index_.emplace(filename, source_index(filename)).first;
  }
  const std::string key = file_key_of(filename, index->second);
  file_map_.emplace(key, filename);
  file_key_ = key + "_";
  debug_id_ = get_debug_id(filename);
  // The debug info of a rule holds only this id and the line, and this entry leads back to the
  // path. If two paths shorten to the same id, the first one stays.
  file_map_.emplace(debug_id_, filename);
}

void ResultStore::collect(const ast::node::Root& root) {
  // Must run before the walk: the new rows carry the same key and would be deleted with the old
  // ones.
  drop_old_rules();
  ast::apply(root, *this);
}

void ResultStore::close(const std::string&) { file_key_.clear(); }

void ResultStore::drop_old_rules() {
  drop_rules_of_key(database_->domain(), file_key_);
  if (file_key_.empty()) return;
  // Builds that numbered sources by their order gave a source another key in every build that
  // compiled it; rows left under those keys would run beside the new ones.
  const std::string current = file_key_.substr(0, file_key_.size() - 1);
  // The keys are gathered first because erasing inside the loop would invalidate its iterator. The
  // stored_key_index test leaves entries of another form, such as debug ids, in the map.
  std::vector<std::string> stale;
  for (const auto& [key, filename] : file_map_) {
    if (filename == current_source_ && key != current && stored_key_index(key, filename)) {
      stale.push_back(key);
    }
  }
  for (const std::string& key : stale) {
    drop_rules_of_key(database_->domain(), key + "_");
    file_map_.erase(key);
  }
}

void ResultStore::finalize() {
  if (!lexicon_update_.empty()) build_lexicons();
  if (encoder_holds_network_) {
    // Unites the paths still waiting for a full batch, before the network is built and written.
    if (pending_paths_ > 0) token_encoder_->applyUnion(0);
    token_encoder_->build(true);
    std::ostringstream encoder;
    token_encoder_->write(encoder);
    database_->domain().put_text(domain_file::kTokenEncoderRow, encoder.str());
  }
  database_->domain().put_object(domain_file::kTokenMapRow, tokens_);
  database_->domain().put_object(domain_file::kConceptDefinitionsRow, definitions_);
  // Adds names to concepts_ and captures_, so it has to come before those two tables are written.
  add_concept_definition_to_capture_groups(*this, definitions_);
  database_->domain().put_object(domain_file::kConceptMapRow, concepts_);
  database_->domain().put_object(domain_file::kCaptureMapRow, captures_);
  database_->cache().put_object(domain_file::kFileMapRow, file_map_);
}

// Ids start at 1, leaving 0 for lookup's "not found": with three entries the next gets 4. Entries
// must not be removed, since size + 1 could then repeat an id in use. The limit keeps ids out of
// the bits that hold a label's kind.
std::uint64_t ResultStore::insert(Id2Info& table, const std::string& key, const char* name) {
  const auto found = table.find(key);
  if (found != table.end()) return found->second.id;
  const std::uint64_t id = table.size() + 1;
  if (id >= kIdentifierLimit) {
    throw std::runtime_error(std::string("Too many entries in the ") + name + " table");
  }
  table[key].id = id;
  return id;
}

// Expects a rule that has been through collect_ids and assign_ids. It stores two rows under the
// same id text, the rule's network and its filter, told apart by their prefixes.
void ResultStore::add_rule(ast::node::Rule& rule) {
  const RuleMakeID make{file_key_, group_id_, namespaces_, rule.line};
  const std::string id_text = make.prefix() + make_id(rule);
  if (rules_.count(id_text) != 0) return;
  // C++17 evaluates the right side first, so size() does not yet count the new key: the first rule
  // gets 0, the second 1.
  rules_[id_text].id = rules_.size();

  auto builder = std::make_shared<tlex::Builder>();
  builder->set_late_tables(true);
  fst::StdVectorFst* network = detail::push_ast_rule(builder, *this, rule);
  const unsigned long rt = rule::specialization::rule_specialization_type(rule);
  warnings::check_for_warning(rule, namespaces_);
  replace_rule_ids(*network);

  collect_concept_and_captures::Collector collector;
  // collect_items visits only what lies inside the rule's capture, so the capture's own id is
  // added here.
  collector.captures.insert(static_cast<std::uint32_t>(get_id(rule.capture)));
  collect_items(*this, rule.capture.items, collector);
  std::ostringstream attributes;
  collect_concept_and_captures::stream_it(attributes, collector)
      << ";" << domain_file::kDebugInfoKey << "=" << debug_id_ << ":" << rule.line << ";"
      << domain_file::kRuleKindKey << "=" << rt;
  database_->domain().put_network(detail::get_rule_uuid(domain_file::kRulePrefix, id_text, rule),
                                  *network, attributes.str());

  auto bitset = std::make_shared<tlex::Builder>();
  bitset->set_late_tables(true);
  make_bitset_fst(bitset, *this, rule);
  fst::StdVectorFst* filter = bitset->build(true);
  replace_rule_ids(*filter);
  const std::vector<unsigned> tlb = toplevel_arcs_fst(*this, rule);
  const nlohmann::json labels = {{domain_file::kTopLabelsKey, tlb}};
  database_->domain().put_network(
      detail::get_rule_uuid(domain_file::kBitsetPrefix, id_text, rule), *filter, labels.dump());
}

std::uint64_t ResultStore::add_token(const ast::node::RuleToken& token) {
  const std::string key = make_id(token);
  const auto found = tokens_.find(key);
  if (found != tokens_.end()) return found->second.id;
  const std::uint64_t id = insert(tokens_, key, "token");
  // An any-token gets an id in the table but no path in the encoder.
  if (!detail::is_any_token(token)) {
    push_token_path(token_encoder_, token, id);
    encoder_holds_network_ = true;
    // The paths are united in batches that grow with the union: each union looks over the
    // whole network made so far, so one per token would cost the square of the tokens.
    if (++pending_paths_ >= std::max<std::size_t>(kFirstPathBatch, united_paths_ / 4)) {
      token_encoder_->applyUnion(0);
      united_paths_ += pending_paths_;
      pending_paths_ = 0;
    }
  }
  return id;
}

std::uint64_t ResultStore::add_concept(const ast::node::RuleConcept& concept_ref) {
  return insert(concepts_, make_id(concept_ref), "concept");
}

// A capture is numbered in both tables, and the numbers can differ: with 2 captures and 5 concepts
// stored, a new one is 3 in captures_ and 6 in concepts_. The concept id is returned, and get_id
// for captures reads that table too.
std::uint64_t ResultStore::add_capture(const ast::node::RuleCapture& capture) {
  const std::string name = make_id(capture);
  insert(captures_, name, "capture");
  return insert(concepts_, name, "concept");
}

std::uint64_t ResultStore::add_capture(const std::string& name) {
  // Names starting with nvk:: enter neither table. The result has all bits set and lies above the
  // ids insert can give.
  if (name.rfind("nvk::", 0) == 0) return ~std::uint64_t{0};
  ast::node::RuleCapture capture;
  capture.annotation.uri() = name;
  return add_capture(capture);
}

namespace {
std::uint64_t lookup(const Id2Info& table, const std::string& key) {
  const auto found = table.find(key);
  return found == table.end() ? 0 : found->second.id;
}
}  // namespace

std::uint64_t ResultStore::get_id(const ast::node::RuleToken& token) const {
  return lookup(tokens_, make_id(token));
}
std::uint64_t ResultStore::get_id(const ast::node::RuleConcept& concept_ref) const {
  return lookup(concepts_, make_id(concept_ref));
}
std::uint64_t ResultStore::get_id(const ast::node::RuleCapture& capture) const {
  return lookup(concepts_, make_id(capture));
}

// One statement may define several names separated by commas, each with the full attribute list.
// definitions_ starts from the stored row, so a name is also merged with its definition from an
// earlier build.
void ResultStore::add_concept_definition(const ast::node::AnnotationDefinition& definition) {
  for (const std::string& part : string::split_vector(definition.uri, ',', true)) {
    const std::string name = trim_name(part);
    if (name.find(' ') != std::string::npos || name.size() == 1) {
      compiler_error(
          "Invalid annotation name, spaces are not allowed in the uri name or should be bigger "
          "then 1 in the on statement. Did you forgot a ',' ? ",
          definition.line, 0, std::string(), 0);
    }
    const auto found = definitions_.find(name);
    if (found == definitions_.end()) {
      definitions_[name] = AttributeList(definition.attributes.begin(),
                                         definition.attributes.end());
      continue;
    }
    wlog::log(kCompilerLog, wlog::kDebug, [&](std::ostream& out) {
      out << "Redefinition off on statement, Merging 'on " << name << " { ... }";
    });
    // Pairs already stored are dropped and the rest appended, so a key can hold several values:
    // colour=a merged with colour=a and colour=b gives a and b. A scope that differs from the
    // stored one throws, while repeating the same scope is no error.
    AttributeList& stored = found->second;
    for (const auto& pair : definition.attributes) {
      bool same = false;
      bool different = false;
      for (const auto& old : stored) {
        if (old.first != pair.first) continue;
        if (old.second == pair.second) {
          same = true;
        } else {
          different = true;
        }
      }
      if (same) continue;
      if (different && pair.first == "scope") {
        std::ostringstream message;
        message << "The  'on " << name << " {" << pair.first
                << "= ...} statement has multiple different scope definitions.";
        throw Exception(message);
      }
      stored.push_back(pair);
    }
  }
}

void ResultStore::set_group_id() { group_id_ = generate_uniq_name(std::string(), std::string()); }

const std::string& ResultStore::filename() const { return database_->path; }

std::int64_t ResultStore::timestamp() const { return database_->timestamp; }

std::shared_ptr<DomainBuilderInterface> make_result_store(Blackboard& blackboard) {
  return std::make_shared<ResultStore>(blackboard);
}

std::string get_debug_id(const std::string& path) {
  return jov::filesystem::chop_filename(path, 3);
}

// Unit and decimal digits form one label, so an id takes a single arc however many digits it has.
void push_id(const std::shared_ptr<tlex::Builder>& builder, std::uint64_t id) {
  builder->pushArc(string::from_uint(NVK_TOKEN_ID) + std::to_string(id), "eps");
}

void push_token_path(const std::shared_ptr<tlex::Builder>& builder,
                     const ast::node::RuleToken& token, std::uint64_t id) {
  push_token_rule(builder, token, id);
  // Each path minimal first: measured against one union of all paths with one optimisation,
  // as fast and a fraction of the memory.
  builder->build(true);
  // A path waiting for its union keeps no table copies: the next token's new label would
  // copy the whole table. The union gives it the builder's tables again.
  fst::StdVectorFst& path = *builder->current->network;
  path.SetInputSymbols(nullptr);
  path.SetOutputSymbols(nullptr);
}

// The parts go on in a fixed order: length, literal, stem, pos, properties, head, components and
// last the id. Code that matches against these paths must offer its labels in the same order.
// Absent parts add no arc, so a token with only a stem has its stem section and the id.
void push_token_rule(const std::shared_ptr<tlex::Builder>& builder,
                     const ast::node::RuleToken& token, std::uint64_t id) {
  tlex::Builder& b = *builder;
  b.open_rule();
  if (token.length) {
    // One label carries the unit and one or two numbers as characters: a length pair of 2 and 5
    // gives NVK_LENGTH, 2, 5. The casts keep the low 16 bits of each number.
    std::vector<unsigned short> units{NVK_LENGTH,
                                      static_cast<unsigned short>(token.length->first)};
    if (token.length->second) units.push_back(static_cast<unsigned short>(*token.length->second));
    b.pushArc(string::from_uint(units.data(), units.data() + units.size()), "eps");
  }
  if (token.literal) push_section(b, NVK_LITERAL, *token.literal, builder);
  if (token.stem) push_section(b, NVK_STEM, *token.stem, builder);
  if (token.pos) {
    // A nonzero category becomes one label with its upper 16 bits, so 0x00030000 is pushed as 3.
    // With 0 the text itself is spelled out as a section.
    const std::uint32_t category = language::pos_table::get_root_pos_id(*token.pos);
    if (category != 0) {
      b.pushArc(utf8({NVK_POS_ID, static_cast<unsigned short>(category >> 16)}), "eps");
    } else {
      push_section(b, NVK_POS, *token.pos, builder);
    }
  }
  // TextSet is ordered by bytes already.
  for (const std::string& property : token.properties) {
    b.pushArc(string::from_uint(NVK_PROPERTY) + property, "eps");
  }
  if (token.head) push_section(b, NVK_COMPONENT_HEAD, *token.head, builder);
  for (const std::string& component : token.components) {
    push_section(b, NVK_COMPONENT, component, builder);
  }
  push_id(builder, id);
  b.close_rule();
}

// Gives names that definitions refer to an id even when no rule captures them. Values that are
// neither text nor groups are passed over, and add_capture filters out names starting with nvk::.
void add_concept_definition_to_capture_groups(ResultStore& store,
                                              const AttributeCollectionMap& definitions) {
  for (const auto& definition : definitions) {
    for (const auto& pair : definition.second) {
      const AttributeValue& value = pair.second;
      if (const auto* text = std::get_if<std::string>(&value)) {
        store.add_capture(*text);
      } else if (const auto* group = std::get_if<ast::node::AssignCaptureGroup>(&value)) {
        store.add_capture(group->uri());
      } else if (const auto* groups =
                     std::get_if<std::vector<ast::node::AssignCaptureGroup>>(&value)) {
        for (const auto& one : *groups) store.add_capture(one.uri());
      }
    }
  }
}

namespace {

// One walk serves two passes: with assign false it enters the nodes in the store's tables, with
// assign true it copies their ids into node.id. Sharing it makes both passes reach the same nodes.
struct IdWalker : boost::static_visitor<void> {
  ResultStore& store;
  bool assign;
  void capture(ast::node::RuleCapture& node) const {
    if (assign) {
      node.id = static_cast<ast::node::Id>(store.get_id(node));
    } else {
      store.add_capture(node);
    }
    walk(node.items);
  }
  void walk(ast::node::RuleItems& items) const {
    for (auto& item : items) boost::apply_visitor(*this, item);
  }
  void operator()(ast::node::RuleCapture& node) const { capture(node); }
  void operator()(ast::node::RuleToken& node) const {
    if (assign) {
      node.id = static_cast<ast::node::Id>(store.get_id(node));
    } else {
      store.add_token(node);
    }
  }
  void operator()(ast::node::RuleConcept& node) const {
    if (assign) {
      node.id = static_cast<ast::node::Id>(store.get_id(node));
    } else {
      store.add_concept(node);
    }
    walk(node.items);
  }
  void operator()(ast::node::RuleGroup& node) const { walk(node.members); }
  void operator()(ast::node::RuleOperator&) const {}
};

}  // namespace

void collect_ids(ResultStore& store, ast::node::Rule& rule) {
  IdWalker{{}, store, false}.capture(rule.capture);
}

// Must follow collect_ids on the same rule: a node missing from the tables gets id 0.
void assign_ids(ResultStore& store, ast::node::Rule& rule) {
  IdWalker{{}, store, true}.capture(rule.capture);
}

namespace ast {
namespace {

struct Dispatch : boost::static_visitor<void> {
  ResultStore& store;
  void run(const node::Statements& statements) const {
    for (const auto& statement : statements) boost::apply_visitor(*this, statement);
  }
  void operator()(const node::Lexicon& lexicon) const {
    // Attribute values are unquoted in place.
    store.add_lexicon(const_cast<node::Lexicon&>(lexicon));
  }
  void operator()(const node::Rule& parsed) const {
    // The chain rewrites the node in place.
    auto& rule = const_cast<node::Rule&>(parsed);
    // Renaming and expansion come first because the tables are keyed by the make_id text of the
    // nodes; ids taken earlier would belong to the nodes before rewriting. add_rule comes last, as
    // it looks these ids up.
    rename_capture_groups(rule);
    detail::expand_multi_tokens(rule);
    collect_ids(store, rule);
    assign_ids(store, rule);
    store.add_rule(rule);
  }
  void operator()(const node::Namespace& space) const {
    // The name stays on the store's stack while the nested statements run, so the ids of rules in
    // b inside a begin with a_b_.
    store.push_namespace(space.name);
    run(space.statements);
    store.pop_namespace();
  }
  void operator()(const node::Instance&) const {}
  void operator()(const node::PriorityGroup& group) const {
    // The id set here goes into the prefix of the rules run below, and clearing it keeps later
    // rules out of the group.
    store.set_group_id();
    run(group.statements);
    store.clear_group_id();
  }
  void operator()(const node::Variable&) const {}
  void operator()(const node::AnnotationDefinition& definition) const {
    store.add_concept_definition(definition);
  }
  void operator()(const node::StatementDecorator&) const {}
};

}  // namespace

// The root is const by type only: lexicons and rules are cast and rewritten, so afterwards the
// caller no longer has the tree as parsed.
void apply(const node::Root& root, ResultStore& store) { Dispatch{{}, store}.run(root.statements); }

}  // namespace ast
}  // namespace compiler
}  // namespace jov
