// The language listing of data folders.
#include "runtime/engine/language_listing.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "util/file.h"

namespace jov {
namespace norvik {

namespace fs = std::filesystem;

int scan_language_folder(const std::string& folder, const std::string& extension,
                         nlohmann::json& answer, bool recursive) {
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      const fs::path& path = entry.path();
      if (!extension.empty() && path.extension().string() != extension) continue;
      const std::string stem = path.stem().string();
      const std::size_t at = stem.find('@');
      const std::string name = stem.substr(0, at);
      std::string version = "none";
      if (at != std::string::npos) {
        const std::size_t next = stem.find('@', at + 1);
        version = stem.substr(at + 1, next == std::string::npos ? next : next - at - 1);
      }
      if (!answer.contains(name)) {
        nlohmann::json record;
        add_support_level(record, path.string());
        answer[name][version] = std::move(record);
      }
      ++count;
    } else if (recursive && entry.is_directory()) {
      count += scan_language_folder(entry.path().string(), extension, answer, recursive);
    }
  }
  return count;
}

void add_support_level(nlohmann::json& record, const std::string& file) {
  std::error_code error;
  // With the error code, a failing existence check counts as a missing file instead of throwing,
  // and the record stays null.
  if (!fs::exists(file, error)) return;
  const nlohmann::json config = nlohmann::json::parse(jov::file::load(file.c_str()), nullptr,
                                                      /*allow_exceptions=*/false,
                                                      /*ignore_comments=*/false);
  if (config.is_discarded()) {
    record["error"] = "Invalid json language file.";
    return;
  }
  if (!config.is_object()) return;
  if (config.contains("tokenizer")) {
    // push_back on the missing "support" entry creates the array, so a description with none of
    // these keys leaves the record null.
    record["support"].push_back("tokenizer");
  } else if (config.contains("tokenizer_locale")) {
    record["support"].push_back("tokenizer_locale");
  }
  if (config.contains("morph_chain")) record["support"].push_back("morphology");
}

}  // namespace norvik
}  // namespace jov
