// Capture names and the function-attribute checks.
#include "compiler/passes/capture_groups.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/reporting.h"
#include "compiler/frontend/visitor.h"
#include "format/compiler_definitions.h"
#include "util/regex.h"
#include "util/string_utils.h"

namespace jov {
namespace compiler {

using ast::node::Rule;
using ast::node::RuleCapture;

namespace {

// Names unnamed captures and checks the attributes of built-in function captures. Both passes are
// visitors whose state sits behind a reference: entering a rule stores its generated name or its
// line there, and entering a capture reads it back, so the rule has to come first. The checks
// branch on the capture's URI and report findings as diagnostics at the rule's line. A false
// result ends the walk into a capture.
void report_error(const std::string& message, int line) {
  compiler_error(message, line, 0, std::string(), 0);
}

// The parts of a quoted value between its quotes, split at every ":" with empty parts kept;
// nothing for a value too short to hold two quotes.
std::optional<std::vector<std::string>> quoted_parts(const std::string& value) {
  // Without this guard size() - 2 would wrap, and on an empty value substr(1) would throw. The
  // first and last characters are dropped whatever they are.
  if (value.size() < 2) return std::nullopt;
  std::vector<std::string> parts;
  string::split_vector(parts, value.substr(1, value.size() - 2), ":", false);
  return parts;
}

bool has_parts(const std::string& value, std::size_t count) {
  const auto parts = quoted_parts(value);
  return parts && parts->size() == count;
}

// A decimal integer after optional white space and sign, trailing text ignored; nothing when
// there is no digit or the value does not fit 32 bits.
std::optional<std::int32_t> read_int(const std::string& text) {
  const char* const begin = text.c_str();
  char* end = nullptr;
  // strtoll sets errno only on failure, so an ERANGE left from an earlier call would otherwise
  // reject a good number.
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  // end equals begin when no digit was read. "-2" gives -2 and "3x" gives 3, while "2147483648" is
  // one above INT32_MAX and gives nothing.
  if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// The anaphora checks; false when a format error stops the capture's walk.
bool check_anaphora(const RuleCapture& capture, int line) {
  static const std::string kScopeExample = "Anaphora attribute scope is not valid. ex: scope=\"-2:0\"";
  bool concept_seen = false;
  for (const auto& [key, value] : capture.annotation.attributes()) {
    if (key == "concept") {
      concept_seen = true;
    } else if (key == "scope") {
      // The shortest valid scope, "0:0" with its quotes, has five characters. The test also
      // ensures that quoted_parts returns a value, which is dereferenced below unchecked.
      if (value.size() < 5) {
        report_error("Anaphora attribute scope is not valid. scope=\"-2:0\"", line);
        return false;
      }
      const auto parts = quoted_parts(value);
      if (parts->size() != 2) {
        report_error(kScopeExample, line);
        return false;
      }
      const auto begin = read_int((*parts)[0]);
      const auto end = read_int((*parts)[1]);
      if (!begin || !end) {
        report_error(kScopeExample, line);
        return false;
      }
      // Reversed bounds such as "2:-1" are reported, but the loop goes on and the walk is not
      // stopped; equal bounds pass.
      if (*end < *begin) {
        report_error("Anaphora beginning scope is bigger then the end scope. ( begin=" +
                         std::to_string(*begin) + " > end=" + std::to_string(*end) + " )",
                     line);
      }
    } else if (key == "inherit") {
    } else if (key == "relevancy") {
      // Only the number of parts is tested: "gender:male:0.7" gives three, and the last is not
      // read as a number.
      if (!has_parts(value, 3)) {
        report_error("Anaphora attribute relevancy is not valid. Format: 'key:value:relevancy', "
                     "Ex: relevancy=\"gender:male:0.7\"",
                     line);
        return false;
      }
    } else if (key == "required") {
      if (!has_parts(value, 2)) {
        report_error("Anaphora attribute required is not valid. Format: 'key:value', Ex: "
                     "relevancy=\"country:USA\"",
                     line);
        return false;
      }
    } else {
      compiler_warning("Unknown anaphora attribute '" + key + "'", line, 0, 0);
    }
  }
  // Judged after the loop because attributes come in any order. A format error returns earlier, so
  // this finding is then not reported.
  if (!concept_seen) {
    report_error("Anaphora requires a concept attribute. ( concept=\"uri2look4\" )", line);
  }
  return true;
}

// Checks the patterns of `pattern_keys` and reports each of `required` that is missing, in
// order.
void check_function(const RuleCapture& capture, int line,
                    std::initializer_list<const char*> required,
                    std::initializer_list<const char*> pattern_keys) {
  // Runs parallel to `required`: seen[i] belongs to its i-th name.
  std::vector<bool> seen(required.size(), false);
  for (const auto& [key, value] : capture.annotation.attributes()) {
    bool pattern = false;
    for (const char* name : pattern_keys) pattern = pattern || key == name;
    // Other keys are skipped without a diagnostic. A required name must therefore also be in
    // `pattern_keys`, or it would be reported missing even when present.
    if (!pattern) continue;
    detail::check_pattern(line, value);
    std::size_t i = 0;
    for (const char* name : required) {
      // A key counts as present even if its pattern was just reported as invalid.
      if (key == name) seen[i] = true;
      ++i;
    }
  }
  std::size_t i = 0;
  for (const char* name : required) {
    if (!seen[i++]) {
      report_error(std::string("Missing '") + name + "' attribute on the '" +
                       capture.annotation.uri() + "' function.",
                   line);
    }
  }
}

}  // namespace

bool RenameCaptureGroups::enter(const Rule& rule) const {
  const std::string text = get_current_parser_filename() + ":" + std::to_string(rule.line);
  // `name` is a reference, so this const method writes into the caller's string. Rules with the
  // same file and line get the same name.
  name = "$" + std::to_string(std::hash<std::string>{}(text));
  return true;
}

bool RenameCaptureGroups::enter(RuleCapture& capture) const {
  if (capture.annotation.uri().empty()) capture.annotation.uri() = name;
  return true;
}

void rename_capture_groups(Rule& rule) {
  std::string name;
  const RenameCaptureGroups pass{name};
  ast::Visitor<RenameCaptureGroups>{pass}(rule);
  // Runs after the walk because entering the rule is what fills `name`. Naming is idempotent: a
  // capture that already has a URI is left alone.
  pass.enter(rule.capture);
}

namespace detail {

void check_pattern(int line, const std::string& pattern) {
  try {
    // Called only for the exception it throws on a bad pattern; the result is dropped.
    nvk_regex(pattern);
  } catch (const std::exception& e) {
    report_error("The rule on the given line has a invalid regex expression in the attribute "
                 "expression '" +
                     pattern + "':" + e.what(),
                 line);
  }
}

bool CheckCaptureGroups::enter(const Rule& rule) const {
  // Must precede the capture check, which reports at this line.
  line = rule.line;
  return enter(rule.capture);
}

bool CheckCaptureGroups::enter(const RuleCapture& capture) const {
  const std::string& uri = capture.annotation.uri();
  // Only the anaphora check can return false; findings on the other functions leave the walk
  // running.
  if (uri == norvik::FUNC_ANAPHORA) return check_anaphora(capture, line);
  if (uri == norvik::FUNC_FILTER) {
    check_function(capture, line, {"concept"}, {"concept", "attributes"});
  } else if (uri == norvik::FUNC_PUSH_ATT) {
    check_function(capture, line, {"from", "to"}, {"from", "to", "attributes"});
  } else if (string::starts_with(uri, "jov::")) {
    report_error("jov:: is deprecated use nvk:: instead " + uri + "' function.", line);
  }
  return true;
}

}  // namespace detail

void check_function_attributes(ast::node::Root& root) {
  int line = -1;
  ast::Visitor<detail::CheckCaptureGroups>{detail::CheckCaptureGroups{line}}(root);
}

}  // namespace compiler
}  // namespace jov
