// Domain information files and the concept lists of domains.
#include "runtime/engine/domain/info_file.h"

#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

#include "core-tlex/tlex_exception.h"
#include "core-tlex/transducer_store.h"
#include "runtime/engine/domain/file_tables.h"
#include "runtime/engine/sdk_paths.h"
#include "runtime/language/core/pipeline.h"
#include "util/exception.h"
#include "util/file.h"
#include "util/logger.h"
#include "util/string_utils.h"

namespace qel {
namespace domain {
namespace info {

// The extern declarations in the header give these constants external linkage; without them, const
// would keep each one local to this file. They are built during static initialization, so a global
// in another source file must not read them from its own initializer.
const std::string DOM = "dom";
const std::string DOM_INFO = "dom_info";
const std::string CONCEPTS = "concepts";
const std::string CONCEPT = "concept";
const std::string LANGUAGE = "language";
const std::string RULES = "rules";
const std::string LEXICONS = "lexicons";
const std::string EXAMPLES = "examples";
const std::string DEPENDENCIES = "dependencies";
const std::string DOMAINS = "domains";
const std::string RUN_ORDER = "run_order";
const std::string IMPORTS = "imports";

}  // namespace info
}  // namespace domain
}  // namespace qel

namespace jov {
namespace norvik {
namespace core {

const std::string NVK_DOM_FILENAME = "dom_filename";
const std::string NVK_DOM_INFO_FILENAME = "dom_info_filename";

namespace fs = std::filesystem;
using nlohmann::json;
namespace info = qel::domain::info;

namespace {

const char kDomExtension[] = ".dom";
const char kDomInfoExtension[] = ".dom_info";
const char kFolderDomInfo[] = "domain.dom_info";
const char kFolderDom[] = "domain.dom";
const char kSentence[] = "Sentence";

// Callers rely on this not returning: the code after a call assumes that the check passed.
[[noreturn]] void fail(const std::string& message) {
  std::ostringstream out;
  out << message;
  throw Exception(out);
}

// Looks at the path itself without following a link, so a dangling link counts as existing, as
// does a directory. A true result therefore does not promise that the path can be read. Status
// errors do not throw.
bool exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Only the last extension changes: "a/x.y.dom" becomes "a/x.y.dom_info". A name without an
// extension gains one.
std::string with_extension(const std::string& path, const char* extension) {
  return fs::path(path).replace_extension(extension).string();
}

// Blanks and the bytes 0x00 to 0x0D; bytes from 0x80 up never count.
bool trimmed(char c) {
  // Where char is signed, byte 0xE9 is -23 and would pass the first comparison; the cast makes it
  // 233.
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x0D || byte == 0x20;
}

// Adds every name of a "concepts" value: a text split at ",", else each element (array),
// member value (object) or the value itself; each must be a JSON string.
void add_concept_names(const json& concepts, OutputFilter& filter) {
  if (concepts.is_string()) {
    std::set<std::string> names;
    string::split_set(names, concepts.get_ref<const std::string&>(), ',');
    for (const auto& name : names) filter.add(name);
    return;
  }
  // A null value names nothing and is accepted; without this test it would reach the string
  // conversion at the end and throw.
  if (concepts.is_null()) return;
  if (concepts.is_array() || concepts.is_object()) {
    // Iterating over an object yields its values, so {"k": "Person"} adds "Person" and not "k".
    for (const auto& value : concepts) filter.add(value.get<std::string>());
    return;
  }
  // Numbers and booleans end up here, and the conversion throws the library's type error.
  filter.add(concepts.get<std::string>());
}

// Adds the capture names of a ".dom" file; a file the store cannot read adds nothing.
void add_capture_names(const std::string& path, bool hide_internal, std::set<std::string>& out) {
  if (!exists(path)) fail("Could not find Domain file" + path);
  try {
    const auto db = tlex::serialization::open_file(path);
    if (!db) return;
    // Internal names are requested from the table because its own flag knows only the "$" prefix;
    // the wider test below also covers "_" and "::nvk::".
    for (const auto& [id, name] : load_capture_groups_pairs(db, true)) {
      if (hide_internal && is_internal_name(name)) continue;
      out.insert(name);
    }
  } catch (const tlex::serialization::FileFormatException&) {
  }
}

}  // namespace

bool is_internal_name(const std::string& name) {
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  return !name.empty() && (name[0] == '$' || name[0] == '_' || name.rfind("::nvk::", 0) == 0);
}

// Has three outcomes that callers must tell apart: an empty pointer for no file, a pointer to JSON
// null for a blank file, and a pointer to the parsed document.
std::shared_ptr<json> load_dom_info(const std::string& path) {
  const std::string info_path = with_extension(path, kDomInfoExtension);
  if (!exists(info_path)) {
    wlog::log(wlog::kRuntimeComponent, wlog::kWarning,
              [&](std::ostream& out) { out << "Domain info file NOT FOUND: " << info_path; });
    return nullptr;
  }
  auto document = std::make_shared<json>();
  const std::string text = file::load(info_path.c_str());
  // The text to parse is the half-open range [first, last). For a space, a newline, "{}", a
  // carriage return and a newline, the size is 6 and the range shrinks to [2, 4). Trimming also
  // removes bytes such as NUL, which the JSON parser does not accept as whitespace.
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && trimmed(text[first])) ++first;
  while (last > first && trimmed(text[last - 1])) --last;
  // The parser rejects empty input, so a blank file returns its JSON null before reaching it.
  if (first == last) return document;
  try {
    *document = json::parse(text.begin() + first, text.begin() + last, nullptr, true, false);
  } catch (const json::exception&) {
    fail("Invalid json config file :" + info_path);
  }
  return document;
}

void add_dom_info_from_file(const std::string& path, json& record) {
  // Creates "dom" when the record lacks it. The reference stays valid when "dom_info" is inserted
  // later, because a default nlohmann object is a std::map.
  json& dom = record[info::DOM];
  std::string text;
  try {
    text = file::load(path.c_str());
  } catch (const std::exception&) {
    // Every standard exception from the read gets this message, whatever its cause.
    fail("dom_info file not found." + path);
  }
  json document;
  try {
    // No trimming happens here, so an empty file is a parse error, unlike in load_dom_info.
    document = json::parse(text, nullptr, true, false);
  } catch (const json::exception& error) {
    fail("Invalid dom_info file." + path + ", invalid json:" + error.what() + "\n" + text);
  }
  // Stored only after a successful parse, so a bad file leaves any earlier "dom_info" value in
  // place.
  record[info::DOM_INFO] = std::move(document);
  dom[NVK_DOM_INFO_FILENAME] = path;
  // With no domain file named yet, its path is derived from the information file: "x/a.dom_info"
  // gives "x/a.dom". A name already present keeps its folder and stem, and only its extension is
  // set.
  if (!dom.contains(NVK_DOM_FILENAME)) {
    dom[NVK_DOM_FILENAME] = with_extension(path, kDomExtension);
    return;
  }
  const std::string replaced =
      with_extension(dom[NVK_DOM_FILENAME].get<std::string>(), kDomExtension);
  if (!replaced.empty()) dom[NVK_DOM_FILENAME] = replaced;
}

json get_domain_info(const std::string& name, const std::vector<fs::path>& folders) {
  // Both keys exist from the start, so callers can index them; "dom_info" stays null when no
  // information file is found.
  json record = {{info::DOM, nullptr}, {info::DOM_INFO, nullptr}};
  std::error_code error;
  // A folder is recognised before any lookup on the data folders, so it wins over a domain of the
  // same name there.
  if (fs::is_directory(name, error)) {
    const std::string info_path = (fs::path(name) / kFolderDomInfo).string();
    // Both paths are filled in whether or not the files exist; indexing the null "dom" turns it
    // into an object.
    record[info::DOM][NVK_DOM_INFO_FILENAME] = info_path;
    record[info::DOM][NVK_DOM_FILENAME] = (fs::path(name) / kFolderDom).string();
    if (exists(info_path)) add_dom_info_from_file(info_path, record);
    return record;
  }
  const json expansion = pipeline::expand2json(name, folders, true, false, "");
  // An empty name expands to nothing: it cannot be resolved either.
  if (!expansion.is_array() || expansion.empty() || expansion[0].contains("exception_msg")) {
    fail("Domain file not found. " + name);
  }
  // Only the first expansion is used. The emptiness test above must precede any access to element
  // 0.
  const std::string filename = expansion[0].at("filename").get<std::string>();
  record[info::DOM][NVK_DOM_FILENAME] = filename;
  // A result with another extension is returned with "dom_info" still null.
  if (fs::path(filename).extension() == kDomExtension) {
    const std::string info_path = with_extension(filename, kDomInfoExtension);
    if (fs::is_regular_file(info_path, error)) add_dom_info_from_file(info_path, record);
  }
  return record;
}

std::string get_domain_filename(const std::string& name, const std::vector<fs::path>& folders) {
  // An existing folder also matches, and is returned as the folder itself rather than its
  // "domain.dom".
  if (exists(name)) return name;
  return get_domain_info(name, folders)[info::DOM][NVK_DOM_FILENAME].get<std::string>();
}

std::shared_ptr<OutputFilter> get_dom_info_concepts(const std::shared_ptr<json>& record) {
  auto filter = std::make_shared<OutputFilter>();
  if (!record || !record->is_object() || !record->contains(info::DOM_INFO)) return filter;
  const json& document = (*record)[info::DOM_INFO];
  if (!document.is_object() || !document.contains(info::CONCEPTS)) return filter;
  // Added as soon as the key is present, so "concepts": null gives a filter holding only this
  // name.
  filter->add(kSentence);
  add_concept_names(document[info::CONCEPTS], *filter);
  return filter;
}

std::shared_ptr<OutputFilter> get_dom_info_concepts(const std::string& dom_path) {
  auto filter = std::make_shared<OutputFilter>();
  const auto document = load_dom_info(dom_path);
  // A blank file arrives as JSON null and fails the is_object test, giving an empty filter just
  // like a missing file.
  if (!document || !document->is_object() || !document->contains(info::CONCEPTS)) {
    return filter;
  }
  add_concept_names((*document)[info::CONCEPTS], *filter);
  return filter;
}

std::vector<std::string> get_domain_concepts(const std::string& dom_path, bool hide_internal) {
  if (!exists(dom_path)) fail("Cannot open domain file:" + dom_path);
  std::set<std::string> names;
  const auto from_info = get_dom_info_concepts(dom_path);
  // These names are merged without the internal-name test, so a "$x" listed in the information
  // file survives even when `hide_internal` is set.
  names.insert(from_info->begin(), from_info->end());
  add_capture_names(dom_path, hide_internal, names);
  return std::vector<std::string>(names.begin(), names.end());
}

std::shared_ptr<OutputFilter> get_output_filter(const std::string& dom_path) {
  const auto names = get_domain_concepts(dom_path, true);
  // Callers must test the pointer: no names gives null here, not an empty filter.
  if (names.empty()) return nullptr;
  auto filter = std::make_shared<OutputFilter>();
  for (const auto& name : names) filter->add(name);
  return filter;
}

std::vector<std::string> get_domain_list_concepts(const char* names, bool hide_internal) {
  std::vector<std::string> parts;
  // A null pointer is treated as an empty list, since building a std::string from null is
  // undefined.
  string::split_vector(parts, std::string(names != nullptr ? names : ""), ",", false);
  const std::vector<fs::path> folders{fs::path(get_default_durpak())};
  std::set<std::string> result;
  for (const auto& name : parts) {
    const std::string filename = get_domain_filename(name, folders);
    if (!exists(filename)) fail("Cannot open domain file:" + filename);
    const auto filter = get_dom_info_concepts(filename);
    // The two sources are alternatives here, whereas get_domain_concepts merges them. If the
    // information file lists "Person" and the domain captures "Date", only "Person" is returned.
    // `hide_internal` therefore affects only domains that fall back to capture names.
    if (filter->begin() != filter->end()) {
      result.insert(filter->begin(), filter->end());
    } else {
      add_capture_names(filename, hide_internal, result);
    }
  }
  return std::vector<std::string>(result.begin(), result.end());
}

std::vector<std::string> get_domain_list_concepts(const std::string& names, bool hide_internal) {
  // Passing through c_str() means that text after an embedded NUL is ignored.
  return get_domain_list_concepts(names.c_str(), hide_internal);
}

}  // namespace core
}  // namespace norvik
}  // namespace jov
