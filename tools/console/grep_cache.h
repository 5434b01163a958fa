// The grep tool's analysis cache: the console pipeline's result per input, kept in a
// transducer-store database under a key made of the pipeline and its domain files.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core-tlex/transducer_store.h"
#include "tool.h"

namespace app {
namespace tool {
namespace grep {

// The key text of a run: the engine option map's "pipeline", then, for each domain step of the
// tool pipeline's expansion whose file exists, the file name and its modification time in
// seconds. Throws std::out_of_range when the map has no "pipeline", and the JSON library's type
// error for a step whose "type" or "filename" is no string.
std::string stream_options(const ITool& tool, const EngineOptions& engine_options);

// The 64-bit hash of the key text as an unsigned decimal number.
std::string make_hash_options(const std::string& text);

// The cache file: the environment variable NORVIK_GREP_CACHE when set, else ".grep.sqlite" in
// "$XDG_CACHE_HOME/norvik" (an absolute XDG_CACHE_HOME only), else in "$HOME/.cache/norvik".
// Throws std::runtime_error when none of them is set.
std::filesystem::path cache_file();

// Opens (or creates) the cache at `path` with its table, deleting the file first when `reindex`
// is set; the folder is created when missing. Throws std::runtime_error naming the path when
// the folder or the file cannot be made, FileFormatException when it cannot be opened.
jov::tlex::serialization::Database open_cache(const std::filesystem::path& path, bool reindex);

// The analysis JSON of one input: the stored one when its row was made under `key` from the
// same text, else what `analyse` returns, stored before it is returned. Rows are found by
// their exact id. Thread-safe on one shared connection; throws what `analyse` and the store
// throw (nothing is stored then).
std::string analysis_json(sqlite3* db, const std::string& key, const std::string& id,
                          const std::string& text, const std::function<std::string()>& analyse);

}  // namespace grep
}  // namespace tool
}  // namespace app
