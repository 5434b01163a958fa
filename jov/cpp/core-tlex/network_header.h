// The header and symbol tables that begin a network saved in the library's binary format,
// read straight from the bytes, so that a lookup-only reader needs nothing of the library.
// Internal to the network readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core-tlex/tlex.h"

namespace jov {
namespace tlex {
namespace ops {

struct NetworkHeader {
  // Header flags.
  static constexpr std::int32_t kHasInputLabels = 0x1;
  static constexpr std::int32_t kHasOutputLabels = 0x2;
  static constexpr std::int32_t kAligned = 0x4;

  std::string network_type;  // "vector", "const", ...
  std::string arc_type;      // "standard" for tropical weights and int labels
  std::int32_t version = 0;
  std::int32_t flags = 0;
  std::uint64_t properties = 0;
  std::int64_t start = -1;
  std::int64_t states = 0;
  std::int64_t arcs = 0;
  // As SymbolTable gives a table: its symbol count, each key below it holding its symbol.
  SymbolTable input_labels;
  SymbolTable output_labels;
  // Set before the read: the tables are taken as the library's reader takes them, which leaves
  // out a symbol of key -1 and a symbol whose text came before (the count is of those kept).
  bool library_tables = false;
  // After such a read: whether the symbols kept have a key each of their own.
  bool unique_keys = true;
};

namespace header_detail {

constexpr std::int32_t kNetworkMagic = 2125659606;
constexpr std::int32_t kTableMagic = 2125658996;

template <typename Source, typename T>
bool take(Source& source, T& value) {
  const char* bytes = source.need(sizeof value);
  if (bytes == nullptr) return false;
  std::memcpy(&value, bytes, sizeof value);
  return true;
}

template <typename Source>
bool take(Source& source, std::string& text) {
  std::int32_t size = 0;
  if (!take(source, size) || size < 0 || static_cast<std::size_t>(size) > source.left()) {
    return false;
  }
  const char* bytes = source.need(static_cast<std::size_t>(size));
  if (bytes == nullptr) return false;
  text.assign(bytes, static_cast<std::size_t>(size));
  return true;
}

// Fills `table` from the symbols as the library keeps them (see NetworkHeader::library_tables);
// false when two of them share a key.
inline bool library_table(std::vector<std::pair<std::int64_t, std::string>>& symbols,
                          SymbolTable& table) {
  constexpr std::int64_t kNoKey = -1;
  std::vector<std::size_t> order(symbols.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // By text, then position: the first of each text stays.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int by_text = symbols[a].second.compare(symbols[b].second);
    return by_text != 0 ? by_text < 0 : a < b;
  });
  std::vector<bool> kept(symbols.size(), false);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::size_t at = order[i];
    kept[at] = symbols[at].first != kNoKey &&
               (i == 0 || symbols[order[i - 1]].second != symbols[at].second);
  }
  std::vector<std::int64_t> keys;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (kept[i]) keys.push_back(symbols[i].first);
  }
  table.assign(keys.size(), std::string());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const std::int64_t key = symbols[i].first;
    if (kept[i] && key >= 0 && static_cast<std::size_t>(key) < table.size()) {
      table[static_cast<std::size_t>(key)] = std::move(symbols[i].second);
    }
  }
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

template <typename Source>
bool take_table(Source& source, SymbolTable& table, NetworkHeader& header) {
  std::int32_t magic = 0;
  std::string name;
  std::int64_t available_key = 0;
  std::int64_t size = 0;
  if (!take(source, magic) || magic != kTableMagic || !take(source, name) ||
      !take(source, available_key) || !take(source, size) || size < 0) {
    return false;
  }
  // Each symbol takes 12 bytes at least: no count beyond what the bytes can hold is believed.
  if (static_cast<std::uint64_t>(size) > source.left() / 12) return false;
  if (header.library_tables) {
    std::vector<std::pair<std::int64_t, std::string>> symbols(static_cast<std::size_t>(size));
    for (auto& [key, symbol] : symbols) {
      if (!take(source, symbol) || !take(source, key)) return false;
    }
    if (!library_table(symbols, table)) header.unique_keys = false;
    return true;
  }
  table.assign(static_cast<std::size_t>(size), std::string());
  std::string symbol;
  for (std::int64_t i = 0; i < size; ++i) {
    std::int64_t key = 0;
    if (!take(source, symbol) || !take(source, key)) return false;
    if (key >= 0 && key < size) table[static_cast<std::size_t>(key)] = symbol;
  }
  return true;
}

}  // namespace header_detail

// Reads the header and the tables it announces from `source`, which gives bytes through
// need(n) (the next n bytes, or nullptr when fewer are left) and left(). False when the bytes
// end early or are not a saved network.
template <typename Source>
bool read_network_header(Source& source, NetworkHeader& header) {
  using header_detail::take;
  std::int32_t magic = 0;
  if (!take(source, magic) || magic != header_detail::kNetworkMagic ||
      !take(source, header.network_type) || !take(source, header.arc_type) ||
      !take(source, header.version) || !take(source, header.flags) ||
      !take(source, header.properties) || !take(source, header.start) ||
      !take(source, header.states) || !take(source, header.arcs)) {
    return false;
  }
  if ((header.flags & NetworkHeader::kHasInputLabels) &&
      !header_detail::take_table(source, header.input_labels, header)) {
    return false;
  }
  if ((header.flags & NetworkHeader::kHasOutputLabels) &&
      !header_detail::take_table(source, header.output_labels, header)) {
    return false;
  }
  return true;
}

// Whether a header read by read_network_header announces the plain layout, the one whose states
// are taken straight from the bytes.
inline bool plain_layout(const NetworkHeader& header) {
  return header.network_type == "vector" && header.arc_type == "standard" &&
         header.version >= 2 && header.states >= 0 &&
         (header.flags & NetworkHeader::kAligned) == 0;
}

}  // namespace ops
}  // namespace tlex
}  // namespace jov
