// Transducer rows of the transducer store: networks in the transducer library's binary format
// with both symbol tables, written and read through memory streams.
#include <fst/vector-fst.h>

#include <sstream>
#include <stdexcept>

#include "core-tlex/builder.h"
#include "core-tlex/log_sink.h"
#include "core-tlex/network_ops.h"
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

NetworkPtr read_network(const std::vector<char>& data) {
  if (data.empty()) return nullptr;
  std::istringstream in(std::string(data.begin(), data.end()));
  LibraryCall call("Read");
  NetworkPtr network(fst::StdVectorFst::Read(in, fst::FstReadOptions("string input")));
  // A truncated or foreign row reads as no network, as a missing row does.
  if (network != nullptr && (call.logged_error() || ops::has_error(*network))) network.reset();
  return network;
}

}  // namespace

void store_fsm(const fst::StdVectorFst& network, const Database& db, const std::string& uri,
               const std::string& attributes) {
  // A network in error would be stored as if it were sound and read back broken.
  if (ops::has_error(network)) {
    throw std::runtime_error("Could not store the network " + uri +
                             ": the transducer library marked it as failed.");
  }
  std::ostringstream out;
  if (!ops::write(network, out, fst::FstWriteOptions())) {
    throw std::runtime_error("Could not store the network " + uri + ".");
  }
  store_text(db, uri, attributes, out.str());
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

NetworkPtr get_fsm(const Database& db, const std::string& uri) {
  return read_network(get_binary_data(db.get(), uri).second);
}

std::pair<std::string, NetworkPtr> get_fsm_attr(const Database& db, const std::string& uri) {
  BinaryRow row = get_binary_data(db.get(), uri);
  return {std::move(row.first), read_network(row.second)};
}

}  // namespace serialization
}  // namespace tlex
}  // namespace jov
