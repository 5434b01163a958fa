// Pipeline descriptions ("english,entity@latest(opts)"): their components, the search for the
// language or domain file behind each component on the data folders, and the expansion of a
// whole description into a JSON array with one object per component.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/export.h"

namespace jov {

extern const std::string EXT_DOM;          // ".dom"
extern const std::string EXT_LANGUAGE;     // ".language"
extern const std::string EXT_APPLICATION;  // ".app"

namespace pipeline {

using json = nlohmann::json;

// Component types; the value indexes both name lists below.
enum ComponentType : uint32_t {
  kNoType = 0,
  kDomain = 1,
  kLanguage = 2,
  kApplication = 3,
};
constexpr uint32_t kUnknownExtension = 0xFFFFFFFF;

// "", "domain", "language", "app".
extern const std::vector<std::string> from_component_type_to_string_names;
// "", ".dom", ".language", ".app".
extern const std::vector<std::string> from_extension_string_to_component_type;

// What the search works out for a component.
struct ComponentInfo {
  std::string name;       // original less its version and its type's extension
  std::string base_name;  // name after its folder part; empty for applications
  std::string folder;     // name's folder part, "" when none
  std::string version;    // as written after "@"; the search sets "latest", then the chosen one
  std::vector<std::string> extensions;  // tried in this order
  uint32_t type = kNoType;
  std::string filename;  // the file found; empty until then
};

// One component of a description, as written.
struct Component {
  std::string original;  // without its parenthesised options
  std::string options;   // between the outer parentheses, as written; "{}" when none or empty
  ComponentInfo info;
};

// The components in the order written; only original and options are set. Never fails: every
// text parses (commas inside parentheses do not split, blanks are kept, a trailing empty
// component is dropped, unbalanced parentheses are read by depth).
std::vector<Component> parse_components(const std::string& description);

// The type's name; "" for a value outside 0 to 3.
std::string from_component_type_to_string(int type);
// The position of the extension in from_extension_string_to_component_type (exact and
// case-sensitive; "" gives 0), or kUnknownExtension.
uint32_t from_extension_to_component(const std::string& extension);

// "['a','b']" for a and b, "[]" for no items.
NORVIK_EXPORT std::string pipeline2str(const std::vector<std::string>& items);

// The log line prefixes (component 256, debug and trace levels).
extern const char PIPELINE[];    // "[PIPELINE] "
extern const char PIPELINE_1[];  // "[PIPELINE]   -- "
extern const char PIPELINE_2[];  // "[PIPELINE]     -- "
extern const char PIPELINE_3[];  // "[PIPELINE]       -- "

// The search folders for a list of folder texts: the existing ones, canonical and in order,
// then "<last entry ending in durpak>/norvik" when it exists and no entry ends in "/norvik".
std::vector<std::filesystem::path> convert2paths(const std::vector<std::string>& entries);

// Calls fn with "<folder>/<name>" of every regular file (links followed) of the folder whose
// extension is ".dom" or ".language", in name order, until fn returns false. False when fn
// stopped it, true otherwise. Throws std::filesystem::filesystem_error when the folder cannot
// be listed.
bool foreach_component(const std::string& folder,
                       const std::function<bool(const std::string&)>& fn);

// The settings of one expansion and its steps. Thread-compatible: one expansion, one thread.
class ComponentSplitter {
 public:
  ComponentSplitter(std::vector<std::filesystem::path> paths, bool file_access,
                    bool allow_dev_version, std::string pipeline_language);

  // The type the ending of the text names: ".dom" 1, ".language" 2, ".app" 3, else 0.
  static uint32_t get_component_type(const std::string& text);
  // Fills name, version, extensions, base_name and folder from original and type; a known
  // language name without "-" turns the component into a language.
  static void extract_name_version(Component& component);

  // True when the component's own text names a path that settles it; `out` is then filled.
  // Throws pipeline_error "Does not have permission for file access." when file access is off
  // and the text names an existing path, holds a ".." segment or starts with "/", and
  // "Unkown Extensions, ..." for a named file of no known type.
  bool check_existing_paths(Component& component, json& out);
  // Searches the folders in order, first for the exact file, then (no version written) for
  // the highest version; on success fills the component's info and `out` and returns true.
  bool check_component(Component& component, json& out);
  // Looks the component up in one folder; true, with filename (and maybe type and version)
  // set, when found.
  bool add_identifier(Component& component, const std::filesystem::path& folder);
  // "<folder>/[<language>-]<name>[@<version>]<extension>".
  std::string generate_filename_candidate(const Component& component,
                                          const std::filesystem::path& folder,
                                          const std::string& language,
                                          const std::string& extension) const;
  // The object of a found component or of an application.
  static void fill_in_json_object(const Component& component, json& out);

  std::vector<std::filesystem::path> paths;
  bool file_access;
  bool allow_dev_version;
  std::string pipeline_language;

 private:
  // The highest version of the component in one folder ("latest").
  bool add_latest_identifier(Component& component, const std::filesystem::path& folder);
  // With file access off, a found file counts only when it lies under a search folder.
  bool allowed(const std::string& file) const;
  // The canonical search folders, made on first use.
  const std::vector<std::filesystem::path>& search_roots() const;

  mutable std::vector<std::filesystem::path> roots_;
  mutable bool roots_made_ = false;
};

// JSON keys and values of the expansion.
extern const char CK_TYPE[];                           // "type"
extern const char CK_NAME[];                           // "name"
extern const char CK_ORIGINAL[];                       // "original"
extern const char CK_OPTIONS[];                        // "options"
extern const char CK_FILENAME[];                       // "filename"
extern const char CK_EXCEPTION_TYPE[];                 // "exception_type"
extern const char CK_EXCEPTION_MSG[];                  // "exception_msg"
extern const char CK_EXCEPTION_TYPE_NOT_FOUND[];       // "not_found"
extern const char CK_EXCEPTION_TYPE_PIPELINE_ERROR[];  // "pipeline_error"
extern const char CK_EXCEPTION_TYPE_STD[];             // "std"

// An error that ends a whole expansion, with the component at fault.
class pipeline_error : public std::runtime_error {
 public:
  pipeline_error(const std::string& message, const Component& component)
      : std::runtime_error(message), component(component) {}
  ~pipeline_error() override;

  Component component;
};

// The JSON array of a description searched on `paths`: one object per non-empty component,
// in order; a component not found gets a "not_found" object. The first entry, when it is a
// language found by the search, becomes the language prefix of the rest. Throws
// pipeline_error, and the file system's and the pattern library's exceptions.
json expand2json(const std::string& description, const std::vector<std::filesystem::path>& paths,
                 bool file_access, bool allow_dev_version, const std::string& pipeline_language);
// The same over folder texts made into search folders by convert2paths.
json expand2json(const std::string& description, const std::vector<std::string>& paths,
                 bool file_access, bool allow_dev_version, const std::string& pipeline_language);
// expand2json as compact JSON text (keys sorted, UTF-8 kept, invalid UTF-8 bytes left out).
// Every standard exception becomes a jov::JSONThrowException whose message is the object
// {"exception_msg", "exception_type" ("pipeline_error" or "std"), "name"} as compact text.
std::string expand(const std::string& description, const std::vector<std::string>& paths,
                   bool file_access, bool allow_dev_version, const std::string& pipeline_language);

// Writes every element of the value as strictly checked JSON text and discards it; true.
// Throws the JSON library's type error for a string with invalid UTF-8.
NORVIK_EXPORT bool test_expanded_pipeline(const json& expanded);

}  // namespace pipeline
}  // namespace jov
