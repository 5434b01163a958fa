// Domains as client objects (pipeline steps over results), the concept names of a domain file
// and the compilation of domains.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "qel/analyzer.h"
#include "qel/callable.h"
#include "qel/engine.h"
#include "qel/object.h"

namespace qel {
namespace domain {

using analyzer::Results;
using common::Options;
using engine::Engine;

// A new domain handle: the engine loads (or compiles) the named domain.
inline jov_object* wrapper_jov_api_load_domain(const Engine& engine,
                                               const std::string& domain_name,
                                               const Options& options) {
  const std::string text = common::options_to_string(options);
  jov_exception ex_info;
  jov_object* handle =
      jov_api_load_domain(engine.ptr_, domain_name.c_str(), text.c_str(), text.size(), &ex_info);
  common::handle_exception(ex_info);
  return handle;
}

class Domain;
inline jov_object* wrapper_jov_api_domain_process(const Domain* domain, Results* document);

// A loaded domain; keeps its engine alive. Several threads may run one domain, each over its
// own result.
class Domain : public common::Object, public common::CallableInterface {
 public:
  // `options` keeps the loading options with "name" set to the domain's name.
  Domain(const Engine& engine, const std::string& name, Options domain_options)
      : common::Object(wrapper_jov_api_load_domain(engine, name, domain_options)),
        options(std::move(domain_options)),
        eng_(engine) {
    options["name"] = name;
  }

  // The domain's description (owned by the library's domain); null for a null handle.
  const char* info() const {
    if (ptr_ == nullptr) return nullptr;
    jov_exception ex_info;
    const char* text = jov_api_domain_info(ptr_, &ex_info);
    common::handle_exception(ex_info);
    return text;
  }

  using common::CallableInterface::operator();
  // Runs the domain over the document; the copy returned parses afresh.
  Results operator()(Results document) const override {
    wrapper_jov_api_domain_process(this, &document);
    return document;
  }

  // The domain file name. Throws std::runtime_error for one of 500 bytes or more.
  std::string filename() const;

  Options options;
  Engine eng_;
};

// The domain's file name through the 500-byte protocol.
inline std::string wrapper_jov_api_domain_filename(const Domain& domain) {
  return common::detail::file_name(jov_api_domain_filename, domain.ptr_,
                                   "domain filename to big.");
}
inline std::string Domain::filename() const { return wrapper_jov_api_domain_filename(*this); }

// Runs the domain over the document, whose parsed tree goes stale and is cleared first.
inline jov_object* wrapper_jov_api_domain_process(const Domain* domain, Results* document) {
  document->clear();
  jov_exception ex_info;
  jov_object* handle = jov_api_domain_process(domain->ptr_, document->ptr_, &ex_info);
  common::handle_exception(ex_info);
  return handle;
}

// Appends the concept names of a domain (name or file) to `retval`. Throws the library's
// errors (a missing domain file), and std::runtime_error when the list does not fit even the
// size the library asked for.
inline void get_domain_concepts(const char* domain_filename, std::vector<std::string>& retval) {
  std::string buffer(1024, '\0');
  int size = 1024;
  jov_exception ex_info;
  if (!jov_api_get_domain_concept_list(domain_filename, &buffer[0], &size, &ex_info)) {
    common::handle_exception(ex_info);
    buffer.assign(size < 0 ? 0 : static_cast<size_t>(size), '\0');
    if (!jov_api_get_domain_concept_list(domain_filename, &buffer[0], &size, &ex_info)) {
      common::throw_c_exception(&ex_info, "cannot allocate buffer for domain groups");
    }
  }
  common::handle_exception(ex_info);
  buffer.resize(size < 0 ? 0 : std::min(static_cast<size_t>(size), buffer.size()));
  common::split(buffer, ',', retval, true);
}

// Compiles a domain from JSON build options; the compile result JSON, valid until the next
// compilation on this thread.
inline const char* compile_domain(const Options& options) {
  const std::string text = common::options_to_string(options);
  jov_exception ex_info;
  const char* result = jov_api_compile_domain(text.c_str(), text.size(), &ex_info);
  common::handle_exception(ex_info);
  return result;
}

}  // namespace domain
}  // namespace qel
