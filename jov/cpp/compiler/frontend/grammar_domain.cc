// The statement grammar of a whole rule source, the skipper, and the runs of both parsers.
#include <algorithm>
#include <cstddef>

#include "compiler/frontend/grammar_run.h"
#include "compiler/frontend/grammars.h"
#include "compiler/frontend/parser.h"
#include "compiler/frontend/parser_functions.h"

namespace jov {
namespace compiler {

using ast::node::Lexicon;
using ast::node::LexiconEntry;
using ast::node::Namespace;
using ast::node::OptionalText;
using ast::node::PairList;
using ast::node::PriorityGroup;
using ast::node::Root;
using ast::node::RuleCapture;
using ast::node::RuleConcept;
using ast::node::RuleGroup;
using ast::node::RuleItem;
using ast::node::RuleItems;
using ast::node::RuleOperator;
using ast::node::Statements;
namespace actions = ::jov::compiler::parser::action;
using grammar_support::act;
using grammar_support::protect;
using qi::char_;
using qi::lit;
using qi::raw;

Skipper::Skipper() : base_type(skip, "unnamed-grammar") {
  skip = qi::ascii::space | lit('\x85') | lit('\xA0') |
         (lit("/*") >> *(char_ - "*/") >> lit("*/")) |
         (lit("//") >> *(char_ - qi::eol) >> (qi::eol | qi::eoi));
}

namespace {

// Appends a statement of any kind to a statement list.
template <typename Owner>
auto push_statement() {
  // Owner is a parameter because the same statement rules fill a Root, a Namespace or a
  // PriorityGroup. The matched statement is moved out of the rule's attribute, not copied.
  return act([](auto& statement, Owner& owner) {
    owner.statements.emplace_back(std::move(statement));
  });
}

// Appends by moving. A rule item's move may throw (a capture's wrapper allocates), so a vector
// growing by itself would copy every item it holds, deeply, at each reallocation: with many
// alternatives that copying was most of the parse.
void push_item(RuleItems& items, RuleItem&& item) {
  // Capacity grows 0, 4, 8, 16 and so on, and the elements are moved across by hand, so the
  // emplace_back below has room and does not reallocate. The item must not be an element of the
  // same vector: the loop would empty it before it is appended.
  if (items.size() == items.capacity()) {
    RuleItems grown;
    grown.reserve(std::max<std::size_t>(4, 2 * items.capacity()));
    for (RuleItem& moved : items) grown.emplace_back(std::move(moved));
    items.swap(grown);
  }
  items.emplace_back(std::move(item));
}

// The member pointer lets one action fill the items of captures and concepts and the members of
// groups. Nodes and operators both pass through it; an operator is converted to a RuleItem on the
// call to push_item.
template <typename Node>
auto append_item(RuleItems Node::*items) {
  return act([items](auto& item, Node& node) { push_item(node.*items, std::move(item)); });
}

}  // namespace

DomainParser::DomainParser()
    : base_type(norvikian, "norvikian"), entry_text(true), colon_text(false), variable(true) {
  // A symbol table takes the longest entry that matches, whatever the order of the add calls:
  // "..." is read as any_skip and not as ".." with a dot left over, and "%%%" as one operator.
  sequence_operators.add("...", RuleOperator::any_skip)("..", RuleOperator::skip)(
      ".?", RuleOperator::shortest_skip);
  group_operators.add("|", RuleOperator::alternative)("%", RuleOperator::unordered_adjacent)(
      "%%", RuleOperator::unordered_shortest)("%%%", RuleOperator::unordered_longest);

  // The last alternative is the fallback: it swallows the rest of the source and reports it, so it
  // must stay behind the real statements. It asks for at least one character; if it could match
  // nothing, the loop around it would not end at the end of the input.
  norvikian =
      *(qr_rule_statement[push_statement<Root>()] | qr_lexicon_statement[push_statement<Root>()] |
        annotation_definition[push_statement<Root>()] | qr_namespace[push_statement<Root>()] |
        qr_priority_group[push_statement<Root>()] | variable[push_statement<Root>()] |
        decorator[push_statement<Root>()] |
        raw[qi::lexeme[char_ >> *char_]][act([](const source_range& range, Root&) {
          return invalid_statement(range, "Invalid statement:");
        })]);

  // After the keyword the parts are joined with >, which does not backtrack: a missing part is
  // reported as a syntax error at its place instead of sending the text on to the other statement
  // kinds.
  qr_rule_statement =
      lit("rule") > lit(':') >
      qr_capture_group[act([](RuleCapture& capture, ast::node::Rule& rule) {
        rule.capture = std::move(capture);
      })] >
      lit(';');

  // qi::copy is needed because a Spirit expression kept in an auto variable otherwise refers to
  // temporaries that are gone after this statement. Operators are stored as items between the
  // nodes: two nodes joined by ".." give three items, two nodes side by side give two.
  const auto capture_items =
      qi::copy(+(qr_capture_group_node[append_item(&RuleCapture::items)] >>
                 -sequence_operator[append_item(&RuleCapture::items)]));
  qr_capture_group =
      lit('{') > capture_items > qr_close_curly_bracket >
      -(lit('=') > assignment[act([](ast::node::AssignCaptureGroup& group, RuleCapture& capture) {
          capture.annotation = std::move(group);
        })]);

  // Turns whichever node type an alternative produced into the common RuleItem variant.
  const auto as_item = act([](auto& node, RuleItem& item) { item = std::move(node); });
  // The token is tried before the concept reference because a bare word can be either: the token
  // grammar refuses a word that is_valid_pos does not accept, and the word is then read as a
  // concept name.
  qr_capture_group_node = grammar_support::nested<RuleItem>(
      group[as_item] | qr_capture_group[as_item] | token[as_item] | concept_reference[as_item]);

  // A caret is kept in the tree as the text "*", in the leading or the trailing marker depending
  // on the member given.
  const auto star = [](OptionalText RuleConcept::*marker) {
    return act([marker](bool, RuleConcept& concept) { concept.*marker = std::string("*"); });
  };
  // The attributes and the bracketed items are both optional but come in this order. Once "@(" or
  // "[" has been read, its closing bracket is required, and square brackets need at least one
  // item.
  concept_reference =
      group_identifier[act([](std::string& uri, RuleConcept& concept) { concept.uri = uri; })] >
      -(lit("@(") > attributes[act([](PairList& pairs, RuleConcept& concept) {
          concept.attributes = std::move(pairs);
        })] > qr_close_round_bracket) >
      -(lit('[') > -caret[star(&RuleConcept::leading_marker)] >
        +(qr_capture_group_node[append_item(&RuleConcept::items)] >>
          -sequence_operator[append_item(&RuleConcept::items)]) >
        -caret[star(&RuleConcept::trailing_marker)] > qr_close_square_bracket);

  // Skipping is off inside no_skip, so blanks before the mark are consumed by hand and the two
  // characters must touch: "!(" opens a negation, "! (" does not.
  const auto negated = qi::copy((*qi::ascii::space >> qi::no_skip[bang[act([](bool, RuleGroup& g) {
                          g.negated = true;
                        })] >>
                                                      lit('(')]) >
                       +negation_item[append_item(&RuleGroup::members)] >
                       qr_negation_close_round_bracket);
  // Only the plain form takes operators and a closure. The closure is read without skipping, so it
  // must follow the bracket directly: in "(...)+" the plus belongs to the group, in "(...) +" it
  // does not.
  group = negated |
          (lit('(') >
           +(qr_capture_group_node[append_item(&RuleGroup::members)] >>
             -(sequence_operator[append_item(&RuleGroup::members)] |
               group_operator[act([](RuleOperator& op, RuleGroup& g) {
                 // The operator is stored before the check because the check receives nothing but
                 // the member list.
                 push_item(g.members, op);
                 return check_last_group_operator(g.members);
               })])) >
           qi::no_skip[qr_close_round_bracket >
                       -closure[act([](std::string& text, RuleGroup& g) { g.closure = text; })]]);

  // Narrower than qr_capture_group_node: groups and captures are left out, so they cannot stand
  // inside a negation.
  negation_item = token[as_item] | concept_reference[as_item];
  const auto set_type = act([](RuleOperator::Type type, RuleOperator& op) { op.type = type; });
  sequence_operator = sequence_operators[set_type];
  group_operator = group_operators[set_type];
  // A literal parser has no attribute of its own; attr(true) supplies the bool that the semantic
  // actions for the caret and the bang take as their first argument.
  caret = lit('^') >> qi::attr(true);
  bang = lit('!') >> qi::attr(true);

  // The reset hangs on the colon so that it runs before the optional attributes are read; any
  // later, it could undo what they set for this lexicon.
  qr_lexicon_statement =
      lit("lexicon") > qr_lexicon_colon[act([](qi::unused_type, Lexicon&) {
        return reset_lexicon_input_fn();
      })] >
      -(lit('(') > attributes[act([](PairList& pairs, Lexicon& lexicon) {
          // Must run before the move on the next line, which leaves pairs without its content. The
          // result is held back so that the attributes are stored whatever it is.
          const bool known = set_global_lexicon_input_stream_type(pairs);
          lexicon.attributes = std::move(pairs);
          return known;
        })] > qr_close_round_bracket) >
      qr_lexicon_open_bracket >
      qr_lexicon_entries[act([](std::vector<LexiconEntry>& entries, Lexicon& lexicon) {
        lexicon.entries = std::move(entries);
      })] >
      qr_close_curly_bracket > lit('=') >
      assignment[act([](ast::node::AssignCaptureGroup& group, Lexicon& lexicon) {
        lexicon.annotation = std::move(group);
      })] >
      qr_statement_end;

  const auto push_entry = act([](LexiconEntry& entry, std::vector<LexiconEntry>& entries) {
    entries.push_back(std::move(entry));
  });
  // An entry is optional at the start and after each comma, so an empty list and surplus commas
  // are accepted: "{a,,b,}" gives two entries.
  qr_lexicon_entries =
      qi::eps > -qr_lexicon_entry[push_entry] > *(lit(',') > -qr_lexicon_entry[push_entry]);
  qr_lexicon_entry =
      entry_text[act([](std::string& text, LexiconEntry& entry) { entry.text = text; })] >
      -(lit(':') > colon_text[act([](std::string& text, LexiconEntry& entry) {
          entry.colon_text = text;
        })]) >
      qr_valid_lexicon_entry_end;
  // A look-ahead: it consumes nothing, so the comma or bracket is still there for the enclosing
  // rules. An entry that stopped early at a special character fails here: in "a)b" the text ends
  // at the bracket, which is neither of the two.
  qr_valid_lexicon_entry_end = &(lit(',') | lit('}'));

  // Counted with the brackets: namespaces in namespaces recurse as deeply as they nest. The
  // leading eps skips the blanks first, so a namespace too deep is reported at its keyword.
  qr_namespace = qi::eps >> grammar_support::nested<Namespace>(
      lit("namespace") >
      namespace_name[act([](std::string& name, Namespace& ns) { ns.name = name; })] > lit('{') >
      *(qr_rule_statement[push_statement<Namespace>()] |
        qr_lexicon_statement[push_statement<Namespace>()] |
        qr_namespace[push_statement<Namespace>()] |
        qr_priority_group[push_statement<Namespace>()] |
        decorator[push_statement<Namespace>()]) >
      lit('}'));
  namespace_name = +char_("a-zA-Z0-9_");
  // A chain holds only rules and decorators, may be empty and takes no semicolon after its
  // bracket.
  qr_priority_group = lit("chain") > lit('[') >
                      *(qr_rule_statement[push_statement<PriorityGroup>()] |
                        decorator[push_statement<PriorityGroup>()]) >
                      lit(']');

  // Single characters get rules of their own so that each has a name, and with it a message, when
  // it is missing. That is why the same round bracket appears twice: a negation explains its
  // failure differently.
  qr_lexicon_colon = lit(':');
  qr_lexicon_open_bracket = lit('{');
  qr_close_curly_bracket = lit('}');
  qr_close_round_bracket = lit(')');
  qr_negation_close_round_bracket = lit(')');
  qr_close_square_bracket = lit(']');
  qr_statement_end = lit(';');

  // The names are more than debugging aids: the error handler looks up its message by the tag of
  // the part that was expected, which for a rule is its name, and then by the name of the
  // protected rule.
  norvikian.name("norvikian");
  qr_rule_statement.name("qr_rule_statement");
  qr_capture_group.name("qr_capture_group");
  qr_capture_group_node.name("qr_capture_group_node");
  qr_lexicon_statement.name("qr_lexicon_statement");
  qr_lexicon_entries.name("qr_lexicon_entries");
  qr_lexicon_entry.name("qr_lexicon_entry");
  qr_valid_lexicon_entry_end.name("qr_valid_lexicon_entry_end");
  qr_namespace.name("qr_namespace");
  qr_priority_group.name("qr_priority_group");
  qr_lexicon_colon.name("qr_lexicon_colon");
  qr_lexicon_open_bracket.name("qr_lexicon_open_bracket");
  qr_close_curly_bracket.name("qr_close_curly_bracket");
  qr_close_round_bracket.name("qr_close_round_bracket");
  qr_negation_close_round_bracket.name("qr_negation_close_round_bracket");
  qr_close_square_bracket.name("qr_close_square_bracket");
  qr_statement_end.name("qr_statement_end");

  protect(norvikian, "Invalid norvikian syntax ");
  protect(qr_rule_statement, "Invalid rule syntax: rule:{ ... };");
  protect(qr_capture_group_node,
          "Invalid expression. Missing < for a token or an invalid group name");
  protect(qr_lexicon_statement,
          "Error in lexicon statement, syntax: 'lexicon:{ entry, ... } = Annotation;'");
  protect(qr_lexicon_entries, "Invalid lexicon syntax statement.");
  protect(qr_lexicon_entry, "Begin of invalid lexicon entry, check for special characters.");
  protect(qr_valid_lexicon_entry_end,
          "Invalid regular expression character, if you want to use this character as is you "
          "will need to escape it");
  protect(qr_namespace, "Invalid namespace syntax ex: namespace my_name {...}");
  protect(qr_priority_group, "Invalid chain syntax , ex: chain [ ... ] ");
  protect(qr_lexicon_colon, "Missing ':' after keyword");
  protect(qr_lexicon_open_bracket, "Missing '{' after keyword");
  protect(qr_close_curly_bracket,
          "Missing closing bracket '}', or maybe you used a operator without round brackets. "
          "( left %% right )");
  protect(qr_close_round_bracket, "Missing closing bracket ')'");
  protect(qr_negation_close_round_bracket,
          "Invalid negation expression. Only tokens or concepts are allowed in expression. "
          "Operators, Capture and Groups are not allowed. ");
  protect(qr_close_square_bracket, "Missing closing bracket ']'");
  protect(qr_statement_end, "Missing ';' or '@' for attributes");

  // Success handlers run only when the whole rule has matched, so the node is already filled when
  // it receives its position.
  qi::on_success(qr_rule_statement, grammar_support::AnnotationOffset());
  qi::on_success(qr_lexicon_statement, grammar_support::AnnotationOffset());
  qi::on_success(qr_lexicon_entry, grammar_support::AnnotationLocation());
}

// Deletion is done here, where the grammar types are complete; code that only holds the pointers
// does not need their definitions.
void GrammarDeleter::operator()(DomainParser* parser) const { delete parser; }
void GrammarDeleter::operator()(DefineParser* parser) const { delete parser; }

std::unique_ptr<DomainParser, GrammarDeleter> make_domain_parser() {
  // Clearing has to come before construction, since the constructor's protect calls supply the
  // messages of the new grammar.
  get_parser_diagnostics().clear();
  return std::unique_ptr<DomainParser, GrammarDeleter>(new DomainParser());
}

std::unique_ptr<DefineParser, GrammarDeleter> make_define_parser() {
  get_parser_diagnostics().clear();
  return std::unique_ptr<DefineParser, GrammarDeleter>(new DefineParser());
}

namespace {

template <typename Parser>
bool run(const Parser& parser, const Skipper& skipper, const std::string& text, Root& root) {
  // The iterators point into text itself, and position_of subtracts the context's source start
  // from them. Offsets are therefore meaningful only when that start lies in this same buffer.
  Iterator first(text.data());
  const Iterator last(text.data() + text.size());
  // Nesting is counted outside the grammar object, so a run must begin from a fresh count and not
  // from what an earlier parse left behind.
  reset_nesting();
  return qi::phrase_parse(first, last, parser, skipper, root);
}

}  // namespace

bool run_grammar(const DomainParser& parser, const std::string& text, Root& root) {
  return run(parser, parser.skipper, text, root);
}

bool run_grammar(const DefineParser& parser, const std::string& text, Root& root) {
  // Built anew for this run, while the domain grammar reuses the skipper it owns.
  const Skipper skipper;
  return run(parser, skipper, text, root);
}

}  // namespace compiler
}  // namespace jov
