// The parse entry points, the group operator check and the test context.
#include "compiler/frontend/parser.h"

#include <exception>
#include <utility>

#include <utf8.h>

#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "format/compiler_definitions.h"
#include "compiler/frontend/grammar_run.h"
#include "compiler/frontend/reporting.h"
#include "util/options.h"

namespace jov {
namespace compiler {

namespace {

void check_function_attributes(const Blackboard* blackboard, ast::node::Root& root) {
  if (blackboard != nullptr && blackboard->function_attribute_check != nullptr) {
    blackboard->function_attribute_check(root);
  }
}

pos_iterator_type start_of(const std::string& text) { return pos_iterator_type(text.data()); }

}  // namespace

std::pair<int, int> position_of_byte(const std::string& text, std::size_t offset) {
  int line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, static_cast<int>(offset - line_start) + 1};
}

std::pair<int, int> first_invalid_utf8(const std::string& text) {
  const auto bad = utf8::find_invalid(text.begin(), text.end());
  if (bad == text.end()) return {-1, 0};
  return position_of_byte(text, static_cast<std::size_t>(bad - text.begin()));
}

namespace {


// Runs `parse` over `text`, turning whatever it throws into a diagnostic of the current source:
// a check that throws must not take the other sources of the build down with it.
template <typename Parse>
void guarded(const std::string& text, Parse&& parse) {
  try {
    parse();
  } catch (const utf8::not_enough_room& e) {
    if (utf8::find_invalid(text.begin(), text.end()) == text.end()) {
      // Whole characters throughout: a literal or an escape the text ends inside.
      const std::pair<int, int> at = position_of_byte(text, text.empty() ? 0 : text.size() - 1);
      compiler_error("The source ends inside a literal (unterminated text or escape)", at.first,
                     at.second, "", 0);
    } else {
      // A sequence cut short at the end of the text; the build's own check tells the rest.
      compiler_error(std::string("Invalid utf8 nvk file, (parser) ") + e.what(), -1, 0, "", 0);
    }
  } catch (const ParseException&) {
    // The action that threw has reported why; make sure the parse counts as failed anyway.
    if (!results::has_errors()) compiler_error("Parsing stopped by a check", -1, 0, "", 0);
  } catch (const utf8::exception& e) {
    // Thrown where a diagnostic's excerpt meets bad bytes: point at the first one.
    const std::pair<int, int> at = first_invalid_utf8(text);
    compiler_error(std::string("Parsing stopped by an internal error: ") + e.what(), at.first,
                   at.second, "", 0);
  } catch (const std::exception& e) {
    compiler_error(std::string("Parsing stopped by an internal error: ") + e.what(), -1, 0, "",
                   0);
  } catch (...) {
    compiler_error("Parsing stopped by an unknown internal error", -1, 0, "", 0);
  }
}

void finish(ParserResultType& result) {
  result.success = !results::has_errors();
  result.diagnostics = results::copy_sinks();
}

// Success counts only the errors this parse added: the define pass keeps the diagnostics of
// every source.
void finish_since(ParserResultType& result, unsigned errors_before) {
  result.success = results::count_errors() == errors_before;
  result.diagnostics = results::copy_sinks();
}

std::shared_ptr<Options> strict_options() {
  auto options = std::make_shared<Options>();
  options->add(option_strict, "true");
  return options;
}

}  // namespace

ParserResultType parse_norvik_source(Blackboard& blackboard, const std::string& text,
                                     const std::string& /*file_name*/,
                                     std::shared_ptr<IOptions> options) {
  ParserResultType result;
  get_ctx().reset(start_of(text), &blackboard, std::move(options));
  guarded(text, [&] {
    const auto parser = make_domain_parser();
    run_grammar(*parser, text, result.root);
    check_function_attributes(&blackboard, result.root);
  });
  finish(result);
  return result;
}

ParserResultType parse_variable_data(Blackboard& blackboard, const std::string& text,
                                     const std::string& /*file_name*/) {
  ParserResultType result;
  get_ctx().reset(start_of(text), &blackboard, nullptr);
  const unsigned errors_before = results::count_errors();
  guarded(text, [&] {
    const auto parser = make_define_parser();
    run_grammar(*parser, text, result.root);
  });
  finish_since(result, errors_before);
  return result;
}

bool check_group_operators(const ast::node::RuleItems& items) {
  bool seen = false;
  ast::node::RuleOperator::Type first = ast::node::RuleOperator::sequence;
  for (const ast::node::RuleItem& item : items) {
    const auto* op = boost::get<ast::node::RuleOperator>(&item);
    if (op == nullptr || op->type == ast::node::RuleOperator::sequence) continue;
    if (!seen) {
      seen = true;
      first = op->type;
    } else if (op->type != first) {
      compiler_error("Cannot mix operators in a group '()'", -1, 0, std::string(), 0);
      return false;
    }
  }
  return true;
}

bool check_last_group_operator(const ast::node::RuleItems& items) {
  if (items.empty()) return true;
  const auto* last = boost::get<ast::node::RuleOperator>(&items.back());
  if (last == nullptr || last->type == ast::node::RuleOperator::sequence) return true;
  // The nearest operator before it stands for all of them; the walk back passes each item once
  // over the whole group.
  for (auto item = items.rbegin() + 1; item != items.rend(); ++item) {
    const auto* op = boost::get<ast::node::RuleOperator>(&*item);
    if (op == nullptr || op->type == ast::node::RuleOperator::sequence) continue;
    if (op->type == last->type) return true;
    compiler_error("Cannot mix operators in a group '()'", -1, 0, std::string(), 0);
    return false;
  }
  return true;
}

namespace unit_test {

std::tuple<bool, std::vector<std::string>, ast::node::Root> parse_data(
    const std::string& text, const std::string& file_name) {
  // Built before the context is touched, as the entry points do.
  const auto parser = make_domain_parser();
  Blackboard blackboard(strict_options());
  Blackboard* const previous = get_ctx().blackboard();
  struct Rebind {
    Blackboard* previous;
    ~Rebind() { get_ctx().set_blackboard(previous); }
  } rebind{previous};

  get_ctx().reset(start_of(text), &blackboard, nullptr);
  blackboard.set_source_filename(file_name);
  if (previous != nullptr) blackboard.function_attribute_check = previous->function_attribute_check;
  ast::node::Root root;
  const bool matched = run_grammar(*parser, text, root);
  check_function_attributes(&blackboard, root);
  const bool errors = results::has_errors();
  std::vector<std::string> lines;
  if (errors) lines = collect_formatted_errors(results::copy_sinks());
  return {matched && !errors, std::move(lines), std::move(root)};
}

std::tuple<bool, std::vector<std::string>, ast::node::Root> parse_data(const std::string& text) {
  return parse_data(text, std::string());
}

std::shared_ptr<Blackboard> set_context(const std::string& source, const std::string& name) {
  auto blackboard = std::make_shared<Blackboard>(strict_options());
  get_ctx().reset(start_of(source), blackboard.get(), nullptr);
  blackboard->set_source_filename(name);
  return blackboard;
}

}  // namespace unit_test
}  // namespace compiler
}  // namespace jov
