// The exported compile function: the compile driver behind one C call.
#include <string>

#include "build_clients/build_clients.h"
#include "api/error_capture.h"
#include "api/jov_api.h"
#include "compiler/build/compile_driver.h"

extern "C" {

const char* jov_api_compile_domain(const char* build_options, size_t len, jov_exception* error) {
  return jov::api::guarded(error, static_cast<const char*>(nullptr), [&] {
    return jov::compiler::build_domain(jov::api::text_of(build_options, len, "the build options"),
                                       jov::api::build_services());
  });
}

}  // extern "C"
