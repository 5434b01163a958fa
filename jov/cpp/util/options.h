// Option sets read from JSON option text, and the names of the text stream types.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace jov {

// The option-set interface every JSON option text is read into. Values are strings.
// Reading is thread-safe; `add` must not run while another thread reads the same set.
class IOptions {
 public:
  virtual ~IOptions() = default;

  // Forwards to the two-argument form with "" as default, so overriding that governs both.
  virtual std::string get(const char* key) const { return get(key, std::string()); }
  // The string value of `key`, or `default_value` when the key is missing.
  virtual std::string get(const char* key, std::string default_value) const = 0;
  // True exactly for "true", "on", "yes", "1" and "True"; the default when empty or missing.
  virtual bool get_bool(const char* key, bool default_value) const;
  virtual std::string str() const = 0;
  virtual bool has(const char* key) const = 0;
  // Read-only views inherit this no-op and silently ignore additions.
  virtual void add(const std::string& key, const std::string& value);
};

// An option set backed by one JSON value. Copies share that value; clone() makes an independent
// one. A new set holds JSON null; the first add() makes it an object.
class Options : public IOptions {
 public:
  Options();
  // Reads one JSON value from the front of `text`; what follows it is not examined.
  // Throws the JSON library's parse error for text that is not JSON.
  explicit Options(const char* text);
  explicit Options(nlohmann::json value);
  ~Options() override;

  Options* clone() const;

  using IOptions::get;
  // Throws the JSON library's type error 302 when the stored value is not a string.
  std::string get(const char* key, std::string default_value) const override;
  std::string str() const override;
  bool has(const char* key) const override;
  void add(const std::string& key, const std::string& value) override;
  void add(const char* key, const char* value);
  void add(const char* key, const std::string& value);

  std::string operator[](const std::string& key) const { return get(key.c_str(), std::string()); }
  std::string operator[](const char* key) const { return get(key, std::string()); }
  std::string at(const char* key) const { return get(key, std::string()); }

  // The stored value of `key`, or null; valid until the set is changed or destroyed.
  const nlohmann::json* get_json(const char* key) const;
  const nlohmann::json& json() const { return *json_; }

 private:
  std::shared_ptr<nlohmann::json> json_;
};

// Reads option text into a new set. Never throws for bad text: it reports
// "Invalid json stream:<text>" on standard error and returns an empty set.
std::shared_ptr<IOptions> convert_string_to_api_options(const char* text);
std::shared_ptr<IOptions> convert_string_to_api_options(const std::string& text);

// Calls `fn(key, value)` for every member whose value is a string, in ascending key order.
void foreach_option(const Options& options,
                                  const std::function<void(std::string, std::string)>& fn);

std::ostream& operator<<(std::ostream& os, const Options& options);
std::ostream& operator<<(std::ostream& os, const std::shared_ptr<IOptions>& options);

// The views of a text span; `not_set` (7) has no name and stands for unknown.
enum class text_stream_type : int {
  literal = 0,
  stem = 1,
  normalized_literal = 2,
  normalized_stem = 3,
  component = 4,
  head = 5,
  canonical = 6,
  not_set = 7,
};

// Name to value; built on first use, read-only afterwards.
const std::map<std::string, text_stream_type>& stream_types_table();
extern const std::map<std::string, text_stream_type>& stream_types;

// The name of a stream type; a value without a name gives "literal".
const std::string& get_stream_name(const text_stream_type& type);
// The type of a name, which may stand between double quotes; unknown names give not_set.
text_stream_type get_stream_type(const std::string& name);

}  // namespace jov
