// The grep analysis cache: its key, its file and the lookup of one input's analysis.
#include "grep_cache.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

namespace app {
namespace tool {
namespace grep {

namespace fs = std::filesystem;

std::string stream_options(const ITool& tool, const EngineOptions& engine_options) {
  std::string text = engine_options.at("pipeline");
  for (const nlohmann::json& step : tool.pipeline.expansion) {
    if (step.at("type").get<std::string>() != "domain") continue;
    const std::string file = step.at("filename").get<std::string>();
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    text += file + std::to_string(static_cast<long long>(info.st_mtim.tv_sec));
  }
  return text;
}

std::string make_hash_options(const std::string& text) {
  return std::to_string(static_cast<unsigned long long>(std::hash<std::string>()(text)));
}

fs::path cache_file() {
  if (const char* named = std::getenv("NORVIK_GREP_CACHE"); named != nullptr && *named != 0) {
    return fs::path(named);
  }
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && *xdg == '/') return fs::path(xdg) / "norvik" / ".grep.sqlite";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
    return fs::path(home) / ".cache" / "norvik" / ".grep.sqlite";
  }
  throw std::runtime_error(
      "no folder for the grep cache: set NORVIK_GREP_CACHE, XDG_CACHE_HOME or HOME.");
}

jov::tlex::serialization::Database open_cache(const fs::path& path, bool reindex) {
  std::error_code error;
  if (reindex) {
    // The log files go with it: an old log must never be replayed into a new cache.
    fs::remove(path.string() + "-wal", error);
    fs::remove(path.string() + "-shm", error);
    fs::remove(path, error);
    if (error) {
      throw std::runtime_error("cannot delete the grep cache " + path.string() + ": " +
                               error.message());
    }
  }
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), error);
    if (error) {
      throw std::runtime_error("cannot create the folder of the grep cache " + path.string() +
                               ": " + error.message());
    }
  }
  jov::tlex::serialization::Database db = jov::tlex::serialization::open_file(path);
  // The cache only saves work: a store need not wait for the disk, and a crash that loses
  // the latest rows costs their analyses on the next run, nothing more.
  sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;", nullptr, nullptr,
               nullptr);
  if (!jov::tlex::serialization::create_cbf_table(db.get())) {
    throw std::runtime_error("cannot create the table of the grep cache " + path.string());
  }
  return db;
}

std::string analysis_json(sqlite3* db, const std::string& key, const std::string& id,
                          const std::string& text, const std::function<std::string()>& analyse) {
  // The row also names the text it was made from: a file edited since is analysed again.
  const std::string attributes = key + "/" + make_hash_options(text);
  const jov::tlex::serialization::BinaryRow row =
      jov::tlex::serialization::get_binary_data(db, id);
  if (!row.first.empty() && row.first == attributes) {
    return std::string(row.second.begin(), row.second.end());
  }
  const std::string json = analyse();
  jov::tlex::serialization::store_binary_data(db, id, attributes, json.data(), json.size());
  return json;
}

}  // namespace grep
}  // namespace tool
}  // namespace app
