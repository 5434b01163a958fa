// The engine as a client object: made from options, asked about its languages, its cache and
// its options, and the expansion of pipeline descriptions over search folders.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qel/object.h"

namespace qel {
namespace engine {

using common::Options;

// A new engine handle from the options; throws what the library reports.
inline jov_object* wrapper_jov_api_get_engine(const Options& options) {
  const std::string text = common::options_to_string(options);
  jov_exception ex_info;
  jov_object* handle = jov_api_get_engine(text.c_str(), text.size(), &ex_info);
  common::handle_exception(ex_info);
  return handle;
}

// Copies share the library engine, which lives until the last engine, analyzer, domain,
// identifier or result made from it is gone. Not thread-safe; copies may go to other threads.
class Engine : public common::Object {
 public:
  explicit Engine(Options options)
      : common::Object(wrapper_jov_api_get_engine(options)), options(std::move(options)) {}

  // The available languages, as the library lists them.
  std::string languages() const {
    return text_of(jov_api_engine_languages);
  }
  // The engine's JSON description (cached languages and domains, options, version).
  std::string info() const { return text_of(jov_api_engine_info); }
  // Drops the named domain from the engine's cache; the library's answer.
  bool release_domain(const std::string& domain_name) {
    jov_exception ex_info;
    const bool done =
        jov_api_engine_release_domain(ptr_, domain_name.data(), domain_name.size(), &ex_info);
    common::handle_exception(ex_info);
    return done;
  }
  // Purges cached languages and domains by the description: a JSON string is passed as its
  // text, any other value in its compact form.
  bool purge(const nlohmann::json& purge_info) {
    const std::string text =
        purge_info.is_string() ? purge_info.get<std::string>() : purge_info.dump();
    jov_exception ex_info;
    const bool done = jov_api_engine_purge_domains(ptr_, text.data(), text.size(), &ex_info);
    common::handle_exception(ex_info);
    return done;
  }

  Options options;

 private:
  using TextFunction = const char* (*)(jov_object*, size_t*, jov_exception*);
  std::string text_of(TextFunction function) const {
    size_t length = 0;
    jov_exception ex_info;
    const char* text = function(ptr_, &length, &ex_info);
    common::handle_exception(ex_info);
    return common::detail::copy_text(text, length);
  }
};

namespace detail {

// The option's value read into a buffer of `capacity` bytes: the whole value when it fits,
// else its first `capacity` bytes. `length` gets the value's full length.
inline std::string engine_property(const Engine& engine, const std::string& prop,
                                   size_t capacity, size_t& length) {
  std::string buffer(capacity, '\0');
  jov_exception ex_info;
  length = jov_api_engine_property(engine.ptr_, prop.data(), prop.size(), &buffer[0], capacity,
                                   &ex_info);
  common::handle_exception(ex_info);
  buffer.resize(std::min(length, capacity));
  return buffer;
}

}  // namespace detail

// The engine option `prop`, cut at 512 bytes; "" when the library reports an empty value.
// Throws the library's error for an unknown or empty option.
inline std::string get_engine_property(const Engine* engine_ptr, const std::string& prop) {
  size_t length = 0;
  return detail::engine_property(*engine_ptr, prop, 512, length);
}

// As get_engine_property, but a longer value is asked for again with its full length, so
// nothing is cut (a data path may list many folders).
inline std::string get_full_engine_property(const Engine& engine, const std::string& prop) {
  size_t length = 0;
  std::string value = detail::engine_property(engine, prop, 512, length);
  if (length > value.size()) value = detail::engine_property(engine, prop, length, length);
  return value;
}

// The folders joined with ":" in order; "" for none.
inline std::string join_paths(const std::vector<std::string>& paths) {
  std::string joined;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i != 0) joined += ':';
    joined += paths[i];
  }
  return joined;
}

// The expansion of a pipeline description as the library's JSON array text. Throws
// common::JsonException for pipeline syntax and resolution errors.
inline std::string expand_pipeline(const std::string& pipeline_descriptor,
                                   const std::vector<std::string>& paths, bool file_access,
                                   bool allow_dev_version, const std::string& pipeline_language) {
  const std::string joined = join_paths(paths);
  jov_exception ex_info;
  const char* text = jov_api_expand_pipeline(
      pipeline_descriptor.data(), pipeline_descriptor.size(), joined.data(), joined.size(),
      file_access, allow_dev_version, pipeline_language.data(), pipeline_language.size(),
      &ex_info);
  common::handle_exception(ex_info);
  return text == nullptr ? std::string() : std::string(text);
}

}  // namespace engine
}  // namespace qel
