// The per-thread text buffers that exported functions return their texts in. Each is empty on
// first use in a thread and lives until the thread ends; a function replaces the whole content
// of its buffer, so a returned pointer stays valid until the next call of the same function
// (or the one sharing its buffer) on the same thread. Exported: plugins and programs built
// against the library may read them.
#pragma once

#include <string>

#include "util/export.h"

// jov_api_get_internal_result_json_buffer; emptied by jov_api_get_profiling_json_buffer.
extern NORVIK_EXPORT thread_local std::string debug_buffer;
// jov_api_get_result_id_buffer.
extern NORVIK_EXPORT thread_local std::string tl_document_id;
// jov_api_engine_info.
extern NORVIK_EXPORT thread_local std::string engine_info_data;
// jov_api_engine_languages.
extern NORVIK_EXPORT thread_local std::string tl_languages;
// jov_api_filter_info.
extern NORVIK_EXPORT thread_local std::string filter_info_data;
// jov_api_language_longname.
extern NORVIK_EXPORT thread_local std::string language_return_value;
// jov_api_expand_pipeline.
extern NORVIK_EXPORT thread_local std::string pipline_data;
// norvik_plugin_range_stem and norvik_plugin_range_literal.
extern NORVIK_EXPORT thread_local std::string local_string_buffer;
