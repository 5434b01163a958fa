// The exported domain and filter functions: domains loaded through the engine and run over
// results, their information and file, the concept names of a domain file in two list forms,
// and output filters applied to results.
#include <climits>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/buffers.h"
#include "api/error_capture.h"
#include "api/handles.h"
#include "api/jov_api.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/output_filter.h"
#include "runtime/engine/domain/facade.h"
#include "runtime/engine/domain/info_file.h"
#include "runtime/engine/domain/runtime_domain.h"
#include "runtime/engine/domain/store.h"
#include "runtime/engine/engine.h"
#include "util/exception.h"
#include "util/json_escape.h"
#include "util/options.h"

namespace jov {
namespace api {

Domain::Domain(std::shared_ptr<norvik::EngineInterface> engine, const char* name,
               const std::shared_ptr<IOptions>& options)
    : domain(std::make_shared<norvik::Domain>(std::move(engine), name, options)) {}

}  // namespace api
}  // namespace jov

namespace {

using jov::api::guarded;
using jov::api::handle_cast;

const jov::norvik::Domain& domain_of(const jov_object* handle) {
  return *handle_cast<jov::api::Domain>(handle, "Domain").domain;
}

jov::norvik::Blackboard* document_of(jov_object* result) {
  return handle_cast<jov::api::Blackboard>(result, "Result Object").blackboard.get();
}

// The concept names of a domain name or file: its ".dom_info" names, else its capture names.
std::vector<std::string> concept_names(const char* domain) {
  const std::string text = jov::api::text_of(domain, "the domain name");
  const std::string file = jov::norvik::get_domain_filename(text.c_str());
  return jov::norvik::core::get_domain_list_concepts(file, false);
}

// The list protocol shared by both forms: `text` (of text.size() + 1 bytes with its NUL) is
// written only when that is less than the size given; otherwise the size becomes that plus
// one and nothing is written. The length out is the text's length.
bool deliver(const std::string& text, char* buf, int* size) {
  const size_t need = text.size() + 1;
  if (need >= static_cast<size_t>(INT_MAX)) {
    std::ostringstream message;
    message << "Concept list of " << text.size() << " bytes is too long to deliver.";
    throw jov::Exception(message);
  }
  if (*size <= 0 || need >= static_cast<size_t>(*size)) {
    *size = static_cast<int>(need + 1);
    return false;
  }
  if (buf == nullptr) throw std::logic_error("Null buffer given for the concept list.");
  std::memcpy(buf, text.c_str(), need);
  *size = static_cast<int>(text.size());
  return true;
}

// The empty list: written when the size is at least `minimum` (the text with its NUL),
// otherwise the size becomes `minimum`.
bool deliver_empty(const char* text, int minimum, char* buf, int* size) {
  if (*size < minimum) {
    *size = minimum;
    return false;
  }
  if (buf == nullptr) throw std::logic_error("Null buffer given for the concept list.");
  std::memcpy(buf, text, static_cast<size_t>(minimum));
  *size = minimum - 1;
  return true;
}

}  // namespace

extern "C" {

jov_object* jov_api_load_domain(jov_object* engine, const char* name, const char* options,
                                size_t /*len*/, jov_exception* error) {
  return guarded<jov_object*>(error, nullptr, [&] {
    const std::shared_ptr<jov::IOptions> set = jov::convert_string_to_api_options(
        options == nullptr ? std::string() : std::string(options));
    auto& held = handle_cast<jov::api::Engine>(engine, "Engine");
    if (!held.engine) jov::api::throw_not_initialized("Engine");
    const std::string domain_name = jov::api::text_of(name, "the domain name");
    // shared_from_this throws std::bad_weak_ptr for an engine no longer shared.
    auto object = std::make_unique<jov::api::Domain>(held.engine->shared_from_this(),
                                                     domain_name.c_str(), set);
    return object.release()->handle();
  });
}

jov_object* jov_api_domain_process(const jov_object* domain, jov_object* result,
                                   jov_exception* error) {
  return guarded<jov_object*>(error, nullptr, [&] {
    if (domain == nullptr) jov::api::throw_not_initialized("Result Object");
    const jov::norvik::Domain& runtime = domain_of(domain);
    jov::norvik::Blackboard* document = document_of(result);
    if (document == nullptr) jov::api::throw_not_initialized("Result Object");
    runtime.process(*document);
    return result;
  });
}

const char* jov_api_domain_info(jov_object* domain, jov_exception* error) {
  return guarded<const char*>(error, "", [&] { return domain_of(domain).info(); });
}

bool jov_api_domain_filename(jov_object* domain, char* buf, size_t& len, jov_exception* error) {
  return guarded(error, false, [&] {
    const jov::norvik::Domain& runtime = domain_of(domain);
    return jov::api::copy_with_capacity(runtime.facade->get_sqlite_filename(), buf, len);
  });
}

bool jov_api_get_domain_concept_list(const char* domain, char* buf, int* len,
                                     jov_exception* error) {
  if (len == nullptr) return false;
  return guarded(error, false, [&] {
    const std::vector<std::string> names = concept_names(domain);
    if (names.empty()) return deliver_empty("", 1, buf, len);
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) text += ',';
      text += names[i];
    }
    return deliver(text, buf, len);
  });
}

bool jov_api_get_domain_concepts(const char* domain, char* buf, int* len, jov_exception* error) {
  if (len == nullptr) return false;
  return guarded(error, false, [&] {
    const std::vector<std::string> names = concept_names(domain);
    if (names.empty()) return deliver_empty("[]", 3, buf, len);
    // Escaped, so a '"' or '\' in a name still gives a JSON array; the sizes count the
    // escaped text, which is the name itself for ordinary names.
    std::string text = "[";
    for (const std::string& name : names) {
      if (text.size() > 1) text += ',';
      text += '"';
      text += jov::json::escape_string(name);
      text += '"';
    }
    text += ']';
    return deliver(text, buf, len);
  });
}

jov_object* jov_api_create_filter(const char* description, size_t len, jov_exception* error) {
  return guarded<jov_object*>(error, nullptr, [&] {
    auto filter = std::make_unique<jov::norvik::Filter>(
        jov::api::text_of(description, len, "the filter description"));
    return filter.release()->handle();
  });
}

jov_object* jov_api_filter_process(jov_object* filter, jov_object* result,
                                   jov_exception* error) {
  return guarded<jov_object*>(error, nullptr, [&] {
    if (filter == nullptr) return result;
    const auto& runtime = handle_cast<jov::norvik::Filter>(filter, "Filter");
    jov::norvik::Blackboard* document = document_of(result);
    if (document != nullptr) runtime.process(*document);
    return result;
  });
}

const char* jov_api_filter_info(jov_object* filter, size_t* len, jov_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    const auto& runtime = handle_cast<jov::norvik::Filter>(filter, "Filter");
    return jov::api::thread_local_text(filter_info_data, runtime.info(), len);
  });
}

}  // extern "C"
