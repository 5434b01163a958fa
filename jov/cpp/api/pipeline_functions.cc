// The exported pipeline expansion: a description over search folders into its components.
#include <string>
#include <vector>

#include "api/buffers.h"
#include "api/error_capture.h"
#include "api/jov_api.h"
#include "runtime/language/core/pipeline.h"
#include "util/string_utils.h"

extern "C" {

// Expands a pipeline description by copying the three counted texts into strings, splitting the
// search paths at each colon and handing all of it to the pipeline expansion. The text given back
// is kept in pipline_data, so the caller does not free it and must copy it to keep it past a later
// call.
const char* jov_api_expand_pipeline(const char* pipeline_descriptor, size_t descriptor_len,
                                    const char* paths, size_t paths_len, bool file_access,
                                    bool allow_dev_version, const char* pipeline_language,
                                    size_t language_len, jov_exception* error) {
  const char* result = jov::api::guarded<const char*>(error, nullptr, [&] {
    const std::string description =
        jov::api::text_of(pipeline_descriptor, descriptor_len, "the pipeline description");
    const std::string folders = jov::api::text_of(paths, paths_len, "the search paths");
    const std::string language =
        jov::api::text_of(pipeline_language, language_len, "the pipeline language");
    const std::vector<std::string> search = jov::string::split_vector(folders, ':', true);
    return jov::api::thread_local_text(
        pipline_data,
        jov::pipeline::expand(description, search, file_access, allow_dev_version, language),
        nullptr);
  });
  // Null marks a failure inside guarded. The clearing below also wipes what an earlier call left
  // in pipline_data, so older pointers into it must not be used.
  if (result != nullptr) return result;
  // A failure leaves the empty text, never null.
  pipline_data.clear();
  return pipline_data.c_str();
}

}  // extern "C"
