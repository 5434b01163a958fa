// Stand-ins of the exported functions the client classes call.
#include "recording_exports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace qel {
namespace testing {

Recorder& recorder() {
  static Recorder instance;
  return instance;
}

namespace {

// Fills the record when `function` is the one that fails; true then.
bool record(const char* function, const jov_object* handle, jov_exception* error) {
  Recorder& r = recorder();
  // Logged before the failure check, so failed calls are in the log too. The const_cast lets
  // handles from const and non-const exports share one field; nothing is written through it.
  r.calls.push_back(Call{function, const_cast<jov_object*>(handle)});
  if (r.fail != function) return false;
  error->type = r.fail_type;
  // strncpy pads a short message with zeros, but a message as long as the field or longer ends
  // without a NUL, so readers have to stop at the field's size.
  std::strncpy(error->what_, r.fail_message.c_str(), sizeof error->what_);
  return true;
}

// A new handle with one reference; handles are never reused within a process.
jov_object* make_handle() {
  // The vector owns the handles until the process ends, so no address is freed and given out
  // again. An old entry in the reference map can therefore not be mistaken for a new handle.
  // Growing the vector moves the pointers, not the objects.
  static std::vector<std::unique_ptr<jov_object>> handles;
  handles.push_back(std::make_unique<jov_object>());
  jov_object* handle = handles.back().get();
  recorder().references[handle] = 1;
  return handle;
}

// For exports without a parent object: the call is logged with a null handle. Exports that work on
// a parent call record() and make_handle() themselves, so that the parent is logged.
jov_object* create(const char* function, jov_exception* error) {
  return record(function, nullptr, error) ? nullptr : make_handle();
}

const char* text(const char* function, jov_object* handle, const std::string& answer,
                 size_t* len, jov_exception* error) {
  if (record(function, handle, error)) return nullptr;
  // One buffer per thread serves all the text exports, so a returned pointer holds its text only
  // until the next such call on that thread. Later changes to the recorder do not reach it.
  static thread_local std::string buffer;
  buffer = answer;
  *len = buffer.size();
  return buffer.c_str();
}

// The capacity protocol of the file-name functions.
bool deliver(const std::string& value, char* buf, size_t& len) {
  // The capacity does not count the NUL, so the buffer must have room for len + 1 bytes. For a
  // name of 5 characters, a len of 3 becomes 5 with false returned; a second call with 5 writes 6
  // bytes.
  if (len < value.size()) {
    len = value.size();
    return false;
  }
  len = value.size();
  std::memcpy(buf, value.data(), value.size());
  buf[value.size()] = '\0';
  return true;
}

// The bounded copy of the property and identification functions.
size_t bounded_copy(const std::string& value, char* buf, size_t buf_size) {
  // Returns the full size, not the copied one. A value of 10 bytes in a buffer of 4 copies 4,
  // leaves no NUL and returns 10; one of 3 bytes in a buffer of 8 is followed by five zeros.
  const size_t copied = std::min(value.size(), buf_size);
  std::memcpy(buf, value.data(), copied);
  std::memset(buf + copied, 0, buf_size - copied);
  return value.size();
}

}  // namespace
}  // namespace testing
}  // namespace qel

using qel::testing::recorder;
using qel::testing::record;

extern "C" {

// Leaves the count alone: make_handle has already counted the first reference, and counting it
// here would double it.
void jov_api_construct(jov_object* handle, jov_exception* error) {
  record("construct", handle, error);
}

void jov_api_add_ref(jov_object* handle, jov_exception* error) {
  if (record("add_ref", handle, error)) return;
  // Handles that make_handle did not create, such as made-up addresses, have no entry and are just
  // logged. A failed call returns earlier and leaves the count as it was.
  auto it = recorder().references.find(handle);
  if (it != recorder().references.end()) ++it->second;
}

void jov_api_dec_ref(jov_object* handle, jov_exception* error) {
  if (record("dec_ref", handle, error)) return;
  auto it = recorder().references.find(handle);
  // The entry stays when the count reaches zero and the handle is not freed, so tests can still
  // look the count up.
  if (it != recorder().references.end()) --it->second;
}

// The configured answer is returned even when the call fails, so the caller has to look at the
// error record first. Copying by length keeps bytes behind a NUL.
bool jov_api_is_valid_version_format(const char* text, size_t len, jov_exception* error) {
  recorder().version_text.assign(text, len);
  record("is_valid_version_format", nullptr, error);
  return recorder().version_answer;
}

// There is no error record to fill, so the call is logged directly and the configured failure has
// no effect here.
bool jov_api_add_logger(unsigned short, const char* level, LoggingFunctionType) {
  recorder().logger_level = level;
  recorder().calls.push_back({"add_logger", nullptr});
  return false;
}

jov_object* jov_api_get_engine(const char* options, size_t, jov_exception* error) {
  // Read up to the NUL; the length passed along is not looked at.
  recorder().options = options;
  return qel::testing::create("get_engine", error);
}

jov_object* jov_api_get_analyzer(jov_object* engine, const char* options, size_t,
                                 jov_exception* error) {
  recorder().options = options;
  // The log names the engine, not the new analyzer. The engine's count is not raised here, so a
  // reference held on it shows only if the client calls add_ref.
  if (record("get_analyzer", engine, error)) return nullptr;
  return qel::testing::make_handle();
}

jov_object* jov_api_analyze_document(jov_object* analyzer, const char* text, size_t text_len,
                                     const char* options, size_t, jov_exception* error) {
  recorder().options = options;
  // Taken by length, so a document with embedded NULs is recorded whole, while the options end at
  // their first NUL.
  recorder().argument.assign(text, text_len);
  if (record("analyze_document", analyzer, error)) return nullptr;
  return qel::testing::make_handle();
}

jov_object* jov_api_analyze_result(jov_object* analyzer, jov_object* result,
                                   jov_exception* error) {
  if (record("analyze_result", analyzer, error)) return nullptr;
  // Hands back the result it was given, with no new handle and no change to the counts.
  return result;
}

bool jov_api_analyze_filename(const jov_object* analyzer, char* buf, size_t& len,
                              jov_exception* error) {
  if (record("analyze_filename", analyzer, error)) return false;
  // False means either a failed call or a buffer too small; the error record tells them apart, and
  // in the second case len holds the size to retry with.
  return qel::testing::deliver(recorder().filename, buf, len);
}

const char* jov_api_engine_info(jov_object* engine, size_t* len, jov_exception* error) {
  return qel::testing::text("engine_info", engine, recorder().text_answer, len, error);
}

const char* jov_api_engine_languages(jov_object* engine, size_t* len, jov_exception* error) {
  return qel::testing::text("engine_languages", engine, recorder().text_answer, len, error);
}

size_t jov_api_engine_property(jov_object* engine, const char* name, size_t name_len, char* buf,
                               size_t buf_size, jov_exception* error) {
  const std::string key(name, name_len);
  recorder().argument = key;
  if (record("engine_property", engine, error)) return 0;
  auto it = recorder().properties.find(key);
  // A missing and an empty property both fail, whatever failure is configured. The record is
  // filled in place because the call has already been logged.
  if (it == recorder().properties.end() || it->second.empty()) {
    error->type = 1;
    std::snprintf(error->what_, sizeof error->what_, "Unkown attribute. [%s]", key.c_str());
    return 0;
  }
  return qel::testing::bounded_copy(it->second, buf, buf_size);
}

bool jov_api_engine_release_domain(jov_object* engine, const char* name, size_t name_len,
                                   jov_exception* error) {
  recorder().argument.assign(name, name_len);
  return !record("engine_release_domain", engine, error);
}

bool jov_api_engine_purge_domains(jov_object* engine, const char* purge_info, size_t len,
                                  jov_exception* error) {
  recorder().argument.assign(purge_info, len);
  return !record("engine_purge_domains", engine, error);
}

const char* jov_api_get_result_json_buffer(jov_object* result, size_t* len,
                                           jov_exception* error) {
  // Has its own answer, which jov_api_domain_process can replace, while several other text exports
  // share text_answer.
  return qel::testing::text("get_result_json", result, recorder().result_json, len, error);
}

const char* jov_api_get_result_json_metadata_buffer(jov_object* result, size_t* len,
                                                    jov_exception* error) {
  return qel::testing::text("get_result_metadata", result, recorder().text_answer, len, error);
}

const char* jov_api_get_internal_result_json_buffer(jov_object* result, size_t* len,
                                                    jov_exception* error) {
  return qel::testing::text("get_internal_result", result, recorder().text_answer, len, error);
}

const char* jov_api_get_result_id_buffer(jov_object* result, size_t* len, jov_exception* error) {
  return qel::testing::text("get_result_id", result, recorder().text_answer, len, error);
}

const char* jov_api_get_result_language_buffer(jov_object* result, size_t* len,
                                               jov_exception* error) {
  return qel::testing::text("get_result_language", result, recorder().language_answer, len,
                            error);
}

plugin_Annotation* jov_api_get_concept(jov_object* result, unsigned int begin, unsigned int end,
                                       const char* uri, bool unicode_offsets,
                                       jov_exception* error) {
  // The arguments become one text to compare: 0, 5, "City" with unicode offsets gives
  // "0,5,City,u", and without them "0,5,City".
  recorder().argument = std::to_string(begin) + "," + std::to_string(end) + "," + uri +
                        (unicode_offsets ? ",u" : "");
  if (record("get_concept", result, error)) return nullptr;
  // The result handle doubles as the annotation, so no entry is added to the reference map.
  return result;
}

plugin_Annotation* jov_api_add_concept(jov_object* result, unsigned int begin, unsigned int end,
                                       const char* uri, bool unicode_offsets,
                                       jov_exception* error) {
  recorder().argument = std::to_string(begin) + "," + std::to_string(end) + "," + uri +
                        (unicode_offsets ? ",u" : "");
  if (record("add_concept", result, error)) return nullptr;
  return result;
}

unsigned int jov_api_get_byte_offset(jov_object* result, unsigned int offset,
                                     jov_exception* error) {
  if (record("get_byte_offset", result, error)) return 0xFFFFFFFF;
  // Doubled so that a converted offset differs from the one passed in: 7 gives 14. Only 0 stays
  // the same.
  return offset * 2;
}

void jov_api_remove_pos(jov_object* result, unsigned int begin, unsigned int end,
                        const char* pos, bool unicode_offsets, jov_exception* error) {
  recorder().argument = std::to_string(begin) + "," + std::to_string(end) + "," + pos +
                        (unicode_offsets ? ",u" : "");
  record("remove_pos", result, error);
}

jov_object* jov_api_load_domain(jov_object* engine, const char* name, const char* options,
                                size_t, jov_exception* error) {
  recorder().argument = name;
  recorder().options = options;
  if (record("load_domain", engine, error)) return nullptr;
  return qel::testing::make_handle();
}

jov_object* jov_api_domain_process(const jov_object* domain, jov_object* result,
                                   jov_exception* error) {
  if (record("domain_process", domain, error)) return nullptr;
  // Imitates a domain that changes the result: reading the JSON afterwards gives the domain's
  // text, for this and later calls. Without a configured text the JSON stays as it was.
  if (!recorder().domain_json.empty()) recorder().result_json = recorder().domain_json;
  return result;
}

const char* jov_api_domain_info(jov_object* domain, jov_exception* error) {
  if (record("domain_info", domain, error)) return "";
  // Points into the recorder itself, not into a copy, so it is valid only until text_answer
  // changes. A failure gives an empty text here, not null.
  return recorder().text_answer.c_str();
}

bool jov_api_domain_filename(jov_object* domain, char* buf, size_t& len, jov_exception* error) {
  if (record("domain_filename", domain, error)) return false;
  return qel::testing::deliver(recorder().filename, buf, len);
}

// The names joined by "," when they fit with their NUL; else the size needed, plus one.
bool jov_api_get_domain_concept_list(const char* domain, char* buf, int* len,
                                     jov_exception* error) {
  recorder().argument = domain;
  if (record("get_domain_concept_list", nullptr, error)) return false;
  std::string joined;
  for (const std::string& name : recorder().concepts) {
    if (!joined.empty()) joined += ',';
    joined += name;
  }
  const int need = static_cast<int>(joined.size()) + 1;
  // For "a,b" need is 4, so a *len of 4 is refused and set to 5; the retry with 5 succeeds and
  // sets *len to 3, the length without the NUL. With concept_list_refuses set, the retry is
  // refused as well, which lets a test see how the client ends its attempts.
  if (recorder().concept_list_refuses || need >= *len) {
    *len = need + 1;
    return false;
  }
  std::memcpy(buf, joined.c_str(), joined.size() + 1);
  *len = need - 1;
  return true;
}

jov_object* jov_api_create_filter(const char* description, size_t len, jov_exception* error) {
  recorder().argument.assign(description, len);
  return qel::testing::create("create_filter", error);
}

jov_object* jov_api_filter_process(jov_object* filter, jov_object* result, jov_exception* error) {
  if (record("filter_process", filter, error)) return nullptr;
  return result;
}

const char* jov_api_filter_info(jov_object* filter, size_t* len, jov_exception* error) {
  return qel::testing::text("filter_info", filter, recorder().text_answer, len, error);
}

jov_object* jov_api_get_lid_engine(jov_object* engine, const char* options, size_t,
                                   jov_exception* error) {
  recorder().options = options;
  if (record("get_lid_engine", engine, error)) return nullptr;
  return qel::testing::make_handle();
}

size_t jov_api_language_identification(jov_object* lid, const char* text, size_t text_len,
                                       char* buf, size_t buf_size, jov_exception* error) {
  recorder().argument.assign(text, text_len);
  if (record("language_identification", lid, error)) return 0;
  // Returns the full length of the language name even if the buffer took less; a failed call
  // returns 0 and leaves the buffer untouched.
  return qel::testing::bounded_copy(recorder().lid_language, buf, buf_size);
}

jov_object* jov_api_language_identification_section(jov_object* lid, const char* text,
                                                    size_t text_len, jov_exception* error) {
  recorder().argument.assign(text, text_len);
  if (record("language_identification_section", lid, error)) return nullptr;
  return qel::testing::make_handle();
}

const char* jov_api_language_identification_section_json(jov_object* section_result,
                                                         jov_exception* error) {
  // The outcome is not checked: on failure the record is filled and the text is returned all the
  // same.
  record("language_identification_section_json", section_result, error);
  return recorder().text_answer.c_str();
}

const char* jov_api_compile_domain(const char* build_options, size_t len, jov_exception* error) {
  recorder().options.assign(build_options, len);
  if (record("compile_domain", nullptr, error)) return nullptr;
  // Points into the recorder, so the caller must copy it before compile_result changes; a failure
  // gives null.
  return recorder().compile_result.c_str();
}

const char* jov_api_expand_pipeline(const char* pipeline_descriptor, size_t descriptor_len,
                                    const char* paths, size_t paths_len, bool, bool,
                                    const char*, size_t, jov_exception* error) {
  recorder().argument.assign(pipeline_descriptor, descriptor_len);
  // Recorded before the failure check, so the search paths can be checked even when the expansion
  // fails. The two flags and the last text are not recorded.
  recorder().paths.assign(paths, paths_len);
  if (record("expand_pipeline", nullptr, error)) return "";
  return recorder().expansion.c_str();
}

}  // extern "C"
