// A stand-in for the engine in tests of language data and of the analysis steps above it: the
// data folders, the transducer cache, the built-in token map, analyser options and debug keys,
// and the English-like test language of tests/data with its lexicons built at run time.
#pragma once

#include <fst/vector-fst.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "core-tlex/network_ops.h"
#include "core-tlex/tlex.h"
#include "runtime/language/core/language_files.h"
#include "runtime/language/core/language_loader.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/core/lookup_proxy.h"
#include "util/exception.h"
#include "util/logger.h"
#include "util/options.h"

namespace jov {
namespace norvik {
namespace testing {

namespace fs = std::filesystem;

// The folder of the test language's files in the source tree (never written to).
// Not __FILE__: ccache with a base_dir makes it relative to the build folder.
inline fs::path language_test_data() {
  return fs::path(NORVIK_PROJECT_SOURCE_DIR) / "jov/cpp/runtime/language/core/tests/data";
}

using core::modification_seconds;

// A document's lookup cache for tests below the document model, entries open to inspection.
class MapCache : public core::ILookupCache {
 public:
  using Strings = std::vector<std::string>;
  const Strings* lookup(core::LookupId link, const std::string& text) const override {
    auto found = entries.find({link, text});
    return found == entries.end() ? nullptr : &found->second;
  }
  void add(core::LookupId link, const std::string& text, const Strings& results) override {
    entries.emplace(std::make_pair(link, text), results);
  }
  void clear() override { entries.clear(); }
  std::map<std::pair<core::LookupId, std::string>, Strings> entries;
};

// Builds the lexicon lines (one rule each, "walk:walk[+V]") and writes the network to `file`
// in the transducer file format the engine reads.
inline void write_lexicon(const fs::path& file, const std::vector<std::string>& lines) {
  jov::tlex::Builder builder;
  for (const std::string& line : lines) {
    builder.open_rule();
    EXPECT_EQ(jov::tlex::push_arcs_line(builder, line), jov::tlex::kLinePushed) << line;
    builder.close_rule();
  }
  builder.applyUnion(0);
  builder.build(true);
  ASSERT_TRUE(builder.simple_copy()->Write(file.string())) << file;
}

// Log lines of the analysis runtime at every level, from the moment capture_log() is first
// called (the registry keeps its records for the whole process).
struct LogLine {
  unsigned short level;
  std::string text;
};
inline std::vector<LogLine>& captured_log() {
  static std::vector<LogLine> lines;
  return lines;
}
inline void capture_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    jov::wlog::add_logger({jov::wlog::kRuntimeComponent, jov::wlog::kTrace,
                           [](unsigned short level, const char* text) {
                             captured_log().push_back({level, text});
                           }});
  });
  captured_log().clear();
}
// The captured lines of one level that contain `part`.
inline std::vector<std::string> logged(unsigned short level, const std::string& part) {
  std::vector<std::string> found;
  for (const LogLine& line : captured_log()) {
    if (line.level == level && line.text.find(part) != std::string::npos) {
      found.push_back(line.text);
    }
  }
  return found;
}

// The word lists of the test language.
inline const std::map<std::string, std::vector<std::string>>& english_lexicons() {
  static const std::map<std::string, std::vector<std::string>> lexicons = {
      {"english.morph",
       {"walk:walk[+V]", "walks:walk[+V-Pres]", "house:house[+Nn]", "the:the[+Det]",
        "London:London[+Prop]", "ran:run[+V-Past]"}},
      {"english_compounds.morph", {"foot:foot[+Nn]", "ball:ball[+Nn]", "game:game[+Nn]"}},
      {"english_guess.morph", {"walk:walk", "house:house"}},
      {"english_places.morph", {"Paris:Paris[+Nn]", "London:London[+Nn]"}},
  };
  return lexicons;
}

// A fresh folder `folder` holding a copy of the test language's files and its lexicons, so
// that cache files are written there and not in the source tree.
inline fs::path prepare_english(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const fs::directory_entry& entry : fs::directory_iterator(language_test_data())) {
    fs::copy_file(entry.path(), folder / entry.path().filename());
  }
  for (const auto& [name, lines] : english_lexicons()) write_lexicon(folder / name, lines);
  return folder;
}

// The engine as the language loader and the tests see it. Not thread-safe.
class TestLanguageEngine : public core::LanguageEngineInterface {
 public:
  explicit TestLanguageEngine(core::SearchFolders folders = {})
      : data_paths(std::move(folders)), analyzer_options(std::make_shared<jov::Options>()) {}

  // Transducer files cached by path, read again when the file is newer than the cached copy.
  std::shared_ptr<jov::tlex::TLex> get_tlex(const std::string& path) const override {
    const int64_t on_disk = modification_seconds(path);
    auto cached = tlex_cache.find(path);
    if (cached != tlex_cache.end() && cached->second->write_time_stamp >= on_disk) {
      return cached->second;
    }
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
      std::ostringstream message;
      message << "morph file not found :(get_tlex)[" << path << "]";
      throw jov::Exception(message);
    }
    // Read as the engine reads it: checked bytes, nothing on standard error.
    std::shared_ptr<jov::tlex::TLex> tlex = jov::tlex::TLex::read_labelled(path);
    if (!tlex) {
      std::ostringstream message;
      message << "Invalid/Corrupt morph file:(get_fst)[" << path << "]";
      throw jov::Exception(message);
    }
    tlex->write_time_stamp = on_disk;
    ++tlex_loads;
    tlex_cache[path] = tlex;
    return tlex;
  }

  core::TokenMap init_token_map() const override { return token_map; }

  std::vector<std::shared_ptr<LookupConditionInterface>> make_conditions(
      const nlohmann::json&) const override {
    return {};
  }

  // The module of a language: its description found on the data paths and loaded (no cache:
  // every call loads the file again).
  std::shared_ptr<LanguageModule> get_language_module(const std::string& language) const {
    const fs::path file = core::generate_filename(language + ".language", data_paths);
    if (file.empty()) {
      std::ostringstream message;
      message << "language config file missing for [" << language << "] :" << language;
      throw jov::Exception(message);
    }
    auto module = std::make_shared<LanguageModule>();
    module->language = language;
    module->resolved_language = language;
    module->data = core::load_language_data(*this, file, language, data_paths);
    return module;
  }

  // True when the debug key was given, as the analyser's "dbg" option would give it.
  bool debug(const std::string& key) const { return debug_keys.count(key) != 0; }

  core::SearchFolders data_paths;
  core::TokenMap token_map = {{100, "+Num"}, {500, "+Punct"}, {501, "+Punct-Sent"}};
  std::shared_ptr<jov::Options> analyzer_options;
  std::set<std::string> debug_keys;
  mutable std::map<std::string, std::shared_ptr<jov::tlex::TLex>> tlex_cache;
  mutable int tlex_loads = 0;
};

}  // namespace testing
}  // namespace norvik
}  // namespace jov
