// Client domains loaded by name on one client engine.
#include "build_clients/domain_collection.h"

#include "util/string_utils.h"

namespace jov {

std::vector<qel::domain::Domain> make_domain_collection(
    qel::engine::Engine const& engine, std::vector<std::string> const& names,
    std::map<std::string, std::string> options) {
  std::vector<qel::domain::Domain> domains;
  domains.reserve(names.size());
  for (const std::string& name : names) domains.emplace_back(engine, name, options);
  return domains;
}

std::vector<qel::domain::Domain> make_domain_collection(
    qel::engine::Engine const& engine, std::string const& names,
    std::map<std::string, std::string> options) {
  // Every "," is a break of its own: "a,,b" asks for a domain with the empty name too.
  std::vector<std::string> parts;
  if (!names.empty()) parts = jov::string::split_vector(names, ",", false);
  return make_domain_collection(engine, parts, std::move(options));
}

}  // namespace jov
