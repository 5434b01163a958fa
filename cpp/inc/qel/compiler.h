// Console text of a compilation's return message: one line per diagnostic of a failed
// compilation, in the file:line:column form. Header code, so programs compile it in.
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

namespace qel {
namespace compiler {

namespace detail {

// The text of a diagnostic's "msg": the string itself, any other value in its JSON form, and
// nothing when it is absent.
inline std::string message_text(const nlohmann::json& diagnostic) {
  auto it = diagnostic.find("msg");
  if (it == diagnostic.end()) return std::string();
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// A member in its JSON form ("error" with its quotes, numbers as digits); nothing when absent.
inline std::string json_form(const nlohmann::json& diagnostic, const char* key) {
  auto it = diagnostic.find(key);
  return it == diagnostic.end() ? std::string() : it->dump();
}

}  // namespace detail

// Writes the diagnostics of a failed compilation to `out`, files in name order, each
// diagnostic as "<file>:<msg>" or, with a position, "<file>:<line>:<column>:"<type>" <msg>";
// with `markers` an "error_marker" diagnostic is a marker line indented under its file name
// instead. A successful compilation writes nothing. Returns 0 when "return" is true, -1
// otherwise (also for a null text). A diagnostic that lacks "type", "msg" or "column" is written
// with that part empty. Throws the JSON library's errors for text that is not JSON, a "return"
// that is not a boolean, a diagnostic that is not an object or a "type" that is not a string;
// lines written before stay written. Thread-safe: it only writes to `out`.
inline int display_return_message(const char* json, std::ostream& out, bool markers) {
  if (json == nullptr) return -1;
  nlohmann::json message = nlohmann::json::parse(json);
  // Not const: a missing "return" reads as null and fails as a value of the wrong type.
  if (message["return"].get<bool>()) return 0;
  auto sink = message.find("sink");
  // Only an object names files; anything else has nothing to show.
  if (sink == message.end() || !sink->is_object()) return -1;
  for (auto file = sink->begin(); file != sink->end(); ++file) {
    const std::string& name = file.key();
    const std::string indent(name.size(), ' ');
    for (nlohmann::json& diagnostic : *file) {
      if (!diagnostic.is_object()) diagnostic["type"];  // the JSON library's type error
      const auto type = diagnostic.find("type");
      const std::string type_text =
          type == diagnostic.end() ? std::string() : type->get<std::string>();
      if (markers && type_text == "error_marker") {
        out << indent << "          " << detail::message_text(diagnostic) << std::endl;
      } else if (!diagnostic.contains("line")) {
        out << name << ':' << detail::message_text(diagnostic) << std::endl;
      } else {
        out << name << ':' << detail::json_form(diagnostic, "line") << ':'
            << detail::json_form(diagnostic, "column") << ':' << detail::json_form(diagnostic, "type")
            << ' ' << detail::message_text(diagnostic) << std::endl;
      }
    }
  }
  return -1;
}

}  // namespace compiler
}  // namespace qel
