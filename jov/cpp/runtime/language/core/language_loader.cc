// Loading a language description into LanguageModuleData.
#include "runtime/language/core/language_loader.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core-tlex/tlex.h"
#include "runtime/language/core/hmm_resource.h"
#include "runtime/language/core/language_files.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/core/lookup_chain_descriptors.h"
#include "runtime/language/core/tokenizer_cache.h"
#include "util/exception.h"
#include "util/file.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace core {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr char kPrefix[] = "[Language] ";

template <typename Compose>
void log(unsigned short level, Compose&& compose) {
  jov::wlog::log(jov::wlog::kRuntimeComponent, level, compose);
}

// Declared as not returning, so callers can read the checked value straight after the call without
// an else branch.
[[noreturn]] void bad_mapper(const fs::path& config_path, const char* format) {
  std::ostringstream message;
  message << "Invalid config file format in the tokenizer_mapper :\n - file:" << config_path
          << "\n - Format : \"tokenizer_mapper\" : " << format;
  throw jov::Exception(message);
}

// A non-negative integer that fits a rule status.
bool is_status(const json& value) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // Parsed non-negative integers are stored as unsigned, and they are compared as such, so a huge
  // value cannot wrap to a negative one. 2147483647 is accepted and 2147483648 refused; a number
  // written as 3.0 is a float and fails the next test.
  if (value.is_number_unsigned()) return value.get<uint64_t>() <= static_cast<uint64_t>(kMax);
  if (!value.is_number_integer()) return false;
  const int64_t status = value.get<int64_t>();
  return status >= 0 && status <= kMax;
}

void load_postagger(const LanguageEngineInterface& engine, LanguageModuleData& data,
                    const fs::path& file) {
  // An empty path means that the section is absent or its file was not found; the language then
  // goes without a postagger and nothing is logged here.
  if (file.empty() || !fs::exists(file)) return;
  log(jov::wlog::kTrace, [&](std::ostream& out) {
    out << kPrefix << "Postagger file: " << file.string();
  });
  try {
    data.postagger = jov::tlex::TLex::read(file.string());
    // The read may give a null pointer, so the engine's check runs only on a transducer that is
    // really there.
    if (data.postagger) engine.check_postagger(*data.postagger, file.string());
  } catch (const std::runtime_error&) {
    // The error is logged and not passed on, so an unreadable postagger does not stop the language
    // from loading. Exceptions of types outside std::runtime_error still leave this function.
    log(jov::wlog::kError, [&](std::ostream& out) {
      out << kPrefix << "Cannot load/find pos disambiguator file " << file.string();
    });
  }
}

// Errors of a description's own contents whose texts name no file: the description is named
// after them. A chain entry without "file" asks the engine for the empty path, whose error
// names no file either. Errors that name a file of their own pass unchanged.
template <typename Make>
auto naming_description(const fs::path& config_path, Make&& make) {
  // Compared with the whole error text, so the empty brackets match only an empty path. The
  // wording has to stay equal to what the engine throws, or the description is no longer named.
  static const std::string kNoFile = "morph file not found :(get_tlex)[]";
  // These are matched as beginnings of the error text, so details after them do not matter; a
  // change of wording where they are thrown must be repeated here.
  static const char* const kDescriptionFaults[] = {
      "Deprecated Config use new format.", "invalid config file format",
      "Missing 'guesser' morph file in the language config file"};
  try {
    return make();
  } catch (const json::type_error& e) {
    // The library's "[json.exception.type_error.N] " prefix is put back by create().
    std::string text = e.what();
    // A text such as "[json.exception.type_error.302] type must be string" is cut after "] ",
    // leaving "type must be string". Without the cut the prefix would appear twice in the new
    // error.
    const std::size_t prefix_end = text.find("] ");
    if (text.rfind("[json.exception.", 0) == 0 && prefix_end != std::string::npos) {
      text.erase(0, prefix_end + 2);
    }
    std::ostringstream message;
    message << text << " in " << config_path;
    // The new error keeps the type and the id of the old one, so handlers for the library's type
    // error still work.
    throw json::type_error::create(e.id, message.str(), static_cast<const json*>(nullptr));
  } catch (const jov::Exception& e) {
    const std::string text = e.what();
    std::ostringstream message;
    if (text == kNoFile) {
      message << kNoFile << " in " << config_path << ": a chain entry has no \"file\"";
      throw jov::Exception(message);
    }
    for (const char* fault : kDescriptionFaults) {
      if (text.rfind(fault, 0) == 0) {
        message << text << " in " << config_path;
        throw jov::Exception(message);
      }
    }
    // A bare throw passes on the original exception object, with its full type and text.
    throw;
  }
}

}  // namespace

LanguageEngineInterface::~LanguageEngineInterface() = default;

void LanguageEngineInterface::check_postagger(const jov::tlex::TLex& /*postagger*/,
                                              const std::string& /*file*/) const {}

void add_tokenizer_mapper(TokenMap& map, const json& config, const fs::path& config_path) {
  static const char kShapeFormat[] = "[ [int,string,...,string],[int,string,...,string] ]";
  static const char kTextFormat[] = "[ [int,string,...,string],[int,string...,string] ]";
  if (!config.is_object()) return;
  auto found = config.find("tokenizer_mapper");
  if (found == config.end()) return;
  if (!found->is_array()) bad_mapper(config_path, kShapeFormat);
  for (const json& row : *found) {
    // The order of the tests matters: the elements are read only once the row is known to be an
    // array of at least two. A row with a status and no text is refused.
    if (!row.is_array() || row.size() < 2 || !is_status(row[0]) || !row[1].is_string()) {
      bad_mapper(config_path, kShapeFormat);
    }
    // The narrowing cannot lose anything, since is_status has bounded the value to 0 through the
    // int32_t maximum.
    const int32_t status = static_cast<int32_t>(row[0].get<int64_t>());
    for (std::size_t i = 1; i < row.size(); ++i) {
      // The first text was covered by the shape test, so this can only fail from the second text
      // on. The rows added before a bad element stay in the map when this throws.
      if (!row[i].is_string()) bad_mapper(config_path, kTextFormat);
      const std::string& text = row[i].get_ref<const std::string&>();
      // A multimap puts an equal key after those already there, so the order of the description is
      // kept and duplicates remain. The row [5, "NUM", "DIGIT"] adds (5, "NUM") and then (5,
      // "DIGIT").
      map.emplace(status, text);
      log(jov::wlog::kTrace, [&](std::ostream& out) {
        out << "ADDING : " << status << " " << text;
      });
    }
  }
}

std::shared_ptr<LanguageModuleData> load_language_data(const LanguageEngineInterface& engine,
                                                       const fs::path& config_path,
                                                       const std::string& language,
                                                       SearchFolders folders) {
  const std::string key = config_path.string();
  log(jov::wlog::kDebug, [&](std::ostream& out) { out << kPrefix << "Load: " << key; });
  // Has to come before the load, which reads the whole file into memory.
  check_list_file(key);
  const std::string text = jov::file::load(key.c_str());
  // The description is shared so that the language data can keep it after this function returns,
  // while the steps below read the same object.
  auto config = std::make_shared<json>();
  // Parsing is asked to throw on errors and not to skip comments, so a comment in a description
  // makes it invalid.
  try {
    *config = json::parse(text, nullptr, true, false);
  } catch (const json::exception&) {
    std::ostringstream message;
    message << "Invalid json input file:" << config_path << "\n" << text;
    throw jov::Exception(message);
  }

  if (!config->is_object()) {
    std::ostringstream message;
    message << "Invalid json input file:" << config_path
            << "\n - a language description is a JSON object";
    throw jov::Exception(message);
  }

  // Everything from here on runs inside the wrapper, which adds the path to errors that lack it;
  // the two errors above already carry it. The data is handed out only at the end, so a failure
  // leaves the caller with no half-loaded language.
  return naming_description(config_path, [&] {
    auto data = std::make_shared<LanguageModuleData>(key);
    data->config = config;
    log(jov::wlog::kTrace, [&](std::ostream& out) { out << kPrefix << "Name: " << language; });
    const bool is_object = config->is_object();
    // The key is tested first because indexing a non-const JSON object inserts a missing key as
    // null, which would change the shared description.
    if (is_object && config->contains("detect_headers")) {
      const json& value = (*config)["detect_headers"];
      if (!value.is_boolean()) {
        std::ostringstream message;
        message << "Invalid type for the field 'detect_headers' for the language [" << language
                << "] in " << config_path << "\n" << text;
        throw jov::Exception(message);
      }
      data->detect_headers = value.get<bool>();
    }
    // A description without a chain is reported but still loaded.
    if (!is_object || !config->contains("morph_chain")) {
      log(jov::wlog::kWarning, [&](std::ostream& out) {
        out << "Missing morph_chain file in " << config_path << text;
      });
    }

    // The description's own folder goes first and so wins over the caller's folders. This must
    // happen before the resolver is built, as the resolver takes a copy of the list.
    folders.insert(folders.begin(), config_path.parent_path());
    const filename_generator resolve(folders, *config, language);
    const fs::path abbreviations = resolve(".abbrev", "abbreviations");
    log(jov::wlog::kTrace, [&](std::ostream& out) {
      out << kPrefix << "Abbreviation file: " << abbreviations.string();
    });
    const fs::path apostrophes = resolve(".apostrophe", "apostrophe");
    log(jov::wlog::kTrace, [&](std::ostream& out) {
      out << "- apostrophe file: " << apostrophes.string();
    });
    fs::path hmm;
    if (is_object && config->contains("hmm")) {
      // A named model goes through generate_filename, so "@latest" works for it. The other branch
      // runs only when the section is absent; it yields an empty path and, in strict mode, the
      // note on standard error.
      hmm = generate_filename((*config)["hmm"].get<std::string>(), folders);
    } else {
      hmm = resolve(".hmm", "hmm");
    }
    log(jov::wlog::kTrace,
        [&](std::ostream& out) { out << kPrefix << "HMM file: " << hmm.string(); });
    std::error_code missing;
    // With the error code a path that cannot be examined counts as missing, and the language goes
    // on without a model.
    if (!hmm.empty() && fs::exists(hmm, missing)) data->hmm = hmm::load(hmm.string());
    data->conditions = engine.make_conditions(*config);
    // Compiled here, so that no document waits for them: the compiled forms that check the
    // lists are the ones the analysis uses.
    std::shared_ptr<jov::Regex> compiled[3];
    // Each list has a fixed slot: 0 for abbreviations, 1 for apostrophes, 2 for measures. The
    // slots are handed to adopt_regexes in that order, and a slot stays null when its list gives
    // an empty expression.
    data->abbreviations = build_abbreviation_expression(abbreviations.string(), &compiled[0]);
    data->apostrophes = build_abbreviation_expression(apostrophes.string(), &compiled[1]);
    const fs::path measures = resolve(".measure", "measure");
    log(jov::wlog::kTrace, [&](std::ostream& out) {
      out << kPrefix << "Measure file: " << measures.string();
    });
    data->measures = build_abbreviation_expression(measures.string(), &compiled[2]);
    data->adopt_regexes(std::move(compiled[0]), std::move(compiled[1]), std::move(compiled[2]));

    if (is_object && config->contains("tokenizer")) {
      const std::string rules_name = (*config)["tokenizer"].get<std::string>();
      const fs::path rules = generate_filename(rules_name, folders);
      // Unlike the pattern lists, which may be absent, a tokenizer that is named but not found
      // stops the load.
      if (rules.empty()) {
        std::ostringstream message;
        message << "Missing tokenizer file: [" << language << "] " << rules_name << " in "
                << config_path;
        throw jov::Exception(message);
      }
      log(jov::wlog::kTrace, [&](std::ostream& out) {
        out << kPrefix << "Tokenizer file: " << rules;
      });
      check_tokenizer_cache_file(rules, language, *data);
    }

    // The chains get the extended folder list too, with the description's own folder at its head.
    data->lookup_descriptors =
        create_lookup_chain_descriptors(&engine, *config, "morph_chain", folders);
    data->not_found_descriptors =
        create_lookup_chain_descriptors(&engine, *config, "not_found", folders);
    data->named_lookup_descriptors = create_named_lookup_descriptors(&engine, *config, folders);
    load_postagger(engine, *data, resolve(".postagger", "postagger"));

    // The built-in rows must be in place first, so that the rows of the description follow those
    // of the same status.
    data->token_map = engine.init_token_map();
    add_tokenizer_mapper(data->token_map, *config, config_path);
    data->name = key;
    data->last_write_time_stamp = modification_seconds(config_path);
    return data;
  });
}

}  // namespace core
}  // namespace norvik
}  // namespace jov
