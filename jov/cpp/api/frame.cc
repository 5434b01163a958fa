// The exported reference counting of handles and the version-format check.
#include "api/error_capture.h"
#include "api/handles.h"
#include "api/jov_api.h"
#include "api/object.h"
#include "util/version.h"

const jov::api::MatchInfo jov::api::APIMatchInfo{"", "api"};

extern "C" {

void jov_api_construct(jov_object*, jov_exception*) {}

void jov_api_add_ref(jov_object* handle, jov_exception*) {
  if (jov::api::Object* object = jov::api::Object::from_handle(handle)) object->add_ref();
}

// Destructors cannot throw, so neither this nor add_ref has a failure to report.
void jov_api_dec_ref(jov_object* handle, jov_exception*) {
  if (jov::api::Object* object = jov::api::Object::from_handle(handle)) object->dec_ref();
}

bool jov_api_is_valid_version_format(const char* text, size_t len, jov_exception* error) {
  return jov::api::guarded(error, false, [&] {
    return jov::version::is_valid_version_format(jov::api::text_of(text, len, "the version"));
  });
}

}  // extern "C"
