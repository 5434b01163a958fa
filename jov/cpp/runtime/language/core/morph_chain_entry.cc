// Morphology-chain entry readers.
#include "runtime/language/core/morph_chain_entry.h"

#include <nlohmann/json.hpp>

#include <sstream>

#include "runtime/language/core/lookup_converter.h"
#include "util/exception.h"

namespace jov {
namespace norvik {
namespace core {

namespace detail {

// Reads the settings of one chain entry from JSON: kind name, converter and suffix. The kind table
// is filled once by asking lookup_kind_name for each number below kLookupKindCount, so it follows
// the lookup library's own numbering. An absent key, or an entry that is not an object, gives a
// default, while a value of an unsupported type throws.
const std::map<std::string, int>& lookup_types() {
  // A local static is built on the first call, so the table is ready even while other globals are
  // still being initialised, as lookup_type_mapping is.
  static const std::map<std::string, int> table = [] {
    std::map<std::string, int> types;
    for (int kind = 0; kind < jov::tlex::kLookupKindCount; ++kind) {
      types.emplace(jov::tlex::lookup_kind_name(kind), kind);
    }
    return types;
  }();
  return table;
}

}  // namespace detail

namespace {

std::size_t code_point_count(const std::string& text) {
  std::size_t count = 0;
  for (char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: C3 A9 counts as one
    // character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

void add_property(std::string& suffix, const nlohmann::json& value) {
  if (!value.is_string()) {
    std::ostringstream message;
    message << "invalid config file format, properties should be string:" << value.dump();
    throw jov::Exception(message);
  }
  const std::string& text = value.get_ref<const std::string&>();
  // Counts characters, not bytes, so a single two-byte letter gets no plus. The array ["Noun",
  // "+Sg"] gives "+Noun+Sg"; an empty text adds nothing, and the count keeps text[0] from being
  // read for it.
  if (code_point_count(text) >= 2 && text[0] != '+') suffix += '+';
  suffix += text;
}

}  // namespace

int get_lookup_type(const std::string& name) {
  const auto& types = detail::lookup_types();
  auto found = types.find(name);
  // An unknown name becomes 0, the same as "not_set", which make_lookup serves with a WordLookup.
  return found == types.end() ? 0 : found->second;
}

std::string get_lookup_type_name(const nlohmann::json& entry) {
  if (!entry.is_object()) return "not_set";
  auto found = entry.find("lookup");
  if (found == entry.end()) return "not_set";
  return found->get<std::string>();
}

std::shared_ptr<jov::tlex::ILookupConverter> get_convert(const nlohmann::json& entry) {
  std::string transform = "none";
  if (entry.is_object()) {
    auto found = entry.find("transform");
    if (found != entry.end()) transform = found->get<std::string>();
  }
  if (transform == "none") return nullptr;
  if (transform == "tolower") return jov::tlex::get_lowercase_converter();
  std::ostringstream message;
  message << "invalid config file format, unknown transformer type. supported types are "
             "[tolower] and not:"
          << transform;
  throw jov::Exception(message);
}

std::string get_additional_properties(const nlohmann::json& entry) {
  std::string suffix;
  if (!entry.is_object()) return suffix;
  auto found = entry.find("properties");
  if (found == entry.end()) return suffix;
  if (found->is_array()) {
    for (const nlohmann::json& element : *found) add_property(suffix, element);
  } else {
    add_property(suffix, *found);
  }
  return suffix;
}

}  // namespace core
}  // namespace norvik
}  // namespace jov
