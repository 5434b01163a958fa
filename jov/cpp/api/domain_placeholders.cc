// Until domains load through the library, the domain exports report that plainly, so a
// pipeline naming a domain fails with a message instead of a link error.
#include <stdexcept>

#include "api/error_capture.h"
#include "api/jov_api.h"

extern "C" {

jov_object* jov_api_load_domain(jov_object*, const char*, const char*, size_t,
                                jov_exception* error) {
  return jov::api::guarded<jov_object*>(error, nullptr, []() -> jov_object* {
    throw std::runtime_error("Domains are not built yet.");
  });
}

jov_object* jov_api_domain_process(const jov_object*, jov_object*, jov_exception* error) {
  return jov::api::guarded<jov_object*>(error, nullptr, []() -> jov_object* {
    throw std::runtime_error("Domains are not built yet.");
  });
}

const char* jov_api_domain_info(jov_object*, jov_exception* error) {
  return jov::api::guarded<const char*>(error, "", []() -> const char* {
    throw std::runtime_error("Domains are not built yet.");
  });
}

}  // extern "C"
