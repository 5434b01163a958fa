// The option keys and log component ids that programs, the client objects and the library
// share: the library reads its options under these names, so a program spells no key itself.
// Includes nothing.
#pragma once

namespace qel {

// The components whose loggers a program registers (jov_api_add_logger).
namespace log_component {

inline constexpr unsigned short runtime = 256;
inline constexpr unsigned short compiler = 4096;

}  // namespace log_component

namespace compiler {
namespace option {

// Keys a caller passes to a domain build (the text of each constant is its name).
inline constexpr const char* domains = "domains";
inline constexpr const char* input_files = "input_files";
inline constexpr const char* nvk_base64 = "nvk_base64";
inline constexpr const char* output_file = "output_file";
inline constexpr const char* force = "force";
inline constexpr const char* strict = "strict";
inline constexpr const char* threads = "threads";
inline constexpr const char* unit_test = "unit_test";
inline constexpr const char* language = "language";
inline constexpr const char* result_type = "result_type";
inline constexpr const char* ignore_codes = "ignore_codes";
inline constexpr const char* disable_plugin_calls = "disable_plugin_calls";
inline constexpr const char* raw_lexicon_entries = "raw_lexicon_entries";
inline constexpr const char* tag_output = "tag_output";
inline constexpr const char* durpak = "durpak";
inline constexpr const char* retry = "retry";
// Keys the build writes and reads itself.
inline constexpr const char* parse_only = "parse_only";
inline constexpr const char* remove_eps = "remove_eps";
inline constexpr const char* update_lexicons = "update_lexicons";
// Declared keys a build does not read.
inline constexpr const char* data = "data";
inline constexpr const char* root_path = "root_path";
inline constexpr const char* diagnostic_level = "diagnostic_level";

inline constexpr bool force_default = false;
inline constexpr const char* threads_default = "auto";
inline constexpr bool unit_test_default = false;
inline constexpr const char* result_type_default = "json";
inline constexpr bool disable_plugin_calls_default = false;

}  // namespace option
}  // namespace compiler

namespace analyzer {
namespace option {

// The engine's folders.
inline constexpr char root_path[] = "root_path";
inline constexpr char durpak[] = "durpak";
inline constexpr char resource_manager_config[] = "resource_manager_config";
inline constexpr char project_path[] = "project_path";
// Analyzer and document options.
inline constexpr char language[] = "language";
inline constexpr char guesser[] = "guesser";
inline constexpr char document_id[] = "id";
inline constexpr char profiler[] = "profiler";
inline constexpr char detect_headers[] = "detect_headers";
inline constexpr char initial_lower_casing[] = "initial_lower_casing";
inline constexpr char annotation_filter[] = "annotation_filter";
inline constexpr char dbg[] = "dbg";
inline constexpr char allow_plugins[] = "allow_plugins";
inline constexpr char unknown_things[] = "unknown_things";
inline constexpr char input_type[] = "input_type";
inline constexpr char disambiguate[] = "disambiguate";
inline constexpr char hmm[] = "hmm";
inline constexpr char multiline[] = "multiline";
inline constexpr char unicode_offset[] = "unicode_offset";
inline constexpr char resolve_hyphen[] = "resolve_hyphen";
inline constexpr char anaphora[] = "anaphora";
inline constexpr char cleanup[] = "cleanup";
inline constexpr char pipeline[] = "pipeline";
inline constexpr char open_document[] = "open_document";
inline constexpr char close_document[] = "close_document";
inline constexpr char sentyziser[] = "sentyziser";
// The concept types of the short-term store.
inline constexpr char instances[] = "instances";
// The plugin module prefix ("::plugin::module") of the long-term store.
inline constexpr char instance_module[] = "instance_module";
// Keys of the date functions' options.
inline constexpr char document_date[] = "document_date";
inline constexpr char document_date_format[] = "document_date_format";
inline constexpr char date_order[] = "date_order";
inline constexpr char initial_date[] = "initial_date";

}  // namespace option
}  // namespace analyzer
}  // namespace qel
