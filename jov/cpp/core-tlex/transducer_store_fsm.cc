// Transducer rows of the transducer store: networks in the transducer library's binary format
// with both symbol tables, written and read through memory streams.
#include <fst/vector-fst.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core-tlex/builder.h"
#include "core-tlex/log_sink.h"
#include "core-tlex/network_ops.h"
#include "core-tlex/tlex.h"
#include "core-tlex/transducer_store.h"
#include "util/input_pool.h"

namespace jov {
namespace tlex {
namespace serialization {

namespace {

void store_text(const Database& db, const std::string& uri, const std::string& attributes,
                const std::string& bytes) {
  store_binary_data(db.get(), uri, attributes, bytes.data(), bytes.size());
}

// Walks the bytes of a vector network in the library's binary format (header, optional symbol
// tables, states and arcs) and checks that every count and length fits in what follows. The
// library's reader trusts them and reserves memory for them before reading, so a damaged or
// foreign row could otherwise make it allocate without bound.
class LayoutCheck {
 public:
  LayoutCheck(const char* data, std::size_t size) : data_(data), size_(size) {}

  bool plausible() {
    std::int32_t magic = 0, version = 0, flags = 0;
    std::uint64_t properties = 0;
    std::int64_t start = 0, states = 0, arcs = 0;
    if (!read(magic) || magic != kFstMagic || !skip_string() || !skip_string() ||
        !read(version) || !read(flags) || !read(properties) || !read(start) ||
        !read(states) || !read(arcs)) {
      return false;
    }
    if ((flags & fst::FstHeader::HAS_ISYMBOLS) && !symbol_table()) return false;
    if ((flags & fst::FstHeader::HAS_OSYMBOLS) && !symbol_table()) return false;
    // A state takes at least its final weight and its arc count.
    constexpr std::int64_t kStateBytes = sizeof(float) + sizeof(std::int64_t);
    constexpr std::int64_t kArcBytes = 3 * sizeof(std::int32_t) + sizeof(float);
    if (states < fst::kNoStateId || (states > 0 && states > left() / kStateBytes)) return false;
    for (std::int64_t state = 0; states == fst::kNoStateId || state < states; ++state) {
      if (states == fst::kNoStateId && left() == 0) break;
      std::int64_t count = 0;
      if (!skip(sizeof(float)) || !read(count)) return false;
      if (count < 0 || count > left() / kArcBytes) return false;
      skip(static_cast<std::size_t>(count * kArcBytes));
    }
    return true;
  }

  // One symbol table alone, as it begins the bytes.
  bool symbol_table() {
    std::int32_t magic = 0;
    std::int64_t available = 0, size = 0;
    if (!read(magic) || magic != kSymbolTableMagic || !skip_string() || !read(available) ||
        !read(size)) {
      return false;
    }
    // A symbol takes at least its length and its key.
    constexpr std::int64_t kSymbolBytes = sizeof(std::int32_t) + sizeof(std::int64_t);
    if (size < 0 || size > left() / kSymbolBytes) return false;
    for (std::int64_t i = 0; i < size; ++i) {
      if (!skip_string() || !skip(sizeof(std::int64_t))) return false;
    }
    return true;
  }

 private:
  static constexpr std::int32_t kFstMagic = 2125659606;
  static constexpr std::int32_t kSymbolTableMagic = 2125658996;

  std::int64_t left() const { return static_cast<std::int64_t>(size_ - at_); }
  bool skip(std::size_t bytes) {
    if (bytes > size_ - at_) return false;
    at_ += bytes;
    return true;
  }
  template <typename T>
  bool read(T& value) {
    if (sizeof(T) > size_ - at_) return false;
    std::memcpy(&value, data_ + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  bool skip_string() {
    std::int32_t length = 0;
    return read(length) && length >= 0 && skip(static_cast<std::size_t>(length));
  }
  const char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Every symbol has a key of its own: the library accepts a table that gives two symbols one
// key, and then writes it out damaged. Its walk over the table names each key once per
// symbol, so a key named twice is such a table. (The bytes the table came from passed
// LayoutCheck already: writing it out and reading it back finds nothing more, at several
// times the cost of the read on a domain of many small rule networks.)
bool sound(const fst::SymbolTable* table) {
  if (table == nullptr) return true;
  std::vector<std::int64_t> keys;
  keys.reserve(static_cast<std::size_t>(table->NumSymbols()));
  for (fst::SymbolTable::iterator it = table->begin(); it != table->end(); ++it) {
    keys.push_back(it->Label());
  }
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

// What the header and the arcs claim and the lookups rely on: a start state and arc targets
// among the states, labels other than the library's "no label", weights that are numbers.
// Rule networks use labels with the top bit set (negative as int32); lookups bound-check labels
// against their own tables.
bool sound(const fst::StdVectorFst& network) {
  if (!sound(network.InputSymbols()) || !sound(network.OutputSymbols())) return false;
  const fst::StdArc::StateId states = network.NumStates();
  const fst::StdArc::StateId start = network.Start();
  // States without a start state trip the library's own property tests.
  if (states > 0 && (start < 0 || start >= states)) return false;
  if (states == 0 && start != fst::kNoStateId) return false;
  for (fst::StdArc::StateId state = 0; state < states; ++state) {
    if (!network.Final(state).Member()) return false;
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
      const fst::StdArc& arc = arcs.Value();
      if (arc.nextstate < 0 || arc.nextstate >= states || arc.ilabel == fst::kNoLabel ||
          arc.olabel == fst::kNoLabel ||
          !arc.weight.Member()) {
        return false;
      }
    }
  }
  return true;
}

// A domain's rule networks come by the thousand, most with the same small output table (and
// many with the same input table); each table read costs a few hundred bytes. A network read
// takes the one copy kept of a small table seen before instead: copies of a table share its
// content (and a copy that is changed gets a content of its own first). Bounded, so a process
// that reads many different tables keeps a few hundred small ones at most.
constexpr std::size_t kSharedTableSymbols = 16;
constexpr std::size_t kSharedTables = 256;

const fst::SymbolTable* shared_table(const fst::SymbolTable* table) {
  if (table == nullptr || table->NumSymbols() > kSharedTableSymbols) return nullptr;
  std::string key = table->Name();
  key += '\0' + std::to_string(table->AvailableKey());
  for (fst::SymbolTable::iterator it = table->begin(); it != table->end(); ++it) {
    key += '\0' + std::to_string(it->Label()) + '\0';
    key += it->Symbol();
  }
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<const fst::SymbolTable>> tables;
  const std::lock_guard<std::mutex> guard(lock);
  const auto found = tables.find(key);
  if (found != tables.end()) return found->second.get();
  if (tables.size() >= kSharedTables) return nullptr;
  return tables.emplace(std::move(key), table->Copy()).first->second.get();
}

// `to_convert`: the network is read once into another form and let go of (see
// get_fsm_attr_to_convert), so its properties and tables are left as read.
NetworkPtr read_network(const std::vector<char>& data, bool to_convert = false) {
  // A truncated, damaged or foreign row reads as no network, as a missing row does.
  if (data.empty() || !LayoutCheck(data.data(), data.size()).plausible()) return nullptr;
  NetworkPtr network(ops::read(data.data(), data.size()));
  if (network != nullptr && !sound(*network)) network.reset();
  if (network != nullptr && !to_convert) {
    // The properties come from the header; the algorithms trust them, so they are worked out
    // again from the states and arcs.
    network->SetProperties(0, fst::kTrinaryProperties);
    network->Properties(fst::kFstProperties, true);
    if (const fst::SymbolTable* input = shared_table(network->InputSymbols())) {
      network->SetInputSymbols(input);
    }
    if (const fst::SymbolTable* output = shared_table(network->OutputSymbols())) {
      network->SetOutputSymbols(output);
    }
  }
  return network;
}

// The row's network straight into a lookup-only TLex, refused where read_network refuses it.
std::shared_ptr<TLex> read_lookup_network(const std::vector<char>& data) {
  if (data.empty() || !LayoutCheck(data.data(), data.size()).plausible()) return nullptr;
  bool other_layout = false;
  std::shared_ptr<TLex> lexicon = TLex::read_sound(data.data(), data.size(), other_layout);
  if (lexicon != nullptr || !other_layout) return lexicon;
  NetworkPtr network = read_network(data, true);
  return network ? std::make_shared<TLex>(std::move(network), TLex::Keep::kIndexOnly) : nullptr;
}

// The row's data: the network with both tables, checked first.
std::string network_bytes(const fst::StdVectorFst& network, const std::string& uri) {
  // A network in error would be stored as if it were sound and read back broken.
  if (ops::has_error(network)) {
    throw std::runtime_error("Could not store the network " + uri +
                             ": the transducer library marked it as failed.");
  }
  std::ostringstream out;
  if (!ops::write(network, out, fst::FstWriteOptions())) {
    throw std::runtime_error("Could not store the network " + uri + ".");
  }
  return out.str();
}

}  // namespace

void store_fsm(const fst::StdVectorFst& network, const Database& db, const std::string& uri,
               const std::string& attributes) {
  store_text(db, uri, attributes, network_bytes(network, uri));
}

void store_fsm(const std::shared_ptr<Builder>& builder, const Database& db,
               const std::string& uri, const std::string& attributes) {
  if (builder == nullptr) throw std::runtime_error("Could not store the network " + uri +
                                                   ": no builder.");
  std::ostringstream out;
  builder->write(out);
  store_text(db, uri, attributes, out.str());
}

void store_fsm(const std::shared_ptr<Builder>& builder, const Database& db,
               const std::string& uri, const AttributePairs& attributes) {
  std::ostringstream text;
  jov::operator<<(text, attributes);
  store_fsm(builder, db, uri, text.str());
}

void StoreWriter::store_fsm(const fst::StdVectorFst& network, const std::string& uri,
                            const std::string& attributes) {
  const std::string bytes = network_bytes(network, uri);
  store(uri, attributes, bytes.data(), bytes.size());
}

NetworkPtr get_fsm(const Database& db, const std::string& uri) {
  return read_network(get_binary_data(db.get(), uri).second);
}

std::pair<std::string, NetworkPtr> get_fsm_attr(const Database& db, const std::string& uri) {
  BinaryRow row = get_binary_data(db.get(), uri);
  return {std::move(row.first), read_network(row.second)};
}

std::pair<std::string, NetworkPtr> get_fsm_attr_to_convert(const Database& db,
                                                           const std::string& uri) {
  BinaryRow row = get_binary_data(db.get(), uri);
  return {std::move(row.first), read_network(row.second, true)};
}

std::pair<std::string, std::shared_ptr<TLex>> get_tlex_attr(const Database& db,
                                                            const std::string& uri) {
  BinaryRow row = get_binary_data(db.get(), uri);
  return {std::move(row.first), read_lookup_network(row.second)};
}

}  // namespace serialization
}  // namespace tlex
}  // namespace jov
