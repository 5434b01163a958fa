// Grammars of attributes, assignments, decorators, define statements and on-definitions, and
// the define-only parser.
#include "format/compiler_definitions.h"
#include "compiler/frontend/entry_checks.h"
#include "compiler/frontend/grammars.h"
#include "compiler/frontend/parser.h"
#include "compiler/frontend/parser_functions.h"

namespace jov {
namespace compiler {

using ast::node::AnnotationDefinition;
using ast::node::AssignCaptureGroup;
using ast::node::AttributeValue;
using ast::node::PairList;
using ast::node::Root;
using ast::node::StatementDecorator;
using ast::node::Variable;
namespace actions = ::jov::compiler::parser::action;
using grammar_support::act;
using grammar_support::protect;
using qi::char_;
using qi::lit;
using qi::raw;

namespace {

void assign_text(const source_range& range, std::string& value) { value = range_text(range); }

constexpr char kTripleQuote[] = "\"\"\"";

}  // namespace

FStringGrammar::FStringGrammar() : base_type(qr_fstring, "FStringGrammar") {
  not_quote = char_ - '"';
  qr_fstring =
      raw[char_('f') >> ((lit(kTripleQuote) >> +(char_ - kTripleQuote) >> lit(kTripleQuote)) |
                         (lit('"') >> +(entry.unicode_escape | entry.escape | not_quote) >>
                          lit('"')))][act([](const source_range& range, std::string& value) {
        value = range_text(range);
        return actions::check_formated_attributes_fn(range);
      })];
  // The name must be set before protect, which uses it as the message's key. protect in turn must
  // follow the rule's definition, because on_error wraps the parser the rule holds at that moment.
  qr_fstring.name("qr_fstring");
  protect(qr_fstring, "Invalid fstring value check.");
}

AttributesGrammar::AttributesGrammar() : base_type(start, "AttributesGrammar") {
  not_quote = char_ - '"';
  attribute_key = raw[char_("a-zA-Z_") >> *char_("a-zA-Z_0-9:")][act(
      [](const source_range& range, std::string& value) {
        value = range_text(range);
        return actions::check_attribute_key_names(range);
      })];
  // Only this form loses its delimiters: raw[] encloses just the body, so `"""a"b"""` yields
  // `a"b`. The other forms of attribute_value keep theirs, for example `/ab/` with both slashes.
  triple_quoted = lit(kTripleQuote) >> raw[+(char_ - kTripleQuote)][act(assign_text)] >>
                  lit(kTripleQuote);
  // A double-quoted value is kept exactly as written, quotes and escapes included.
  attribute_value =
      triple_quoted[act([](std::string& text, std::string& value) { value = text; })] |
      raw[lit('"') >> +((entry.unicode_escape | entry.escape | not_quote) - '"') >> lit('"')]
         [act(assign_text)] |
      raw[lit('/') >> +(char_ - '/') >> lit('/')][act(assign_text)] |
      fstring[act([](std::string& text, std::string& value) { value = text; })];
  // Once a key has matched, `>` makes '=' and a value mandatory: a missing one throws to the
  // nearest enclosing rule with a handler instead of backtracking.
  attribute_pair =
      attribute_key[act([](std::string& key, std::pair<std::string, std::string>& pair) {
        pair.first = key;
      })] > lit('=') >
      attribute_value[act([](std::string& text, std::pair<std::string, std::string>& pair) {
        pair.second = text;
      })];
  // Pairs are appended in source order and repeated keys are kept. At least one pair is needed,
  // and a trailing comma is left unread.
  start = attribute_pair[act([](std::pair<std::string, std::string>& pair, PairList& pairs) {
            pairs.push_back(std::move(pair));
          })] %
          lit(',');

  attribute_value.name("attribute_value");
  protect(attribute_value, "Invalid attribute value.");
}

AssignmentGrammar::AssignmentGrammar() : base_type(start, "AssignmentGrammar") {
  qr_addsign = lit('@');
  // A bare name is complete. After '@' the bracketed attributes become mandatory, and since they
  // need at least one pair, `name@()` is rejected.
  start = name[act([](std::string& uri, AssignCaptureGroup& group) { group.uri() = uri; })] >
          -(qr_addsign > lit('(') >
            attributes[act([](PairList& pairs, AssignCaptureGroup& group) {
              group.attributes() = std::move(pairs);
            })] >
            lit(')'));
  qr_addsign.name("qr_addsign");
  protect(qr_addsign, "Missing @");
}

AttributesAnyGrammar::AttributesAnyGrammar() : base_type(start, "AttributesAnyGrammar") {
  const auto set_key = [](const char* key) {
    return act([key](qi::unused_type, std::string& value) { value = key; });
  };
  const auto key_of = [](std::string& key, AnyAttribute& pair) { pair.first = key; };

  identifier_chars = +char_("a-zA-Z0-9_");
  scope_key = lit("scope")[set_key("scope")];
  attributes_key = lit("attributes")[set_key("attributes")];
  // Both spellings are stored under the single key `trigger`, without the final s, so code reading
  // the pairs must look for that text.
  triggers_key = (lit("triggers") | lit("map"))[set_key("trigger")];
  // Blanks are skipped next to the quotes but not between the characters: `" ab "` yields `ab`,
  // while `"a b"` fails because b stands where the closing quote is needed.
  quoted_identifier = lit('"') >> qi::lexeme[identifier_chars] >> lit('"');
  qr_pair_scope = scope_key[act(key_of)] > lit('=') >
                  quoted_identifier[act([](std::string& text, AnyAttribute& pair) {
                    // emplace picks the alternative of AttributeValue by index: 0 for the scope
                    // text, 1 for one assignment, 2 for a list of them, 3 for attribute pairs.
                    // Reordering the alternatives means changing these indexes too.
                    pair.second.emplace<0>(text);
                  })];
  qr_pair_attributes = attributes_key[act(key_of)] > lit('=') >
                       (lit("@(") >> attributes[act([](PairList& pairs, AnyAttribute& pair) {
                          pair.second.emplace<3>(std::move(pairs));
                        })] >>
                        lit(')'));
  // `triggers = a` stores one assignment (index 1) but `triggers = [a]` a vector of one (index 2),
  // so readers must handle both.
  qr_pair_triggers =
      triggers_key[act(key_of)] > lit('=') >
      (assignment[act([](AssignCaptureGroup& group, AnyAttribute& pair) {
         pair.second.emplace<1>(std::move(group));
       })] |
       (lit('[') >
        (assignment % ',')[act([](std::vector<AssignCaptureGroup>& groups, AnyAttribute& pair) {
          pair.second.emplace<2>(std::move(groups));
        })] >
        lit(']')));
  const auto push = [](AnyAttribute& pair, AnyAttributes& pairs) {
    pairs.push_back(std::move(pair));
  };
  // qi::copy is needed to keep the expression in a variable: Spirit expressions refer to their
  // temporary parts, which would be gone by the time start is built.
  const auto any_pair = qi::copy(qr_pair_attributes[act(push)] | qr_pair_scope[act(push)] |
                                 qr_pair_triggers[act(push)]);
  // For `scope = "a",` the loop reads the comma, finds no pair and steps back; the optional comma
  // then takes it, so one trailing comma is accepted.
  start = any_pair >> *(lit(',') >> any_pair) >> -lit(',');

  qr_pair_triggers.name("qr_pair_triggers");
  qr_pair_attributes.name("qr_pair_attributes");
  qr_pair_scope.name("qr_pair_scope");
  start.name("qr_on_annotation_attributes");
  protect(qr_pair_scope, "The scope attribute should have a valid string object.");
  protect(qr_pair_attributes,
          "The attributes should have the same format as the Annotation attributes: @( "
          "att=\"value\" )");
  protect(qr_pair_triggers,
          "The attributes should have the same format as the Annotation : "
          "::python::module::function@( att=\"value\" ) or a array [ ... ] of annotation "
          "functions");
  protect(start, "Invalid attribute key, supported name are [scope, attributes, triggers] ");
}

StatementDecoratorGrammar::StatementDecoratorGrammar()
    : base_type(statement_decorator, "StatementDecoratorGrammar") {
  namespace kw = statement_decorators::keywords;
  for (const char* keyword :
       {kw::stem, kw::test, kw::dependency, kw::expected, kw::not_expected, kw::language}) {
    add_keyword(keyword);
  }
  rest_of_line = +(char_ - qi::eol);
  // No skipper runs here, so blanks count: `@test :` fails, and on_decorator receives the text
  // with any blank that follows the colon. The closing eol is required, so a decorator that ends
  // the input without a line break fails.
  statement_decorator =
      lit('@') >
      (keywords[act([](std::string& keyword, StatementDecorator& decorator) {
         decorator.keyword = keyword;
       })] >>
       lit(':') >> rest_of_line[act([](std::string& text, StatementDecorator& decorator) {
         decorator.value = actions::on_decorator(text);
       })] >>
       qi::eol);
  statement_decorator.name("statement_decorator");
  protect(statement_decorator,
          "Could not parse rule decorator. Available decorators "
          "(@test:,@expected:,@dependency:@language)");
  qi::on_success(statement_decorator, grammar_support::AnnotationLocation());
}

void StatementDecoratorGrammar::add_keyword(const std::string& keyword) {
  if (keyword.empty() || keywords.find(keyword) != nullptr) return;
  keywords.add(keyword, keyword);
}

VariableGrammar::VariableGrammar(bool protected_rule) : base_type(variable, "VariableGrammar") {
  name = +char_("a-zA-Z0-9_");
  // The value runs to the first ';' and so cannot contain one; inner and trailing blanks stay.
  // `define: n = a b ;` gives the name `n` and the value `a b ` with its final blank.
  value = +(char_ - ';');
  // `define` without ':' simply fails to match, leaving other alternatives open; after the ':' a
  // missing part throws.
  variable =
      lit("define") >>
      (lit(':') > name[act([](std::string& text, Variable& v) { v.name = text; })] > lit('=') >
       value[act([](std::string& text, Variable& v) { v.value = text; })] > lit(';'));
  if (protected_rule) {
    variable.name("variable");
    protect(variable, "Could not parse Variable");
  } else {
    // With no handler of its own, the rule lets the expectation failure of a malformed statement
    // pass to the enclosing rule's handler, in DefineParser that of start.
    variable.name("variable_start_rule");
  }
  qi::on_success(variable, grammar_support::AnnotationOffset());
}

AnnotationDefinitionGrammar::AnnotationDefinitionGrammar()
    : base_type(gr_on_annotation, "AnnotationDefinitionGrammar") {
  // Comma and blank are name characters, so `on a, b : {` stores one unsplit text, `a, b ` with
  // the blank before the colon.
  name = +char_("a-zA-Z0-9_, ");
  gr_on_annotation =
      lit("on") > name[act([](std::string& text, AnnotationDefinition& d) { d.uri = text; })] >
      lit(':') > lit('{') >
      any[act([](AnyAttributes& pairs, AnnotationDefinition& d) {
        d.attributes = std::move(pairs);
      })] >
      lit('}') > lit(';');
  gr_on_annotation.name("gr_on_annotation");
  protect(gr_on_annotation, "Invalid on annotation section: syntax: on Annotation :{ ... }");
  qi::on_success(gr_on_annotation, grammar_support::AnnotationOffset());
}

DefineParser::DefineParser() : base_type(start, "define_norvikian"), variable(false) {
  // At each position a define is tried first; otherwise one character is dropped, and omit keeps
  // it out of the tree. The skipper runs before each step, so a define inside a comment is not
  // collected. Text made only of blanks and comments fails, as + needs one element. A malformed
  // define ends the whole parse through the handler below instead of being stepped over.
  start = +(variable[act([](Variable& v, Root& root) { root.statements.emplace_back(v); })] |
            qi::omit[char_]);
  start.name("norvikian");
  qi::on_error<qi::fail>(start, grammar_support::SyntaxErrorReport{&get_error_handler(),
                                                           &get_parser_diagnostics(), "norvikian"});
}

}  // namespace compiler
}  // namespace jov
