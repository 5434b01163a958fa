// Pipeline descriptions: splitting never fails, every component has options, names are prefixes
// of their component's text and split into folder and base name; an expansion without search
// folders gives a JSON array, or fails only with a JSON error object.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "runtime/language/core/pipeline.h"
#include "util/exception.h"

namespace {

namespace pipeline = jov::pipeline;
using norvik_fuzz::printable;

// Nothing is caught here, so an exception from the splitter or the name extraction ends the run as
// a failure.
void check_components(const std::string& text) {
  const std::vector<pipeline::Component> components = pipeline::parse_components(text);
  // Taken by value because the vector is const and the loop writes info.type.
  for (pipeline::Component component : components) {
    FUZZ_CHECK(!component.options.empty(), "empty options for " + printable(text));
    component.info.type = pipeline::ComponentSplitter::get_component_type(component.original);
    pipeline::ComponentSplitter::extract_name_version(component);
    const pipeline::ComponentInfo& info = component.info;
    FUZZ_CHECK(info.type <= 3, "type out of range for " + printable(component.original));
    FUZZ_CHECK(!info.extensions.empty(), "no extensions for " + printable(component.original));
    // An empty name passes, being a prefix of any text.
    FUZZ_CHECK(component.original.compare(0, info.name.size(), info.name) == 0,
               "name not a prefix of " + printable(component.original));
    // Folder "a" and base name "b" must belong to the name "a/b"; without a folder the base name
    // is not compared.
    FUZZ_CHECK(info.folder.empty() || info.name == info.folder + "/" + info.base_name,
               "folder and base name do not make the name of " + printable(component.original));
  }
}

// Only JSONThrowException is an accepted failure. Output that is not JSON makes parse throw a
// different type, which escapes and is reported.
void check_expansion(const std::string& text) {
  try {
    const nlohmann::json result =
        nlohmann::json::parse(pipeline::expand(text, {}, false, false, ""));
    FUZZ_CHECK(result.is_array(), "not an array for " + printable(text));
    // The component count is an upper bound: an expansion may leave entries out but not add any.
    FUZZ_CHECK(result.size() <= pipeline::parse_components(text).size(),
               "more entries than components for " + printable(text));
  } catch (const jov::JSONThrowException& e) {
    // The message itself must parse, since an error thrown inside this handler is not caught.
    const nlohmann::json error = nlohmann::json::parse(e.what());
    FUZZ_CHECK(error.is_object() && error.contains("exception_type"),
               std::string("not an error object: ") + e.what());
  }
}

}  // namespace

// Both checks get the same text, with NUL bytes kept and the empty text included.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check_components(text);
  check_expansion(text);
  return 0;
}
