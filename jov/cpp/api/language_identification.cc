// The exported language-identification functions: an identifier made from an engine, the
// language of a text and the per-section language JSON.
#include <memory>
#include <stdexcept>
#include <string>

#include "api/error_capture.h"
#include "api/handles.h"
#include "api/jov_api.h"
#include "runtime/engine/engine.h"
#include "runtime/language/lid.h"
#include "util/options.h"

namespace {

// Turns an engine handle into a language identifier and uses it to name the language of a text or
// to build per-section JSON. Calls chain through handles: the identifier from
// jov_api_get_lid_engine feeds both identification calls, and the handle from the section call
// feeds the JSON getter. The three working calls run inside guarded, which supplies null or 0 as
// the result when something throws.
const jov::norvik::Lid& lid_of(jov_object* handle) {
  return jov::api::handle_cast<jov::norvik::Lid>(handle, "Language identification");
}

// A null pointer with length 0 passes as an empty text; null with length 5, say, throws before the
// identifier is asked to read it.
void check_text(const char* text, size_t length) {
  if (text == nullptr && length != 0) {
    throw std::logic_error("Null text with a length given for the text to identify.");
  }
}

}  // namespace

extern "C" {

jov_object* jov_api_get_lid_engine(jov_object* engine, const char* options, size_t,
                                   jov_exception* error) {
  return jov::api::guarded(error, static_cast<jov_object*>(nullptr), [&] {
    const std::shared_ptr<jov::IOptions> set = jov::convert_string_to_api_options(options);
    auto& held = jov::api::handle_cast<jov::api::Engine>(engine, "Engine");
    // A valid engine handle can still hold no engine, so this is checked before the bare pointer
    // goes to Lid. No reference is added to the engine handle here.
    if (!held.engine) jov::api::throw_not_initialized("Engine");
    return (new jov::norvik::Lid(held.engine.get(), set))->handle();
  });
}

size_t jov_api_language_identification(jov_object* lid, const char* text, size_t text_len,
                                       char* buf, size_t buf_size, jov_exception* error) {
  return jov::api::guarded(error, size_t{0}, [&] {
    check_text(text, text_len);
    const std::string language = lid_of(lid).lid(text, text_len);
    return jov::api::bounded_copy(language, buf, buf_size);
  });
}

jov_object* jov_api_language_identification_section(jov_object* lid, const char* text,
                                                    size_t text_len, jov_exception* error) {
  return jov::api::guarded(error, static_cast<jov_object*>(nullptr), [&] {
    const jov::norvik::Lid& identifier = lid_of(lid);
    check_text(text, text_len);
    // Owned here until handed out, so a failing identification leaks nothing.
    auto result = std::make_unique<jov::norvik::LidResult>();
    // The JSON is stored in a result object because its length is open; the caller gets a handle
    // whose count starts at 1.
    result->text = identifier.language_sections(text, text_len);
    return result.release()->handle();
  });
}

const char* jov_api_language_identification_section_json(jov_object* section_result,
                                                         jov_exception*) {
  // A null handle or one of another object kind gives the empty text. Otherwise the pointer leads
  // into the result's own string and dies with that object.
  auto* result = dynamic_cast<jov::norvik::LidResult*>(
      jov::api::Object::from_handle(section_result));
  return result == nullptr ? "" : result->text.c_str();
}

}  // extern "C"
