// The exported engine and analyzer functions: engines from options, their information texts
// and caches, analyzers for a language, and documents analysed into result handles.
#include <limits>
#include <memory>
#include <utility>
#include <stdexcept>
#include <string>

#include "api/buffers.h"
#include "build_clients/build_clients.h"
#include "api/error_capture.h"
#include "api/handles.h"
#include "api/jov_api.h"
#include "runtime/document/blackboard.h"
#include "runtime/engine/analyzer.h"
#include "runtime/engine/engine.h"
#include "runtime/language/core/language_map.h"
#include "runtime/language/core/tokenizer_cache.h"
#include "util/options.h"

namespace {

using jov::api::guarded;
using jov::api::guarded_void;
using jov::api::handle_cast;

// A null or empty options text is an empty set; a malformed one is reported and empty too.
std::shared_ptr<jov::IOptions> options_of(const char* text) {
  // The text is read up to its NUL, so the exported functions leave their options length unused.
  // Null becomes an empty string first, because building a std::string from a null pointer is
  // undefined.
  return jov::convert_string_to_api_options(text == nullptr ? std::string() : std::string(text));
}

// Borrows the engine the handle holds without adding a reference, so the handle must outlive the
// use. A null or foreign handle makes handle_cast throw, so call this only inside a guarded body.
jov::norvik::Engine& engine_of(jov_object* handle) {
  return *handle_cast<jov::api::Engine>(handle, "Engine").engine;
}

// Creates the handle object and hands its handle to the caller, or deletes it on failure.
template <typename Handle>
jov_object* release_to_caller(std::unique_ptr<Handle> object) {
  // After release() only the handle's reference count keeps the object alive, so callers do this
  // last, once the object is filled in.
  return object.release()->handle();
}

}  // namespace

extern "C" {

jov_object* jov_api_get_engine(const char* options, size_t /*len*/, jov_exception* error) {
  return guarded<jov_object*>(error, nullptr, [&] {
    // Domains given as rule folders are compiled by the engine, with the build's clients.
    jov::norvik::EngineServices services;
    services.compile_domain = jov::api::domain_compile_hook();
    auto object = std::make_unique<jov::api::Engine>();
    // The engine must be owned by a shared_ptr, because jov_api_get_analyzer calls
    // shared_from_this() on it. If construction throws, the unique_ptr deletes the unfinished
    // handle object and the caller gets null.
    object->engine = std::make_shared<jov::norvik::Engine>(options_of(options), std::move(services));
    return release_to_caller(std::move(object));
  });
}

jov_object* jov_api_get_analyzer(jov_object* engine, const char* options, size_t /*len*/,
                                 jov_exception* error) {
  return guarded<jov_object*>(error, nullptr, [&] {
    jov::norvik::Engine& runtime = engine_of(engine);
    std::shared_ptr<jov::IOptions> set = options_of(options);
    // The module is looked up with the same option set the analyzer then receives, and a lookup
    // that throws does so before a handle object exists.
    std::shared_ptr<jov::norvik::LanguageModule> module = runtime.get_language_module(set);
    auto object = std::make_unique<jov::api::Analyzer>();
    object->analyzer =
        std::make_shared<jov::norvik::Analyzer>(runtime.shared_from_this(), module, set);
    return release_to_caller(std::move(object));
  });
}

jov_object* jov_api_analyze_document(jov_object* analyzer, const char* text, size_t text_len,
                                     const char* options, size_t /*len*/, jov_exception* error) {
  return guarded<jov_object*>(error, nullptr, [&] {
    auto& runtime = handle_cast<jov::api::Analyzer>(analyzer, "Analyzer").analyzer;
    // Offsets inside a document are int: a longer text would be cut without a word.
    if (text_len > static_cast<size_t>(std::numeric_limits<int>::max())) {
      // std::length_error derives from std::logic_error, so the record gets type 4. With a 32-bit
      // int, 2147483647 bytes still pass and 2147483648 are refused.
      throw std::length_error("jov_api_analyze_document: a text of " + std::to_string(text_len) +
                              " bytes is longer than the " +
                              std::to_string(std::numeric_limits<int>::max()) +
                              " bytes a document may hold");
    }
    if (text == nullptr && text_len != 0) {
      throw std::logic_error("jov_api_analyze_document: no text given for " +
                             std::to_string(text_len) + " bytes");
    }
    // Only a null text of length 0 gets this far; it is analysed as an empty document.
    if (text == nullptr) text = "";
    auto object = std::make_unique<jov::api::Blackboard>();
    object->blackboard = std::make_shared<jov::norvik::Blackboard>(runtime, options_of(options));
    // If this throws, the unique_ptr still owns the handle object and deletes it during unwinding,
    // so no partly analysed result reaches the caller.
    runtime->generate(*object->blackboard, text, text_len);
    return release_to_caller(std::move(object));
  });
}

jov_object* jov_api_analyze_result(jov_object* analyzer, jov_object* result,
                                   jov_exception* error) {
  return guarded<jov_object*>(error, nullptr, [&] {
    auto& runtime = handle_cast<jov::api::Analyzer>(analyzer, "Analyzer").analyzer;
    auto& document = handle_cast<jov::api::Blackboard>(result, "Result Object").blackboard;
    runtime->generate(*document);
    // This is the handle the caller passed in, so there is no second reference to drop. When
    // generate throws, the caller gets null but still owns its result handle.
    return result;
  });
}

bool jov_api_analyze_filename(const jov_object* analyzer, char* buf, size_t& len,
                              jov_exception* error) {
  return guarded(error, false, [&] {
    const auto& runtime = handle_cast<jov::api::Analyzer>(analyzer, "Analyzer").analyzer;
    // False can mean a buffer that is too small or a failure; only a failure writes the record, so
    // callers tell them apart by the type they cleared beforehand.
    return jov::api::copy_with_capacity(runtime->filename(), buf, len);
  });
}

const char* jov_api_engine_info(jov_object* engine, size_t* len, jov_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    // If the handle is wrong or info() throws, thread_local_text is not reached: the caller gets
    // null, while the thread's previous text and *len stay as they were.
    return jov::api::thread_local_text(engine_info_data, engine_of(engine).info(), len);
  });
}

const char* jov_api_engine_languages(jov_object* engine, size_t* len, jov_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    return jov::api::thread_local_text(tl_languages, engine_of(engine).languages(), len);
  });
}

size_t jov_api_engine_property(jov_object* engine, const char* name, size_t name_len, char* buf,
                               size_t buf_size, jov_exception* error) {
  return guarded<size_t>(error, 0, [&] {
    const std::string key = jov::api::text_of(name, name_len, "the property name");
    // A 10-byte value with buf_size 8 fills all 8 bytes without a NUL and returns 10. A return of
    // 0 is either an empty value or a failure, which the record distinguishes.
    return jov::api::bounded_copy(engine_of(engine).property(key), buf, buf_size);
  });
}

bool jov_api_engine_release_domain(jov_object* engine, const char* name, size_t name_len,
                                   jov_exception* error) {
  return guarded(error, false, [&] {
    return engine_of(engine).release_domain(jov::api::text_of(name, name_len, "the domain name"));
  });
}

bool jov_api_engine_purge_domains(jov_object* engine, const char* purge_info, size_t len,
                                  jov_exception* error) {
  return guarded(error, false, [&] {
    return engine_of(engine).purge_domains(
        jov::api::text_of(purge_info, len, "the purge description"));
  });
}

void jov_api_engine_init_plugins(jov_object* engine, jov_exception* error) {
  // Without a return value, the record is the only sign of failure; with a null record the failure
  // goes unnoticed.
  guarded_void(error, [&] { engine_of(engine).init_plugins(); });
}

void jov_api_compile_tokenizer_file(const char* file, jov_exception* error) {
  guarded_void(error, [&] {
    jov::norvik::create_tokenizer_cache_file(jov::api::text_of(file, "the tokenizer file"));
  });
}

const char* jov_api_language_longname(const char* code, jov_exception* error) {
  return guarded<const char*>(error, nullptr, [&] {
    const std::string text = jov::api::text_of(code, "the language code");
    // No length is delivered here, so callers rely on the terminating NUL.
    return jov::api::thread_local_text(language_return_value, jov::language::longname(text, false),
                                       nullptr);
  });
}

}  // extern "C"
