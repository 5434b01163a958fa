// The option keys of a domain build and their defaults. Client programs build their option
// JSON with the same constants, so this header includes nothing.
#pragma once

namespace qel {
namespace compiler {
namespace option {

// Keys a caller passes (the text of each constant is its name).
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
}  // namespace qel
