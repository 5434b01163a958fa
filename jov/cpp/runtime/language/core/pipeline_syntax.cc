// Pipeline description syntax: splitting a description into components, component types and
// the name and version of a component.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/language/core/language_map.h"
#include "runtime/language/core/pipeline.h"
#include "util/string_utils.h"

namespace jov {

// Reads descriptions in one pass that tracks parenthesis depth, splitting at commas of depth 0 and
// keeping the outer parentheses' content as options. A component's type then comes from its
// ending, and extract_name_version uses that type to derive the name, version, folder and the
// extensions to search. info.type must therefore be set before that call. Reading is not purely
// textual: a comma at depth 0 leads to file system checks, since a file name may contain commas.
const std::string EXT_DOM = ".dom";
const std::string EXT_LANGUAGE = ".language";
const std::string EXT_APPLICATION = ".app";

namespace pipeline {

// The order in both lists must follow ComponentType, as positions are converted to types and back.
const std::vector<std::string> from_component_type_to_string_names = {"", "domain", "language",
                                                                      "app"};
const std::vector<std::string> from_extension_string_to_component_type = {"", ".dom",
                                                                          ".language", ".app"};

namespace {

void append(std::vector<Component>& components, std::string name, std::string options) {
  // Makes "entity" and "entity()" give the same options.
  if (options.empty()) options = "{}";
  Component component;
  component.original = std::move(name);
  component.options = std::move(options);
  components.push_back(std::move(component));
}

void cut_suffix(std::string& text, const std::string& suffix) {
  // An untyped component passes an empty suffix and keeps its text whole.
  if (!suffix.empty() && jov::string::ends_with(text, suffix)) {
    text.erase(text.size() - suffix.size());
  }
}

// Where a component that names an existing file with a comma in its name ends: the first
// later comma (or the end) up to which the text from `start` is such a file; npos when none is.
size_t end_of_file_name(const std::string& description, size_t start, size_t comma) {
  for (size_t end = comma + 1; end <= description.size(); ++end) {
    // Candidates end just at commas or at the end of the text. In "a,b.dom,entity" with the comma
    // at 1, the first candidate is "a,b.dom", and 7 is returned if that file exists.
    if (end < description.size() && description[end] != ',') continue;
    const std::string candidate = description.substr(start, end - start);
    // A parenthesis starts the options, so no longer candidate could be a plain file name.
    if (candidate.find('(') != std::string::npos) return std::string::npos;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return end;
  }
  return std::string::npos;
}

}  // namespace

std::vector<Component> parse_components(const std::string& description) {
  std::vector<Component> components;
  int depth = 0;
  std::string name;
  std::string options;
  size_t component_start = 0;
  size_t options_start = 0;
  for (size_t i = 0; i < description.size(); ++i) {
    const char c = description[i];
    if (c == '(') {
      if (depth == 0) {
        name = description.substr(component_start, i - component_start);
        options_start = i + 1;
      }
      ++depth;
    } else if (c == ')') {
      // Depth 1 is the outermost closing parenthesis, so inner ones stay in the text: "a(b(c),d)"
      // gives the options "b(c),d".
      if (depth == 1) options = description.substr(options_start, i - options_start);
      // A stray ")" takes the depth to -1, and the text after it, commas included, is skipped
      // until a "(" brings it back to 0.
      --depth;
    } else if (depth != 0) {
      continue;
    } else if (c == ',') {
      // A file is taken whole, commas in its name and all.
      const size_t file_end = end_of_file_name(description, component_start, i);
      if (file_end != std::string::npos) {
        name = description.substr(component_start, file_end - component_start);
        // The append after the loop adds this last component. Otherwise `i` moves to the comma
        // that ends the file name, and the next component starts behind it.
        if (file_end == description.size()) break;
        i = file_end;
      }
      append(components, std::move(name), std::move(options));
      // A moved-from string has an unspecified value, so both are cleared before the next
      // component is collected.
      name.clear();
      options.clear();
      component_start = i + 1;
    } else {
      name += c;
    }
  }
  // Drops an empty last component, while empty ones before a comma are kept: "a,,b" gives three.
  if (!name.empty()) append(components, std::move(name), std::move(options));
  return components;
}

std::string from_component_type_to_string(int type) {
  // kUnknownExtension arrives here as -1 after the cast to int and gives "".
  if (type < 0 || type >= static_cast<int>(from_component_type_to_string_names.size())) return "";
  return from_component_type_to_string_names[type];
}

uint32_t from_extension_to_component(const std::string& extension) {
  for (size_t i = 0; i < from_extension_string_to_component_type.size(); ++i) {
    if (from_extension_string_to_component_type[i] == extension) return static_cast<uint32_t>(i);
  }
  return kUnknownExtension;
}

std::string pipeline2str(const std::vector<std::string>& items) {
  if (items.empty()) return "[]";
  std::string text = "['";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += "','";
    text += items[i];
  }
  return text + "']";
}

uint32_t ComponentSplitter::get_component_type(const std::string& text) {
  if (jov::string::ends_with(text, EXT_DOM)) return kDomain;
  if (jov::string::ends_with(text, EXT_LANGUAGE)) return kLanguage;
  if (jov::string::ends_with(text, EXT_APPLICATION)) return kApplication;
  return kNoType;
}

void ComponentSplitter::extract_name_version(Component& component) {
  ComponentInfo& info = component.info;
  std::string extension;
  switch (info.type) {
    case kDomain:
      info.extensions = {EXT_DOM};
      extension = EXT_DOM;
      break;
    case kLanguage:
      info.extensions = {EXT_LANGUAGE};
      extension = EXT_LANGUAGE;
      break;
    case kApplication:
      info.extensions = {EXT_APPLICATION};
      extension = EXT_APPLICATION;
      break;
    default:
      // This order makes an untyped name match a language file before a domain file in the exact
      // search of a folder.
      info.extensions = {EXT_LANGUAGE, EXT_DOM};
      break;
  }

  const std::vector<std::string> at_parts = jov::string::split_vector(component.original, '@', false);
  if (at_parts.size() < 2) {
    info.name = component.original;
    cut_suffix(info.name, extension);
  } else {
    info.name = at_parts[0];
    info.version = at_parts[1];
    cut_suffix(info.version, extension);
  }

  if (info.name.empty()) return;
  // Looking for the folder before the first dash leaves a slash after it in the base name.
  // "sub/en-x" gives the folder "sub" and the base name "en-x"; the slash position fits both
  // strings because this part is a prefix of the name.
  const std::string first_dash_part = info.name.substr(0, info.name.find('-'));
  if (info.type != kApplication) {
    const size_t slash = first_dash_part.rfind('/');
    if (slash == std::string::npos) {
      info.base_name = info.name;
    } else {
      info.base_name = info.name.substr(slash + 1);
      info.folder = info.name.substr(0, slash);
    }
    if (info.type == kLanguage) return;
  }

  const std::vector<std::string> pieces = jov::string::split_vector(first_dash_part, '/', false);
  const std::string& checked = pieces.size() >= 2 ? pieces[1] : first_dash_part;
  // The dash test keeps a name like "english-entity" from being taken for the language itself. A
  // match narrows the search to language files.
  if (info.name.find('-') == std::string::npos && jov::language::is_known_language(checked)) {
    info.type = kLanguage;
    info.extensions = {EXT_LANGUAGE};
  }
}

}  // namespace pipeline
}  // namespace jov
