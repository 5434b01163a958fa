// Pipeline expansion: a description into the JSON array of its resolved components, and the
// text form whose failures are JSON error objects.
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/language/core/pipeline.h"
#include "util/exception.h"
#include "util/logger.h"

namespace jov {
namespace pipeline {

namespace fs = std::filesystem;

// Walks a description's components in order and gives each one that has text an object in the
// result array. A component that names an existing path is settled first. One still typed as an
// application is then written out without a search, and the others go through the folder search of
// one shared ComponentSplitter. That splitter carries the language prefix, so an earlier component
// can change how later ones are looked up. A failed search is recorded as an object and the loop
// goes on, while an exception ends the expansion. The text form, expand, turns such exceptions
// into JSON.
const char CK_TYPE[] = "type";
const char CK_NAME[] = "name";
const char CK_ORIGINAL[] = "original";
const char CK_OPTIONS[] = "options";
const char CK_FILENAME[] = "filename";
const char CK_EXCEPTION_TYPE[] = "exception_type";
const char CK_EXCEPTION_MSG[] = "exception_msg";
const char CK_EXCEPTION_TYPE_NOT_FOUND[] = "not_found";
const char CK_EXCEPTION_TYPE_PIPELINE_ERROR[] = "pipeline_error";
const char CK_EXCEPTION_TYPE_STD[] = "std";

// Defined out of line so that, on the common ABIs, the class's vtable and type information are
// emitted in this one unit, which catching it across library borders can depend on.
pipeline_error::~pipeline_error() = default;

namespace {

// Compact, keys sorted, UTF-8 written as it is, invalid UTF-8 bytes left out.
std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::ignore);
}

// Marked noreturn because expand calls it at the end of its catch blocks, where no value is
// returned.
[[noreturn]] void throw_json_error(const std::string& name, const char* type,
                                   const std::string& message) {
  json error = json::object();
  error[CK_NAME] = name;
  error[CK_EXCEPTION_TYPE] = type;
  error[CK_EXCEPTION_MSG] = message;
  std::ostringstream text;
  text << compact(error);
  throw JSONThrowException(text);
}

}  // namespace

json expand2json(const std::string& description, const std::vector<fs::path>& paths,
                 bool file_access, bool allow_dev_version, const std::string& pipeline_language) {
  // Made an array at once, so a description with no components gives "[]" and not null.
  json result = json::array();
  ComponentSplitter splitter(paths, file_access, allow_dev_version, pipeline_language);
  for (Component& component : parse_components(description)) {
    if (component.original.empty()) continue;
    wlog::log(wlog::kRuntimeComponent, wlog::kDebug, [&](std::ostream& o) {
      o << PIPELINE << "COMPONENT:" << component.original;
    });
    ComponentInfo& info = component.info;
    info.type = ComponentSplitter::get_component_type(component.original);
    // The type must be set before this call, which picks the extensions by it and may then change
    // the type to language.
    ComponentSplitter::extract_name_version(component);

    json object = json::object();
    if (splitter.check_existing_paths(component, object)) {
      result.push_back(std::move(object));
      continue;
    }
    if (info.type == kApplication) {
      ComponentSplitter::fill_in_json_object(component, object);
    } else if (!splitter.check_component(component, object)) {
      // A component whose type is still unknown after the search is reported as a domain.
      const bool language = info.type == kLanguage;
      object[CK_ORIGINAL] = component.original;
      object[CK_OPTIONS] = component.options;
      object[CK_TYPE] = language ? "language" : "domain";
      object[CK_EXCEPTION_TYPE] = CK_EXCEPTION_TYPE_NOT_FOUND;
      object[CK_EXCEPTION_MSG] =
          language ? "Language component not found." : "Domain component not found.";
      result.push_back(std::move(object));
      continue;
    }
    // The pipeline's first entry, a language, is the prefix the domains after it are found by.
    if (result.empty() && info.type == kLanguage) splitter.pipeline_language = info.name;
    result.push_back(std::move(object));
  }
  return result;
}

json expand2json(const std::string& description, const std::vector<std::string>& paths,
                 bool file_access, bool allow_dev_version, const std::string& pipeline_language) {
  return expand2json(description, convert2paths(paths), file_access, allow_dev_version,
                     pipeline_language);
}

std::string expand(const std::string& description, const std::vector<std::string>& paths,
                   bool file_access, bool allow_dev_version, const std::string& pipeline_language) {
  wlog::set_environment_logger();
  wlog::log(wlog::kRuntimeComponent, wlog::kDebug, [&](std::ostream& o) {
    o << PIPELINE << "DESCRIPTION:" << description;
  });
  try {
    return compact(expand2json(description, paths, file_access, allow_dev_version,
                               pipeline_language));
  } catch (const pipeline_error& e) {
    throw_json_error(e.component.original, CK_EXCEPTION_TYPE_PIPELINE_ERROR, e.what());
  } catch (const std::exception& e) {
    throw_json_error("unknown", CK_EXCEPTION_TYPE_STD, e.what());
  }
}

bool test_expanded_pipeline(const json& expanded) {
  std::ostringstream scratch;
  auto write = [&](const json& element) {
    scratch << element.dump(-1, ' ', false, json::error_handler_t::strict);
  };
  // Iterating an object visits its values. A null value writes nothing, and a plain string or
  // number is written as a single element.
  if (expanded.is_array() || expanded.is_object()) {
    for (const json& element : expanded) write(element);
  } else if (!expanded.is_null()) {
    write(expanded);
  }
  return true;
}

}  // namespace pipeline
}  // namespace jov
