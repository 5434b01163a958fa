// The grammars of the norvikian rule language, as Qi grammars whose rules are built in their
// constructors. Only the grammar units (grammar_*.cc) include this header: it pulls in Spirit.
// Every grammar registers its messages in, and binds the error handler of, the thread that
// builds it; build and use a grammar on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/fusion/include/at_c.hpp>
#include <boost/spirit/include/qi_action.hpp>
#include <boost/spirit/include/qi_auxiliary.hpp>
#include <boost/spirit/include/qi_char.hpp>
#include <boost/spirit/include/qi_copy.hpp>
#include <boost/spirit/include/qi_directive.hpp>
#include <boost/spirit/include/qi_nonterminal.hpp>
#include <boost/spirit/include/qi_numeric.hpp>
#include <boost/spirit/include/qi_operator.hpp>
#include <boost/spirit/include/qi_parse.hpp>
#include <boost/spirit/include/qi_string.hpp>

#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/parser_functions.h"
#include "compiler/frontend/pos_iterator.h"
#include "compiler/frontend/syntax_tree.h"

namespace jov {
namespace compiler {

namespace qi = boost::spirit::qi;
using Iterator = pos_iterator_type;

// Removes blanks (including the bytes 0x85 and 0xA0), block comments and line comments.
struct Skipper : qi::grammar<Iterator> {
  Skipper();
  qi::rule<Iterator> skip;
};

// A rule that skips blanks and comments before each element.
template <typename T>
using SkipRule = qi::rule<Iterator, T(), Skipper>;
// A rule without a skipper; a skipping caller skips once before it.
template <typename T>
using LexemeRule = qi::rule<Iterator, T()>;
// Rules that yield nothing.
using Mark = qi::rule<Iterator>;

namespace grammar_support {

// A semantic action that calls f(attribute, value of the enclosing rule); when f answers a
// bool, that answer decides whether the element matched.
template <typename F>
struct Action {
  F f;
  template <typename Attribute, typename Context>
  void operator()(Attribute& attribute, Context& context, bool& pass) const {
    auto& value = boost::fusion::at_c<0>(context.attributes);
    if constexpr (std::is_void_v<decltype(f(attribute, value))>) {
      f(attribute, value);
    } else {
      pass = f(attribute, value);
    }
  }
};

template <typename F>
Action<F> act(F f) {
  return Action<F>{std::move(f)};
}

// The failure handler bound to a rule: the thread's syntax error report under the rule's name.
struct SyntaxErrorReport {
  const parser::ErrorHandlerImpl* handler;
  const Diagnostics* table;
  std::string rule_name;

  template <typename Args, typename Context>
  void operator()(Args& args, Context&, qi::error_handler_result& result) const {
    (*handler)(*table, rule_name, boost::fusion::at_c<0>(args), boost::fusion::at_c<1>(args),
               boost::fusion::at_c<2>(args), boost::fusion::at_c<3>(args));
    result = qi::fail;
  }
};

// Registers `message` under the rule's name in the thread's message table and installs the
// thread's error handler on the rule.
template <typename Rule>
void protect(Rule& rule, const char* message) {
  Diagnostics& table = get_parser_diagnostics();
  table.add(rule.name().c_str(), message);
  qi::on_error<qi::fail>(rule, SyntaxErrorReport{&get_error_handler(), &table, rule.name()});
}

// `body` with the nesting it takes part in counted (enter_nesting / leave_nesting): whether it
// matches or not, the level is left again; too deep a nesting throws.
template <typename Value, typename Body>
auto nested(const Body& body) {
  // Copied at once: the expression refers to the action, a temporary of this statement.
  const auto leave =
      qi::copy(qi::eps[act([](qi::unused_type, Value&) { return leave_nesting(); })]);
  // Without a skip of its own: the body's rules skip where they always did.
  return qi::copy(qi::no_skip[qi::raw[qi::eps]][act([](const source_range& range, Value&) {
                    return enter_nesting(range);
                  })] >>
                  ((body >> leave) | (leave >> !qi::eps)));
}

// Where a matched node begins (after the skip that the rule's skipper made).
ast::node::SourcePosition position_of(const Iterator& first);

// Success handler storing the start line in the node's `line`.
struct AnnotationOffset {
  template <typename Args, typename Context>
  void operator()(Args& args, Context& context) const {
    boost::fusion::at_c<0>(context.attributes).line =
        static_cast<ast::node::Line>(boost::fusion::at_c<0>(args).position());
  }
};

// Success handler storing the whole start position in the node's `location`.
struct AnnotationLocation {
  template <typename Args, typename Context>
  void operator()(Args& args, Context& context) const {
    boost::fusion::at_c<0>(context.attributes).location =
        position_of(boost::fusion::at_c<0>(args));
  }
};

}  // namespace grammar_support

// Reads a quoted token text or a lexicon entry: escapes, code-point escapes, character classes,
// sub-patterns with repetition marks and ordinary characters, into one pattern text.
class EntryGrammar : public qi::grammar<Iterator, std::string()> {
 public:
  // The start rule's check of (range, value); it may rewrite the value.
  using Check = bool (*)(const source_range&, std::string&);
  struct Spec {
    const char* grammar_name;
    const char* body_name;
    const char* start_name;
    const char* message;
    // The characters no ordinary character may be.
    const char* endings;
    Check check;
  };

  explicit EntryGrammar(const Spec& spec);

  LexemeRule<std::string> escape, posix_class, range_class, plain_char, sub_pattern, repetition,
      unicode_escape, entry_body, start;
};

// The text between the quotes of a token's literal, stem, head or component.
struct RuleEntryGrammar : EntryGrammar {
  RuleEntryGrammar();
};

// One lexicon entry (`entry_text` true) or the text after its ':' (false).
struct LexiconEntryGrammar : EntryGrammar {
  explicit LexiconEntryGrammar(bool entry_text);
};

// A repetition mark after a token or group; the value has no braces ("2,5", "*").
struct ClosureGrammar : qi::grammar<Iterator, std::string()> {
  ClosureGrammar();
  LexemeRule<std::string> r_closure;
};

// A concept or annotation name with "::" between namespaces; the value is the text as written.
struct GroupIdentifier : qi::grammar<Iterator, std::string()> {
  GroupIdentifier();
  LexemeRule<std::string> r_group_identifier, r_namespace_separator;
};

// One token pattern, in angle brackets or bare.
struct TokenGrammar : qi::grammar<Iterator, ast::node::RuleToken(), Skipper> {
  TokenGrammar();

  RuleEntryGrammar entry;
  Mark stem_open, qr_stem_close, qr_token_open, qr_token_close, close_round_bracket;
  LexemeRule<std::int16_t> qr_short;
  ClosureGrammar closure;
  LexemeRule<std::string> qr_literal, qr_stem, head, component, pos, qr_property, property_name;
  LexemeRule<ast::node::RuleToken::Length> qr_length_closure;
  SkipRule<ast::node::RuleToken> token;
};

// An f-string attribute value, kept as written.
struct FStringGrammar : qi::grammar<Iterator, std::string()> {
  FStringGrammar();
  RuleEntryGrammar entry;
  LexemeRule<std::string> not_quote, qr_fstring;
};

// key = value pairs separated by commas.
struct AttributesGrammar : qi::grammar<Iterator, ast::node::PairList(), Skipper> {
  AttributesGrammar();
  RuleEntryGrammar entry;
  FStringGrammar fstring;
  LexemeRule<std::string> not_quote, attribute_key, attribute_value, triple_quoted;
  SkipRule<std::pair<std::string, std::string>> attribute_pair;
  SkipRule<ast::node::PairList> start;
};

// The annotation assigned after "=": a name with optional @( attributes ).
struct AssignmentGrammar : qi::grammar<Iterator, ast::node::AssignCaptureGroup(), Skipper> {
  AssignmentGrammar();
  Mark qr_addsign;
  AttributesGrammar attributes;
  GroupIdentifier name;
  SkipRule<ast::node::AssignCaptureGroup> start;
};

using AnyAttribute = std::pair<std::string, ast::node::AttributeValue>;
using AnyAttributes = std::vector<AnyAttribute>;

// The body of an "on" definition: scope, attributes and triggers pairs.
struct AttributesAnyGrammar : qi::grammar<Iterator, AnyAttributes(), Skipper> {
  AttributesAnyGrammar();
  AssignmentGrammar assignment;
  AttributesGrammar attributes;
  LexemeRule<std::string> identifier_chars, scope_key, attributes_key, triggers_key;
  SkipRule<std::string> quoted_identifier;
  SkipRule<AnyAttribute> qr_pair_triggers, qr_pair_attributes, qr_pair_scope;
  SkipRule<AnyAttributes> start;
};

// "@keyword: text" up to the end of its line.
struct StatementDecoratorGrammar : qi::grammar<Iterator, ast::node::StatementDecorator()> {
  StatementDecoratorGrammar();
  // Adds a keyword that maps to itself; empty and known keywords change nothing.
  void add_keyword(const std::string& keyword);

  qi::symbols<char, std::string> keywords;
  LexemeRule<std::string> rest_of_line;
  qi::rule<Iterator, ast::node::StatementDecorator()> statement_decorator;
};

// "define: name = value;". Built with true it carries a message and an error handler.
struct VariableGrammar : qi::grammar<Iterator, ast::node::Variable(), Skipper> {
  explicit VariableGrammar(bool protected_rule);
  LexemeRule<std::string> name, value;
  SkipRule<ast::node::Variable> variable;
};

// "on Names : { ... };".
struct AnnotationDefinitionGrammar
    : qi::grammar<Iterator, ast::node::AnnotationDefinition(), Skipper> {
  AnnotationDefinitionGrammar();
  AttributesAnyGrammar any;
  LexemeRule<std::string> name;
  SkipRule<ast::node::AnnotationDefinition> gr_on_annotation;
};

// Collects the define statements of a text and steps over everything else.
struct DefineParser : qi::grammar<Iterator, ast::node::Root(), Skipper> {
  DefineParser();
  VariableGrammar variable;
  SkipRule<ast::node::Root> start;
};

// A whole rule source.
struct DomainParser : qi::grammar<Iterator, ast::node::Root(), Skipper> {
  DomainParser();

  LexiconEntryGrammar entry_text, colon_text;
  VariableGrammar variable;
  StatementDecoratorGrammar decorator;
  AttributesGrammar attributes;
  AnnotationDefinitionGrammar annotation_definition;
  qi::symbols<char, ast::node::RuleOperator::Type> sequence_operators, group_operators;

  SkipRule<ast::node::Root> norvikian;
  SkipRule<ast::node::Rule> qr_rule_statement;
  SkipRule<ast::node::RuleCapture> qr_capture_group;
  SkipRule<ast::node::RuleItem> qr_capture_group_node, negation_item;
  SkipRule<ast::node::RuleConcept> concept_reference;
  SkipRule<ast::node::RuleGroup> group;
  SkipRule<ast::node::RuleOperator> sequence_operator, group_operator;
  LexemeRule<bool> caret, bang;
  SkipRule<ast::node::Lexicon> qr_lexicon_statement;
  SkipRule<std::vector<ast::node::LexiconEntry>> qr_lexicon_entries;
  SkipRule<ast::node::LexiconEntry> qr_lexicon_entry;
  Mark qr_valid_lexicon_entry_end;
  SkipRule<ast::node::Namespace> qr_namespace;
  LexemeRule<std::string> namespace_name;
  SkipRule<ast::node::PriorityGroup> qr_priority_group;
  Mark qr_lexicon_colon, qr_lexicon_open_bracket, qr_close_curly_bracket, qr_close_round_bracket,
      qr_negation_close_round_bracket, qr_close_square_bracket, qr_statement_end;

  ClosureGrammar closure;
  GroupIdentifier group_identifier;
  TokenGrammar token;
  AssignmentGrammar assignment;
  Skipper skipper;
};

}  // namespace compiler
}  // namespace jov
