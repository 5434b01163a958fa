// Variable substitution and the collection of `define` statements.
#include "compiler/frontend/define_parser.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "compiler/frontend/reporting.h"
#include "compiler/frontend/visitor.h"
#include "util/exception.h"
#include "util/regex.h"
#include "util/string_utils.h"

namespace jov {
namespace compiler {

namespace {

// Replaces variable references in a text by their values and fills the table those values come
// from. A source is parsed into a tree, and a visitor hands its variable statements to
// CollectVariables::enter, which runs resolve_variables over the value until a round finds no
// reference and then stores it. The caller's table is the shared state, so a define can use only
// names entered before it. Bad references and oversized values are reported as errors, while a
// second definition of a name throws.
constexpr int kMaxResolveRounds = 10;

// Built on the first call and then shared by resolve_variables and CollectVariables::enter, so the
// pattern is compiled once.
const Regex& variable_pattern() {
  static const Regex pattern = nvk_regex(nvk::NVK_VARIABLE);
  return pattern;
}

// The last position of a text of `size` bytes; 0 for an empty text, which has none.
std::uint64_t last_position(std::size_t size) { return size == 0 ? 0 : size - 1; }

// Blanks and the control bytes up to carriage return.
void trim_trailing(std::string& text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Compared as unsigned, a UTF-8 byte such as 0xA9 counts as 169 and stops the trim; as a
    // negative signed char it would pass for a control byte and be cut off.
    const auto c = static_cast<unsigned char>(text[end - 1]);
    if (c != ' ' && c >= 14) break;
    --end;
  }
  text.erase(end);
}

}  // namespace

ast::node::ResolveLocationResult resolve_variables(const std::string& text,
                                                   const VariableTable& variables,
                                                   std::size_t limit, int first_line,
                                                   const std::string& owner) {
  ast::node::ResolveLocationResult result;
  if (text.empty()) {
    result.complete = true;
    return result;
  }
  // The explicit int32_t picks the number alternative of the location. For "a ${xy} b" with xy =
  // "hey" the list becomes (0, 0), (1, "xy"), (4, 2). Adding the delta to an output position
  // behind the value gives the source position: the b at 6 came from 6 + 2 = 8.
  result.locations.emplace_back(0, std::int32_t{0});
  std::int64_t delta = 0;
  bool failed = false;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* copy = begin;
  // Lines are counted incrementally: references come in text order.
  const char* counted = begin;
  int line = first_line;

  RegexIterator matches(variable_pattern(), begin, end);
  while (matches.next()) {
    const SMatch& match = matches.match();
    const SubMatch& whole = match[0];
    ++result.count;
    line += static_cast<int>(std::count(counted, whole.first, '\n'));
    counted = whole.first;

    if (whole.str.compare(0, 2, "${") != 0) {
      const std::string& name = match[2].str;
      compiler_error("Variables are defined with curly brackets. $(" + name + ") -> ${" + name +
                         "}",
                     line, 0, "", 0);
      failed = true;
      // `copy` has not moved, so the next append carries this reference over as written.
      continue;
    }
    const std::string& name = match[1].str;
    const auto found = variables.find(name);
    if (found == variables.end()) {
      compiler_error("Variable ${" + name + "} has not been defined.", line, 0, "", 0);
      failed = true;
      continue;
    }
    const std::string& value = found->second.value;
    // Tested before anything is appended, so an oversized value is not built first. With a limit
    // of 10, 4 bytes written, 3 pending and a value of 4, the sum is 11 and the expansion stops.
    if (result.text.size() + static_cast<std::size_t>(whole.first - copy) + value.size() >
        limit) {
      compiler_error((owner.empty() ? std::string("The text") : "Variable ${" + owner + "}") +
                         " grows longer than " + std::to_string(limit) +
                         " bytes expanding ${" + name + "}",
                     line, 0, "", 0);
      failed = true;
      // Unlike the two cases above, this ends the scan: later references are neither counted nor
      // reported.
      break;
    }
    result.text.append(copy, whole.first);
    result.locations.emplace_back(last_position(result.text.size()), name);
    delta += static_cast<std::int64_t>(whole.str.size()) - static_cast<std::int64_t>(value.size());
    result.text += value;
    result.locations.emplace_back(last_position(result.text.size()),
                                  static_cast<std::int32_t>(delta));
    copy = whole.second;
  }
  if (result.count != 0) result.text.append(copy, end);
  result.complete = !failed;
  return result;
}

bool CollectVariables::enter(const ast::node::Variable& variable) const {
  const auto defined = variables_.find(variable.name);
  if (defined != variables_.end()) {
    std::ostringstream message;
    message << "Variable " << variable.name << " in " << file_ << " is already defined in "
            << defined->second.file << " as [" << defined->second.value << "]";
    throw Exception(message);
  }
  std::string value = variable.value;
  string::cleanup_crlf(value);
  const int line = variable.line > 0 ? static_cast<int>(variable.line) : 1;
  std::size_t defined_bytes = 0;
  // The table's present total is needed because the limit on one value does not bound many defines
  // together.
  for (const auto& [name, definition] : variables_) defined_bytes += definition.value.size();
  for (int round = 0; round < kMaxResolveRounds; ++round) {
    // The variable itself is not in the table yet, so a direct reference to its own name is
    // reported as undefined here. Values stored by this method hold no references, so a further
    // round serves those formed when a value joins the text around it.
    ast::node::ResolveLocationResult resolved =
        resolve_variables(value, variables_, kMaxDefineLength, line, variable.name);
    // No reference was found, so resolved.text is empty and `value` itself is the final text.
    if (resolved.count == 0) {
      trim_trailing(value);
      if (defined_bytes + value.size() > kMaxExpandedText) {
        compiler_error("Variable ${" + variable.name + "} makes the defines together longer than " +
                           std::to_string(kMaxExpandedText) + " bytes",
                       line, 0, "", 0);
        return true;
      }
      variables_.emplace(variable.name,
                         ast::node::VariableDefinition(variable.name, value, file_));
      return true;
    }
    // Reported already; a value cut at the failing reference must not stand in for it.
    if (!resolved.complete) return true;
    value = std::move(resolved.text);
    trim_trailing(value);
  }
  // Still referring after every round (a definition that refers to itself, directly or through
  // others): say so here, or its uses would only report it as undefined.
  std::string left;
  RegexIterator matches(variable_pattern(), value.data(), value.data() + value.size());
  if (matches.next()) left = matches.match()[0].str;
  compiler_error("Variable ${" + variable.name + "} could not be resolved after " +
                     std::to_string(kMaxResolveRounds) + " rounds" +
                     (left.empty() ? std::string() : ": " + left + " is left") + " in [" +
                     value + "]",
                 0, 0, "", 0);
  return true;
}

ParserResultType get_define_variables(Blackboard& blackboard, const std::string& text,
                                      VariableTable& variables, const std::string& file) {
  ParserResultType result;
  if (text.empty()) return result;
  result = parse_variable_data(blackboard, text, file);
  if (result.success) {
    // The visitor keeps references to `variables` and `file`; both belong to the caller and
    // outlive this block. A failed parse enters nothing.
    const ast::Visitor<CollectVariables> collect{CollectVariables(variables, file)};
    collect(result.root);
  }
  return result;
}

ParserResultType parse_define_data(Blackboard& blackboard, const std::string& text,
                                   VariableTable& variables, std::string file) {
  // `file` is a named parameter, so it lives until the collection is done, as CollectVariables
  // requires.
  return get_define_variables(blackboard, text, variables, file);
}

std::ostream& operator<<(std::ostream& os,
                         const std::variant<std::int32_t, std::string>& location) {
  std::visit([&os](const auto& value) { os << value; }, location);
  return os;
}

namespace ast {
namespace node {

std::ostream& operator<<(std::ostream& os,
                         const std::map<std::string, VariableDefinition>& variables) {
  for (const auto& [name, definition] : variables) {
    os << name << ": (" << definition.value << ");";
  }
  return os;
}

}  // namespace node
}  // namespace ast
}  // namespace compiler
}  // namespace jov
