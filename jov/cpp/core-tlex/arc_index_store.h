// The arc index of a saved lexicon network stored after the network's bytes in its file, made
// at set-up so that a read takes it instead of building it; every read checks it against the
// network it follows and refuses it whole when it does not fit.
#pragma once

#include <cstddef>
#include <string>

namespace jov {
namespace tlex {

// Stores in the file at `path`, a network in the plain layout, the arc index made from that
// network, in place of any index stored there before. Throws std::runtime_error naming the
// file when it cannot be read as such a network or cannot be written. Not thread-safe for one
// file: the file is replaced.
void store_arc_index(const std::string& path);

namespace ops {

struct LookupParts;

// The entry is a body and then a trailer of this many bytes, the file's last.
constexpr std::size_t kIndexTrailerBytes = 56;

// The body of the entry for the parts of a done read (exposed for tests, which make damaged
// bodies with it).
std::string index_entry_body(const LookupParts& parts);
// `body` with its trailer, for the network of `network_size` bytes at `network`.
std::string index_entry(const std::string& body, const char* network, std::size_t network_size);
// Fills `parts` as a done read from the entry that ends the `size` bytes at `data`: true only
// when the entry is of this layout, was made from the network's bytes before it and is whole,
// and its index is sound (every record, target and count within bounds). `parts` is left as
// it was otherwise.
bool read_stored_index(const char* data, std::size_t size, LookupParts& parts);
// As read_stored_index of the file's bytes; the body is read straight into the index.
bool read_stored_index(const std::string& path, LookupParts& parts);

}  // namespace ops
}  // namespace tlex
}  // namespace jov
