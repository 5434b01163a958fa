// Option sets over JSON values.
#include "util/options.h"

#include <array>
#include <sstream>

#include <nlohmann/json.hpp>

#include "util/output.h"

namespace jov {

// An empty stored value counts as missing and yields the default. Any other word outside the list,
// such as "TRUE" or "off", yields false even when the default is true.
bool IOptions::get_bool(const char* key, bool default_value) const {
  const std::string value = get(key, std::string());
  if (value.empty()) return default_value;
  for (const char* word : {"true", "on", "yes", "1", "True"}) {
    if (value == word) return true;
  }
  return false;
}

void IOptions::add(const std::string&, const std::string&) {}

Options::Options() : json_(std::make_shared<nlohmann::json>()) {}

Options::Options(const char* text) : json_(std::make_shared<nlohmann::json>()) {
  // Stream extraction stops after the first complete value instead of rejecting what follows.
  std::istringstream in(text);
  in >> *json_;
}

Options::Options(nlohmann::json value)
    : json_(std::make_shared<nlohmann::json>(std::move(value))) {}

Options::~Options() = default;

// The copy constructor would share json_, so the value itself is assigned into the new set's own
// storage and later additions on either side stay apart. The caller owns the returned pointer.
Options* Options::clone() const {
  auto* copy = new Options();
  *copy->json_ = *json_;
  return copy;
}

std::string Options::get(const char* key, std::string default_value) const {
  if (json_->is_object()) {
    auto it = json_->find(key);
    if (it != json_->end()) return it->get<std::string>();
  }
  return default_value;
}

std::string Options::str() const { return json_->dump(); }

bool Options::has(const char* key) const {
  return json_->is_object() && json_->contains(key);
}

void Options::add(const std::string& key, const std::string& value) { add(key.c_str(), value); }

void Options::add(const char* key, const char* value) { add(key, std::string(value)); }

void Options::add(const char* key, const std::string& value) {
  // emplace leaves an existing member alone, hence the assignment for a key already present. On a
  // fresh set has() is false and emplace turns the JSON null into an object; on an array or scalar
  // it throws a type error.
  if (has(key)) {
    (*json_)[key] = value;
  } else {
    json_->emplace(key, value);
  }
}

const nlohmann::json* Options::get_json(const char* key) const {
  if (!json_->is_object()) return nullptr;
  auto it = json_->find(key);
  return it == json_->end() ? nullptr : &*it;
}

std::shared_ptr<IOptions> convert_string_to_api_options(const char* text) {
  if (text == nullptr || *text == '\0') return std::make_shared<Options>();
  try {
    // parse must consume the whole text, so "{} x" ends in the catch below, whereas the Options
    // text constructor would accept it. Valid JSON that is no object, such as "[1]", passes, and
    // get() then returns its default.
    return std::make_shared<Options>(nlohmann::json::parse(text));
  } catch (const std::exception&) {
    // Standard output carries JSON results in the console, so the report goes to standard error.
    output::err() << "Invalid json stream:" << text << std::endl;
    return std::make_shared<Options>();
  }
}

std::shared_ptr<IOptions> convert_string_to_api_options(const std::string& text) {
  return convert_string_to_api_options(text.c_str());
}

void foreach_option(const Options& options,
                    const std::function<void(std::string, std::string)>& fn) {
  const nlohmann::json& json = options.json();
  if (!json.is_object()) return;
  for (auto it = json.begin(); it != json.end(); ++it) {
    // Numbers, booleans and nested values are skipped: {"a":"1","b":2} gives the single call
    // fn("a", "1").
    if (it->is_string()) fn(it.key(), it->get<std::string>());
  }
}

std::ostream& operator<<(std::ostream& os, const Options& options) { return os << options.str(); }

std::ostream& operator<<(std::ostream& os, const std::shared_ptr<IOptions>& options) {
  return os << (options ? options->str() : std::string("null"));
}

namespace {

// The position of a name is its enum value, so the order must follow text_stream_type; both
// directions of the mapping rely on it.
const std::array<std::string, 7>& stream_names() {
  static const std::array<std::string, 7> names = {
      "literal", "stem", "normalized_literal", "normalized_stem", "component", "head",
      "canonical"};
  return names;
}

}  // namespace

const std::map<std::string, text_stream_type>& stream_types_table() {
  static const std::map<std::string, text_stream_type> table = [] {
    std::map<std::string, text_stream_type> t;
    const auto& names = stream_names();
    for (size_t i = 0; i < names.size(); ++i) t[names[i]] = static_cast<text_stream_type>(i);
    return t;
  }();
  return table;
}

// Bound during load-time initialisation, so an initialiser in another file may run before it;
// calling stream_types_table() works at that point too.
const std::map<std::string, text_stream_type>& stream_types = stream_types_table();

const std::string& get_stream_name(const text_stream_type& type) {
  const auto index = static_cast<size_t>(type);
  const auto& names = stream_names();
  // not_set is 7 and fails 7 < 7, giving "literal"; a negative value becomes a huge index and ends
  // there as well.
  return index < names.size() ? names[index] : names[0];
}

text_stream_type get_stream_type(const std::string& name) {
  std::string key = name;
  if (key.size() > 2 && key[0] == '"') key = key.substr(1, key.size() - 2);
  const auto& table = stream_types_table();
  auto it = table.find(key);
  return it == table.end() ? text_stream_type::not_set : it->second;
}

}  // namespace jov
