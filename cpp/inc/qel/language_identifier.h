// Language identification as client objects: the language of a text, and the language of each
// of its sections as JSON.
#pragma once

#include <algorithm>
#include <string>

#include "qel/engine.h"
#include "qel/object.h"

namespace qel {
namespace language_identifier {

using common::Options;
using engine::Engine;

// A new language-identification handle over the engine's data.
inline jov_object* wrapper_jov_api_get_lid_engine(const Engine& engine, const Options& options) {
  const std::string text = common::options_to_string(options);
  jov_exception ex_info;
  jov_object* handle = jov_api_get_lid_engine(engine.ptr_, text.c_str(), text.size(), &ex_info);
  common::handle_exception(ex_info);
  return handle;
}

// One section result handle, released with the object.
class LanguageIdentifierResults : public common::Object {
 public:
  explicit LanguageIdentifierResults(jov_object* r) : common::Object(r) {}
  std::string language() const { return _language; }

  std::string _language;
};

// Keeps its engine alive.
class LanguageIdentifier : public common::Object {
 public:
  LanguageIdentifier(const Engine& engine, Options options_)
      : common::Object(wrapper_jov_api_get_lid_engine(engine, options_)),
        eng_(engine),
        options(std::move(options_)) {}

  // The language of the text, at most 100 bytes of it.
  std::string language_identification(const std::string& document) const {
    char buffer[100];
    jov_exception ex_info;
    const size_t length = jov_api_language_identification(ptr_, document.data(), document.size(),
                                                          buffer, sizeof buffer, &ex_info);
    common::handle_exception(ex_info);
    return std::string(buffer, std::min(length, sizeof buffer));
  }
  // The language of each section of the text, as the library's JSON.
  std::string language_identification_section(const std::string& document) const {
    jov_exception ex_info;
    // Wrapped at once, so the section handle is released however the call ends.
    LanguageIdentifierResults section(jov_api_language_identification_section(
        ptr_, document.data(), document.size(), &ex_info));
    common::handle_exception(ex_info);
    jov_exception json_info;
    const char* text = jov_api_language_identification_section_json(section.ptr_, &json_info);
    common::handle_exception(json_info);
    return text == nullptr ? std::string() : std::string(text);
  }

  Engine eng_;
  Options options;
};

}  // namespace language_identifier
}  // namespace qel
