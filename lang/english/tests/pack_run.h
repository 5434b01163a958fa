// The English pack a test runs on, and one whole run of it through the exported functions:
// engine, analyzer, analysis with tokenising, lookup and tagging, the result JSON and language
// identification.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "api/jov_api.h"

namespace jov {
namespace norvik {
namespace english {

// The pack folder: NORVIK_ENGLISH_PACK when set (a tree that builds no pack of its own, such
// as the thread-checking one, runs on another tree's), else this tree's pack.
inline std::filesystem::path pack_folder() {
  const char* given = std::getenv("NORVIK_ENGLISH_PACK");
  if (given != nullptr && *given != '\0') return given;
  return NORVIK_ENGLISH_PACK_DIR;
}

inline bool has_pack(const std::filesystem::path& folder) {
  std::error_code error;
  return std::filesystem::is_regular_file(folder / "english.language", error);
}

// What one run gives: the result JSON and the identified language, or the first error.
struct PackRun {
  std::string error;
  std::string result;
  std::string language;
};

// Analyses `text` with the pack's language on `engine` (an analyzer of its own) and identifies
// its language with `lid` when that is not null. Thread-safe as the exported functions are.
inline PackRun run_pack(jov_object* engine, jov_object* lid, const std::string& text) {
  PackRun run;
  jov_exception error;
  jov_object* analyzer = jov_api_get_analyzer(engine, R"({"language":"english"})", 0, &error);
  if (analyzer == nullptr) {
    run.error = error.what_;
    return run;
  }
  jov_object* result = jov_api_analyze_document(analyzer, text.data(), text.size(), "{}", 2,
                                                &error);
  if (result == nullptr) {
    run.error = error.what_;
  } else {
    size_t length = 0;
    const char* printed = jov_api_get_result_json_buffer(result, &length, &error);
    if (printed == nullptr) {
      run.error = error.what_;
    } else {
      run.result.assign(printed, length);
    }
    jov_api_dec_ref(result, nullptr);
  }
  jov_api_dec_ref(analyzer, nullptr);
  if (lid != nullptr && run.error.empty()) {
    char language[64] = {};
    const size_t length =
        jov_api_language_identification(lid, text.data(), text.size(), language,
                                        sizeof language - 1, &error);
    if (length == 0) {
      run.error = error.what_;
    } else {
      run.language = language;
    }
  }
  return run;
}

// A new engine over the pack in `folder` (its data path and root); null with `error` filled
// on failure.
inline jov_object* pack_engine(const std::filesystem::path& folder, jov_exception& error) {
  const std::string options =
      nlohmann::json{{"root_path", folder.string()}, {"durpak", folder.string()}}.dump();
  return jov_api_get_engine(options.data(), options.size(), &error);
}

}  // namespace english
}  // namespace norvik
}  // namespace jov
