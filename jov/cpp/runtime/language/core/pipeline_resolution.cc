// Pipeline component resolution: the search folders, a component named by a path of its own,
// and the search for the exact or the highest-versioned file in each folder.
#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/language/core/pipeline.h"
#include "util/file.h"
#include "util/logger.h"
#include "util/regex.h"
#include "util/string_utils.h"
#include "util/version.h"

namespace jov {
namespace pipeline {

namespace fs = std::filesystem;

// Decides which file a component stands for. check_existing_paths runs first and treats the text
// as a path of its own; check_component then goes through the search folders, using add_identifier
// for an exact name and add_latest_identifier for the highest version. The steps hand results on
// through the component's info: filename stays empty until a file is accepted, and type and
// version are updated along with it. With file access off, both search routes pass their hits
// through allowed, which compares real locations with the search folders.
const char PIPELINE[] = "[PIPELINE] ";
const char PIPELINE_1[] = "[PIPELINE]   -- ";
const char PIPELINE_2[] = "[PIPELINE]     -- ";
const char PIPELINE_3[] = "[PIPELINE]       -- ";

namespace {

const char kPermissionMessage[] = "Does not have permission for file access.";

template <typename Compose>
void log_at(unsigned short level, Compose&& compose) {
  wlog::log(wlog::kRuntimeComponent, level, std::forward<Compose>(compose));
}

// The error_code form makes a path that cannot be examined count as absent instead of throwing.
// Links are followed, so a dangling link is absent too.
bool present_at(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// A ".." segment or a leading "/": a name that could leave the search folders.
bool leaves_search_folders(const std::string& text) {
  if (jov::string::starts_with(text, "/")) return true;
  for (const std::string& segment : jov::string::split_vector(text, '/', false)) {
    // Whole segments are compared, so "a/../b" is caught while a name such as "a..b" passes.
    if (segment == "..") return true;
  }
  return false;
}

// Perl-syntax metacharacters of a text taken literally; "/" stands for any character, as the
// folder separator of the scanned file names.
std::string pattern_text(const std::string& text) {
  // For example, "a.b/c" becomes "a\.b.c". Without the escapes, a name holding "+" or "(" would
  // change the pattern or fail to compile.
  std::string out;
  for (char c : text) {
    if (c == '/') {
      out += '.';
      continue;
    }
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Compares whole path elements, not characters: "/data/ab/x" is not under "/data/a", although the
// text begins the same way. The last test needs at least one element beyond the folder, so a
// folder does not lie under itself.
bool lies_under(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *d) return false;
  }
  return f != file.end();
}

}  // namespace

std::vector<fs::path> convert2paths(const std::vector<std::string>& entries) {
  std::vector<fs::path> paths;
  fs::path extra;
  bool has_norvik = false;
  for (const std::string& entry : entries) {
    if (!present_at(entry)) continue;
    // canonical throws for a path that does not exist, hence the check just before it.
    paths.push_back(fs::canonical(entry));
    // The endings are tested on the entry as written, not on its canonical form. With "/a/durpak"
    // alone, "/a/durpak/norvik" is added if it exists; with "/b/norvik" also listed and present,
    // it is not.
    if (jov::string::ends_with(entry, "durpak")) {
      extra = fs::path(entry) / "norvik";
    } else if (jov::string::ends_with(entry, "/norvik")) {
      has_norvik = true;
    }
  }
  if (!has_norvik && !extra.empty() && present_at(extra)) paths.push_back(extra);
  return paths;
}

bool foreach_component(const std::string& folder,
                       const std::function<bool(const std::string&)>& fn) {
  // Listed in name order, so the tie rules pick the same file on every machine.
  std::vector<std::string> names;
  // Does not descend into subfolders; a component with a folder part is handled by the caller
  // passing that subfolder.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if ((extension == EXT_DOM || extension == EXT_LANGUAGE) && entry.is_regular_file()) {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!fn(folder + "/" + name)) return false;
  }
  return true;
}

ComponentSplitter::ComponentSplitter(std::vector<fs::path> paths, bool file_access,
                                     bool allow_dev_version, std::string pipeline_language)
    : paths(std::move(paths)),
      file_access(file_access),
      allow_dev_version(allow_dev_version),
      pipeline_language(std::move(pipeline_language)) {}

bool ComponentSplitter::check_existing_paths(Component& component, json& out) {
  const fs::path path(component.original);
  const bool present = present_at(path);
  if (!file_access) {
    // With access off this method either throws or returns false, so it never fills `out`.
    // Relative names are tested against the working directory.
    if (present || leaves_search_folders(component.original)) {
      throw pipeline_error(kPermissionMessage, component);
    }
    return false;
  }
  if (!present) return false;
  log_at(wlog::kTrace, [&](std::ostream& o) { o << PIPELINE << "EXISTS:" << path; });

  std::error_code error;
  if (fs::is_directory(path, error)) {
    // The callback does nothing because just the number of source files matters. A directory
    // without any is left to the folder search, so an unrelated directory of the same name does
    // not hide a component.
    const size_t sources = foreach_file(component.original, ".nvk", [](const std::string&) {},
                                        false);
    if (sources == 0) {
      log_at(wlog::kTrace,
             [&](std::ostream& o) { o << PIPELINE << "Could not find nvk files in :" << path; });
      return false;
    }
    // A directory of sources is a domain whatever type its name's ending gave.
    out[CK_TYPE] = "domain";
    out[CK_OPTIONS] = component.options;
    out[CK_FILENAME] = fs::canonical(path).string();
    return true;
  }
  // Something that is neither a directory nor a regular file, such as a socket, also falls through
  // to the folder search.
  if (!fs::is_regular_file(path, error)) return false;

  out[CK_ORIGINAL] = component.original;
  out[CK_OPTIONS] = component.options;
  switch (component.info.type) {
    case kDomain:
      out[CK_TYPE] = "domain";
      out[CK_FILENAME] = fs::canonical(path).string();
      break;
    case kLanguage:
      out[CK_TYPE] = "language";
      out[CK_FILENAME] = fs::canonical(path).string();
      break;
    case kApplication:
      out[CK_TYPE] = "app";
      // Reported inside the object with a true return, so the expansion goes on; an unknown type
      // in the default case throws and ends it.
      out[CK_EXCEPTION_TYPE] = "not_supported";
      out[CK_EXCEPTION_MSG] = "Applications can not be filename.";
      break;
    default:
      log_at(wlog::kTrace,
             [&](std::ostream& o) { o << PIPELINE << "COMPONENT:" << component.original; });
      throw pipeline_error("Unkown Extensions, use one of the following [ .language, .dom, .app ]",
                           component);
  }
  return true;
}

bool ComponentSplitter::check_component(Component& component, json& out) {
  for (int pass = 0; pass < 2; ++pass) {
    for (const fs::path& folder : paths) {
      log_at(wlog::kTrace, [&](std::ostream& o) { o << PIPELINE_1 << "PATH:" << folder; });
      if (add_identifier(component, folder)) {
        fill_in_json_object(component, out);
        return true;
      }
    }
    // Written without a version: the exact file is looked for everywhere before any version.
    if (!component.info.version.empty()) return false;
    component.info.version = "latest";
  }
  return false;
}

bool ComponentSplitter::add_identifier(Component& component, const fs::path& folder) {
  ComponentInfo& info = component.info;
  if (info.version == "latest") return add_latest_identifier(component, folder);
  for (const std::string& extension : info.extensions) {
    // Tries the prefixed name before the plain one, within each extension. For an untyped "entity"
    // with the language "english" the order is english-entity.language, entity.language,
    // english-entity.dom, entity.dom.
    for (int with_language = pipeline_language.empty() ? 0 : 1; with_language >= 0;
         --with_language) {
      const std::string candidate = generate_filename_candidate(
          component, folder, with_language ? pipeline_language : std::string(), extension);
      const bool present = present_at(candidate) && allowed(candidate);
      log_at(wlog::kTrace, [&](std::ostream& o) {
        o << PIPELINE_2 << "check:" << candidate << ":" << (present ? 1 : 0);
      });
      if (!present) continue;
      log_at(with_language ? wlog::kDebug : wlog::kTrace,
             [&](std::ostream& o) { o << PIPELINE_1 << "Found:" << candidate << ":" << 1; });
      info.filename = candidate;
      // The extension's position in its list is the type's value: ".dom" gives 1, ".language"
      // gives 2.
      if (info.type == kNoType) info.type = from_extension_to_component(extension);
      return true;
    }
  }
  return false;
}

bool ComponentSplitter::add_latest_identifier(Component& component, const fs::path& folder) {
  ComponentInfo& info = component.info;
  const fs::path scan = info.folder.empty() ? folder : folder / info.folder;
  std::error_code error;
  // A search folder may lack the component's subfolder. Leaving here keeps foreach_component from
  // throwing on a folder it cannot list.
  if (!fs::is_directory(scan, error)) return false;

  // Built from caller text, so compiled here rather than kept in the process-wide cache.
  std::vector<Regex> patterns;
  const std::string base = pattern_text(scan.string());
  for (const std::string& extension : info.extensions) {
    // The added "." matches the separator before the file name. For folder "/data", language
    // "english", base name "entity" and ".dom" the pattern is
    // ".data.(?:english-)?entity(?:@(.*))?\.dom", whose group 1 is the version.
    std::string pattern = base + ".";
    if (!pipeline_language.empty()) pattern += "(?:" + pattern_text(pipeline_language) + "-)?";
    pattern += pattern_text(info.base_name) + "(?:@(.*))?" + pattern_text(extension);
    log_at(wlog::kTrace, [&](std::ostream& o) { o << PIPELINE_2 << "Pattern:" << pattern; });
    patterns.emplace_back(pattern, false);
  }

  // Starts afresh for each folder: the first folder with an accepted file ends the search, even if
  // a later one holds a higher version. A version must exceed 0.0.0 to be chosen.
  version::Version best("0.0.0");
  foreach_component(scan.string(), [&](const std::string& file) {
    SMatch match;
    const Regex* matched = nullptr;
    for (const Regex& pattern : patterns) {
      if (pattern.regex_match(file, match)) {
        matched = &pattern;
        break;
      }
    }
    if (matched == nullptr || !allowed(file)) return true;
    log_at(wlog::kTrace, [&](std::ostream& o) { o << PIPELINE_3 << "  CANDIDATE:" << file; });
    const std::string found = match.size() > 1 && match[1].matched ? match[1].str : "";
    if (found.empty()) {
      // Leaves `best` alone, so a later file with a version above 0.0.0 still replaces this one.
      info.version.clear();
      info.filename = file;
    } else if (found == "dev") {
      // When allowed, "dev" wins over any numbered version and stops the scan. Otherwise the file
      // is passed over.
      if (allow_dev_version) {
        info.version = found;
        info.filename = file;
        return false;
      }
    } else {
      const version::Version candidate(found);
      // The strict comparison keeps the first file in name order when two versions are equal.
      if (!candidate.numbers().empty() && candidate > best) {
        best = candidate;
        info.version = found;
        info.filename = file;
      }
    }
    return true;
  });
  // Relies on filename being empty on entry, which holds because a search ends as soon as a file
  // is accepted.
  if (info.filename.empty()) return false;
  log_at(wlog::kDebug, [&](std::ostream& o) { o << PIPELINE_1 << "Found " << info.filename; });
  if (info.type == kNoType) {
    info.type = from_extension_to_component(fs::path(info.filename).extension().string());
  }
  return true;
}

std::string ComponentSplitter::generate_filename_candidate(const Component& component,
                                                           const fs::path& folder,
                                                           const std::string& language,
                                                           const std::string& extension) const {
  std::string candidate = folder.string() + "/";
  if (!language.empty()) candidate += language + "-";
  candidate += component.info.name;
  if (!component.info.version.empty()) candidate += "@" + component.info.version;
  return candidate + extension;
}

void ComponentSplitter::fill_in_json_object(const Component& component, json& out) {
  const ComponentInfo& info = component.info;
  out[CK_TYPE] = from_component_type_to_string(static_cast<int>(info.type));
  out[CK_OPTIONS] = component.options;
  out[CK_ORIGINAL] = component.original;
  if (info.type == kDomain || info.type == kLanguage) {
    // Links are resolved for the output. This form throws if the file has gone since it was found.
    out[CK_FILENAME] = fs::canonical(info.filename).string();
  } else {
    out[CK_NAME] = info.version.empty() ? info.name : info.name + "@" + info.version;
  }
}

bool ComponentSplitter::allowed(const std::string& file) const {
  if (file_access) return true;
  std::error_code error;
  // Resolving links first means that a link inside a search folder pointing elsewhere is judged by
  // its target. A path that cannot be resolved is refused.
  const fs::path real = fs::canonical(file, error);
  if (error) return false;
  for (const fs::path& root : search_roots()) {
    if (lies_under(real, root)) return true;
  }
  return false;
}

const std::vector<fs::path>& ComponentSplitter::search_roots() const {
  // A flag of its own, not a test for an empty list, so folders that all fail to resolve are not
  // tried again. Changes to `paths` after the first call have no effect here.
  if (!roots_made_) {
    for (const fs::path& folder : paths) {
      std::error_code error;
      const fs::path root = fs::canonical(folder, error);
      if (!error) roots_.push_back(root);
    }
    roots_made_ = true;
  }
  return roots_;
}

}  // namespace pipeline
}  // namespace jov
