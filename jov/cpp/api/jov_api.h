/* The exported C interface of libnorvik: opaque reference-counted handles, the error record
   every call fills on failure, and the functions over them. Compiles as C99 and as C++. */
#pragma once

#include <stddef.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Every exported function is visible; everything else in libnorvik is hidden. */
#ifndef JOV_API_EXPORT
#define JOV_API_EXPORT __attribute__((visibility("default")))
#endif

/* C has no references: the capacity parameters that C++ callers pass as size_t& are pointers
   there, which is the same calling convention. */
#ifdef __cplusplus
#define JOV_API_SIZE_REF size_t&
#else
#define JOV_API_SIZE_REF size_t*
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The opaque handle of every exported object; callers never read it. */
typedef struct jov_object {
  int not_used;
} jov_object;

/* The error record a caller passes to an exported function, written only when the call fails:
   `type` 1 library error, 2 other standard exception, 3 runtime error, 4 logic error, 5 an
   error whose message is a JSON object text. `what_` holds the message cut at 1024 bytes,
   without a terminating NUL when it is that long: read at most 1024 bytes. The caller clears
   `type` before a call; C++ callers get it cleared by construction. */
typedef struct jov_exception {
#ifdef __cplusplus
  int type = 0;
#else
  int type;
#endif
  char what_[1024];
} jov_exception;

/* A document annotation (sentence, concept, token, end marker, end of stream), valid while its
   document is unchanged. */
typedef void plugin_Annotation;
/* Annotation kinds: 1 Sentence, 2 Concept, 3 Token, 4 EndAnnotation, 5 EndOfStream. */
typedef size_t PluginAnnotationType;

/* The match context a plugin receives before a triggered call; any field may be null. The
   pointer handed over is valid during that call only. */
typedef struct c_context {
  void* blackbrd; /* the runtime document */
  void* sent;     /* the current sentence record */
  void* rule;     /* the concept of the rule match */
  void* capture;  /* the concept that carries the call */
} c_context;

/* A logger call-back: the level bit of the message (error 1, info 2, warning 4, debug 8,
   trace 16) and its text, valid only during the call. Called on the thread that logs, possibly
   from several threads at once. */
typedef void (*LoggingFunctionType)(unsigned short level, const char* message);

/* Handles. Every handle a creating function returns starts with one reference and belongs to
   the caller; the reference count is atomic, so handles may be shared and released on any
   thread. None of the three writes the record; a null handle does nothing. */

/* Does nothing; wrappers call it when they take over a handle. */
JOV_API_EXPORT void jov_api_construct(jov_object* handle, jov_exception* error);
/* Adds one reference. */
JOV_API_EXPORT void jov_api_add_ref(jov_object* handle, jov_exception* error);
/* Drops one reference; the call that drops the last destroys the object. */
JOV_API_EXPORT void jov_api_dec_ref(jov_object* handle, jov_exception* error);

/* True when the `len` bytes at `text` are "latest", "dev" or one to three dot-separated runs of
   digits. A null text with a non-zero length fails (type 4). Thread-safe. */
JOV_API_EXPORT bool jov_api_is_valid_version_format(const char* text, size_t len,
                                                    jov_exception* error);

/* Engines and analyzers. Option texts are JSON objects of string values, read up to their NUL;
   their length parameter is not used. A null or malformed options text is an empty option
   set. */

/* A new engine; null on failure (a required folder missing). */
JOV_API_EXPORT jov_object* jov_api_get_engine(const char* options, size_t options_len,
                                              jov_exception* error);
/* A new analyzer for the language the options name; null on failure. */
JOV_API_EXPORT jov_object* jov_api_get_analyzer(jov_object* engine, const char* options,
                                                size_t options_len, jov_exception* error);
/* A new result: the `text_len` bytes of `text` analysed with the per-document options; null
   on failure, leaving no result behind. The result keeps its own copy of the text: `text` is
   only read, and only during the call, so the caller may free or reuse it at once. */
JOV_API_EXPORT jov_object* jov_api_analyze_document(jov_object* analyzer, const char* text,
                                                    size_t text_len, const char* options,
                                                    size_t options_len, jov_exception* error);
/* Analyses the result's document again in place; returns `result` without a new reference. */
JOV_API_EXPORT jov_object* jov_api_analyze_result(jov_object* analyzer, jov_object* result,
                                                  jov_exception* error);
/* The analyzer's language file name into `buf` (room for `len` + 1 bytes); false, with `len`
   set to the name's length and nothing copied, when it does not fit. */
JOV_API_EXPORT bool jov_api_analyze_filename(const jov_object* analyzer, char* buf,
                                             JOV_API_SIZE_REF len, jov_exception* error);
/* Texts in per-thread buffers, valid until the next call of the same function on the thread. */
JOV_API_EXPORT const char* jov_api_engine_info(jov_object* engine, size_t* len,
                                               jov_exception* error);
JOV_API_EXPORT const char* jov_api_engine_languages(jov_object* engine, size_t* len,
                                                    jov_exception* error);
/* Copies at most `buf_size` bytes of the engine option's value (NUL-padded, unterminated when
   it does not fit) and returns the value's full length; 0 on failure. */
JOV_API_EXPORT size_t jov_api_engine_property(jov_object* engine, const char* name,
                                              size_t name_len, char* buf, size_t buf_size,
                                              jov_exception* error);
JOV_API_EXPORT bool jov_api_engine_release_domain(jov_object* engine, const char* name,
                                                  size_t name_len, jov_exception* error);
JOV_API_EXPORT bool jov_api_engine_purge_domains(jov_object* engine, const char* purge_info,
                                                 size_t len, jov_exception* error);
JOV_API_EXPORT void jov_api_engine_init_plugins(jov_object* engine, jov_exception* error);
JOV_API_EXPORT void jov_api_compile_tokenizer_file(const char* file, jov_exception* error);
JOV_API_EXPORT const char* jov_api_language_longname(const char* code, jov_exception* error);

/* Domains, filters, language identification, compilation and pipelines. */

/* A new domain handle: the engine finds the domain (a name on its data path, a ".dom" file or
   a folder of rule sources, compiled first) with the domains it depends on. Null on failure.
   The handle keeps what it loaded, also after the engine handle is released. */
JOV_API_EXPORT jov_object* jov_api_load_domain(jov_object* engine, const char* name,
                                               const char* options, size_t options_len,
                                               jov_exception* error);
/* Runs the domain over the result; returns `result` without a new reference. */
JOV_API_EXPORT jov_object* jov_api_domain_process(const jov_object* domain, jov_object* result,
                                                  jov_exception* error);
/* Owned by the domain; "" (not null) on failure. */
JOV_API_EXPORT const char* jov_api_domain_info(jov_object* domain, jov_exception* error);
/* The domain's file name, with the capacity protocol of jov_api_analyze_filename. */
JOV_API_EXPORT bool jov_api_domain_filename(jov_object* domain, char* buf,
                                            JOV_API_SIZE_REF len, jov_exception* error);
/* The concept names of a domain name or file, ascending, joined by "," (or as a JSON array of
   strings, '"' and '\' escaped) into `buf` of *len bytes. Written only when the text and its
   NUL take less than *len bytes: then true with *len set to the text's length; otherwise false
   with *len set to a size that will do, and `buf` untouched. False without writing the record
   for a null `len`. */
JOV_API_EXPORT bool jov_api_get_domain_concept_list(const char* domain, char* buf, int* len,
                                                    jov_exception* error);
JOV_API_EXPORT bool jov_api_get_domain_concepts(const char* domain, char* buf, int* len,
                                                jov_exception* error);
JOV_API_EXPORT jov_object* jov_api_create_filter(const char* description, size_t len,
                                                 jov_exception* error);
/* Returns `result` without a new reference; a null filter changes nothing. */
JOV_API_EXPORT jov_object* jov_api_filter_process(jov_object* filter, jov_object* result,
                                                  jov_exception* error);
JOV_API_EXPORT const char* jov_api_filter_info(jov_object* filter, size_t* len,
                                               jov_exception* error);
/* The expansion as a JSON array text in a per-thread buffer; "" (not null) on failure, with a
   type-5 record for pipeline errors. `paths` are folders joined by ':'. */
JOV_API_EXPORT const char* jov_api_expand_pipeline(const char* pipeline_descriptor,
                                                   size_t descriptor_len, const char* paths,
                                                   size_t paths_len, bool file_access,
                                                   bool allow_dev_version,
                                                   const char* pipeline_language,
                                                   size_t language_len, jov_exception* error);

/* Logging. None takes an error record. */

/* Registers `callback` for `component` (256 the analysis runtime, 4096 the compiler) at the
   threshold named by `level` ("trace", "debug", "info", "warning" or "error"); earlier loggers
   of the component stay. False, registering nothing, for any other level word, a null word or
   a null call-back. Thread-safe: may be called while other threads log; messages already under
   way may miss the new logger. */
JOV_API_EXPORT bool jov_api_add_logger(unsigned short component, const char* level,
                                       LoggingFunctionType callback);
/* Sets the threshold of the first logger of `component`; false when there is none, the id is
   not a component id (outside 0 to 65535) or the level word is unknown. Thread-safe, as
   jov_api_add_logger. */
JOV_API_EXPORT bool jov_api_set_logger(int component, const char* level);
/* The name of the first bit set in *level, tested as 16 "TRACE", 8 "DEBUG", 2 "INFO",
   1 "ERROR", 4 "WARNING"; "" when none is set or `level` is null. The text is static. */
JOV_API_EXPORT const char* jov_api_level_name(const unsigned short* level);

/* Language identification. */

/* A new language-identification handle over the engine's identification data ("lid.fst"), set
   up by the options JSON text (`options_len` is not read: the text ends at its NUL; a text that
   is not JSON counts as no options). Null on failure: no data, or bad option values. The
   handle may be used from several threads at once. */
JOV_API_EXPORT jov_object* jov_api_get_lid_engine(jov_object* engine, const char* options,
                                                  size_t options_len, jov_exception* error);
/* The language of the `text_len` bytes at `text` (a code, or a long name as the options ask),
   copied into `buf` as a bounded copy of `buf_size` bytes: NUL-padded, unterminated when it
   does not fit. Returns the language text's full length, so a result of `buf_size` or more
   means it did not fit; 0 on failure. */
JOV_API_EXPORT size_t jov_api_language_identification(jov_object* lid, const char* text,
                                                      size_t text_len, char* buf,
                                                      size_t buf_size, jov_exception* error);
/* A new section-result handle holding the JSON array of the text's sections with their
   languages; the caller releases it with jov_api_dec_ref. Null on failure. */
JOV_API_EXPORT jov_object* jov_api_language_identification_section(jov_object* lid,
                                                                   const char* text,
                                                                   size_t text_len,
                                                                   jov_exception* error);
/* The JSON text of a section result, valid until that handle is released. Never writes the
   record. */
JOV_API_EXPORT const char* jov_api_language_identification_section_json(
    jov_object* section_result, jov_exception* error);

/* Compilation. */

/* Builds a domain from rule sources as the JSON object text of string-valued build options
   asks ("domains", "input_files", "output_file", "force", ...; `len` bytes). Returns the
   compile result JSON ({"return":<bool>,"sink":{<file>:[<diagnostic>...]}}): errors in the
   sources are reported in it. The text stays valid until the next compilation on the same
   thread. Null, with the record filled, when the build itself fails. */
JOV_API_EXPORT const char* jov_api_compile_domain(const char* build_options, size_t len,
                                                  jov_exception* error);

/* Results. A result handle holds one analysed document; it must be used by one thread at a
   time. Texts returned live where each function says; lengths are stored through `len` when
   it is not null. */

/* The result JSON, kept in the result until the next call of this function on it or its
   release. Null on failure, the previous text kept. */
JOV_API_EXPORT const char* jov_api_get_result_json_buffer(jov_object* result, size_t* len,
                                                         jov_exception* error);
/* The result JSON as jov_api_get_result_json_buffer gives it, for a caller that needs nothing
   of the document afterwards but its texts: the annotations may go as the text is written, so
   a long document's annotations and text are not held whole together. The text is then the
   result's last: later calls of either function give it again, unchanged, until the result's
   release, and the functions over annotations find none. Null on failure, when annotations
   may be gone already: later calls then give an empty text. */
JOV_API_EXPORT const char* jov_api_take_result_json_buffer(jov_object* result, size_t* len,
                                                          jov_exception* error);
/* The metadata JSON ("{}" without metadata), kept as the result JSON is. */
JOV_API_EXPORT const char* jov_api_get_result_json_metadata_buffer(jov_object* result,
                                                                  size_t* len,
                                                                  jov_exception* error);
/* The internal JSON in the thread's debug_buffer, valid until the next call of this function
   or of jov_api_get_profiling_json_buffer on the thread. */
JOV_API_EXPORT const char* jov_api_get_internal_result_json_buffer(jov_object* result,
                                                                  size_t* len,
                                                                  jov_exception* error);
/* The profiler report, owned by the document's profiler; "" (the emptied debug_buffer) when
   the document has no profiler. */
JOV_API_EXPORT const char* jov_api_get_profiling_json_buffer(jov_object* result, size_t* len,
                                                            jov_exception* error);
/* The document id in the thread's tl_document_id, valid until the next call on the thread. */
JOV_API_EXPORT const char* jov_api_get_result_id_buffer(jov_object* result, size_t* len,
                                                       jov_exception* error);
/* The document language, owned by the document and valid while its language is unchanged. */
JOV_API_EXPORT const char* jov_api_get_result_language_buffer(jov_object* result, size_t* len,
                                                             jov_exception* error);
/* The document's top-level annotation list (its sentences and the end-of-stream marker),
   owned by the document. */
JOV_API_EXPORT plugin_Annotation* jov_api_get_result_annotations(jov_object* result,
                                                                jov_exception* error);
/* The first concept over exactly [begin, end) with exactly this uri, or null. With
   `unicode_offsets` the offsets are code-point indexes when the document has an offset table.
   A null uri fails (type 4). */
JOV_API_EXPORT plugin_Annotation* jov_api_get_concept(jov_object* result, unsigned int begin,
                                                     unsigned int end, const char* uri,
                                                     bool unicode_offsets,
                                                     jov_exception* error);
/* Adds a concept over the tokens from the one that starts exactly at `begin` to the last one
   that begins before `end`, marked for the output; the new concept, or null (record untouched)
   when no token starts at `begin` or nothing was added. A null uri fails (type 4). */
JOV_API_EXPORT plugin_Annotation* jov_api_add_concept(jov_object* result, unsigned int begin,
                                                     unsigned int end, const char* uri,
                                                     bool unicode_offsets,
                                                     jov_exception* error);
/* The byte offset of a code-point index; 0xFFFFFFFF (type 1) without an offset table. */
JOV_API_EXPORT unsigned int jov_api_get_byte_offset(jov_object* result, unsigned int offset,
                                                   jov_exception* error);
/* Removes the readings with part of speech `pos` from the tokens of [begin, end), from the
   first token at or after `begin` to the first that ends after `end`. A null pos fails
   (type 4). */
JOV_API_EXPORT void jov_api_remove_pos(jov_object* result, unsigned int begin, unsigned int end,
                                      const char* pos, bool unicode_offsets,
                                      jov_exception* error);

/* Plugin call-backs: how a plugin reads and changes the document it is called on. None takes
   an error record or throws; a null annotation, or one of another kind than an accessor reads,
   is answered with "", false, 0 or null; a null text argument reads as "". Returned texts
   point into the document (valid while the annotation is) unless said otherwise. Call them on
   the thread that called the plugin. */
JOV_API_EXPORT int norvik_plugin_get_begin_offset(const plugin_Annotation* a);
JOV_API_EXPORT int norvik_plugin_get_end_offset(const plugin_Annotation* a);
JOV_API_EXPORT PluginAnnotationType norvik_plugin_get_type(const plugin_Annotation* a);
JOV_API_EXPORT plugin_Annotation* norvik_plugin_get_next(const plugin_Annotation* a);
JOV_API_EXPORT plugin_Annotation* norvik_plugin_get_prev(const plugin_Annotation* a);
/* The text of an attribute value (from norvik_plugin_concept_attribute_value), in a per-thread
   buffer valid until the next call of this function or norvik_plugin_concept_get_attribute on
   the thread. */
JOV_API_EXPORT const char* norvik_plugin_any_to_string(const void* value);
/* The characters of a library text (an attribute key, a do_string argument). */
JOV_API_EXPORT const char* norvik_plugin_string_to_string(const void* text);
JOV_API_EXPORT bool norvik_plugin_concept_has_attribute(const plugin_Annotation* a,
                                                       const char* key);
/* The first value of key (own before shared), "" when absent; in the per-thread buffer of
   norvik_plugin_any_to_string. */
JOV_API_EXPORT const char* norvik_plugin_concept_get_attribute(const plugin_Annotation* a,
                                                              const char* key);
JOV_API_EXPORT const char* norvik_plugin_concept_uri(const plugin_Annotation* a);
JOV_API_EXPORT plugin_Annotation* norvik_plugin_concept_get_end(const plugin_Annotation* a);
JOV_API_EXPORT bool norvik_plugin_concept_add_attribute(plugin_Annotation* a, const char* key,
                                                       const char* value);
/* Adds a concept from `begin` to the last token before `end` (a position after the span, such
   as an end marker) in the context's document; the new concept, marked for the output, or
   null. */
JOV_API_EXPORT plugin_Annotation* norvik_plugin_update_concept_in_collection(
    const c_context* context, const plugin_Annotation* begin, const plugin_Annotation* end,
    const char* uri);
/* First and last annotation of the sentence record given as the context's `sent`. */
JOV_API_EXPORT plugin_Annotation* norvik_plugin_sentence_begin(plugin_Annotation* sentence);
JOV_API_EXPORT plugin_Annotation* norvik_plugin_sentence_end(plugin_Annotation* sentence);
/* a when a equals b; else the earliest of the run of annotations before a with a's span. */
JOV_API_EXPORT const plugin_Annotation* norvik_plugin_align_begin(const plugin_Annotation* a,
                                                                 const plugin_Annotation* b);
JOV_API_EXPORT void norvik_plugin_concept_remove(plugin_Annotation* a);
JOV_API_EXPORT bool norvik_plugin_concept_is_deleted(const plugin_Annotation* a);
JOV_API_EXPORT const char* norvik_plugin_token_literal(const plugin_Annotation* a);
JOV_API_EXPORT bool norvik_plugin_token_has_attribute(const plugin_Annotation* a,
                                                     const char* key);
JOV_API_EXPORT const char* norvik_plugin_token_head(const plugin_Annotation* a);
JOV_API_EXPORT const char* norvik_plugin_token_pos(const plugin_Annotation* a, int i);
JOV_API_EXPORT const char* norvik_plugin_token_stem(const plugin_Annotation* a, int i);
/* Key (a library text) and value of attribute i, own attributes first, then shared ones; null
   outside the range. */
JOV_API_EXPORT void* norvik_plugin_concept_attribute_key(const plugin_Annotation* a, int i);
JOV_API_EXPORT void* norvik_plugin_concept_attribute_value(const plugin_Annotation* a, int i);
/* "language": the document language; "" for every other name. */
JOV_API_EXPORT const char* norvik_plugin_property(const c_context* context, const char* name);
/* Stems (literals) of the tokens of [begin, end) joined by separator, in the per-thread
   local_string_buffer, valid until the next call of either on the thread. */
JOV_API_EXPORT const char* norvik_plugin_range_stem(const plugin_Annotation* begin,
                                                   const plugin_Annotation* end,
                                                   const char* separator);
JOV_API_EXPORT const char* norvik_plugin_range_literal(const plugin_Annotation* begin,
                                                      const plugin_Annotation* end,
                                                      const char* separator);

/* Runtime access for native plugins: the runtime object behind a handle, no reference added;
   null for a null handle or one of another class. */
JOV_API_EXPORT void* get_engine(jov_object* engine);
JOV_API_EXPORT void* get_domain(jov_object* domain);
JOV_API_EXPORT void* get_blackboard(jov_object* result);

#ifdef __cplusplus
}
#endif
