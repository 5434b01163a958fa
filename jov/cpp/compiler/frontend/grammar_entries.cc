// Grammars of the texts inside a rule: entry texts, closures, names and tokens.
#include "compiler/frontend/entry_checks.h"
#include "compiler/frontend/grammars.h"
#include "compiler/frontend/parser_functions.h"

namespace jov {
namespace compiler {

using ast::node::RuleToken;
using boost::fusion::at_c;
namespace actions = ::jov::compiler::parser::action;
using grammar_support::act;
using grammar_support::protect;
using qi::char_;
using qi::lit;
using qi::raw;

namespace grammar_support {

// Offset and previous are filled only when the context has a source start that is not past the
// iterator; the line is filled in either case. For "ab\ncd" at the c, the offset is 3 and previous
// is the line feed. At offset 0 previous is left alone, as there is no character before the
// buffer.
ast::node::SourcePosition position_of(const Iterator& first) {
  ast::node::SourcePosition position;
  const char* start = get_ctx().source_start().base();
  const char* at = first.base();
  if (start != nullptr && start <= at) {
    position.offset = static_cast<std::size_t>(at - start);
    if (at != start) position.previous = at[-1];
  }
  position.line = first.position();
  return position;
}

}  // namespace grammar_support

namespace {

// Replaces the attribute with the source text exactly as matched, including delimiters that
// literal parsers would drop.
void assign_text(const source_range& range, std::string& value) { value = range_text(range); }

}  // namespace

// Shared by rule and lexicon entries, which differ in stop characters, messages and final check.
// The body is collected piece by piece, each alternative appending its converted text, and
// sub-patterns in round brackets recurse into the same body rule.
EntryGrammar::EntryGrammar(const Spec& spec) : base_type(start, spec.grammar_name) {
  const auto digits = qi::copy(+char_("0-9"));
  // Copied out of the spec because the action below runs at parse time, when the temporary spec
  // passed by the derived constructors no longer exists.
  const Check check = spec.check;

  unicode_escape = lit("\\u") >> qi::repeat(4)[char_("0-9A-Fa-f")];
  // Used only after the closing bracket of a sub-pattern. Elsewhere these characters are among the
  // endings and stop the entry.
  repetition = raw[(char_('{') >> digits >> -(char_(',') >> digits) >> char_('}')) |
                   char_("*+?")][act([](const source_range& range, std::string& value) {
    value = range_text(range);
    return actions::check_closure_value_location(range);
  })];
  // The backslash is kept with its character, so an escaped bracket neither opens nor closes
  // anything here; cleaning it up is left to the final check.
  escape = raw[char_('\\') >> char_][act(assign_text)];
  // Rewrites a set into the form check_character_class understands: "[a-z]" becomes
  // "[:range(a-z):]" here and "[:#a-z#:]" there. At least one character stands between the
  // brackets, so the substr length is 1 or more.
  range_class = raw[lit('[') >> +(char_ - ']') >> lit(']')][act(
      [](const source_range& range, std::string& value) {
        const std::string text = range_text(range);
        value = "[:range(" + text.substr(1, text.size() - 2) + "):]";
      })];
  posix_class = raw[lit("[:") >> +char_("a-zA-Z0-9_()\\-") >> lit(":]")][act(assign_text)];
  plain_char = char_ - char_(spec.endings);
  // Counted only where a bracket opens: every character is tried as a sub-pattern first.
  sub_pattern = &lit('(') >> grammar_support::nested<std::string>(
      (lit('(') >> entry_body >> lit(')') >> -repetition)[act(
          [](auto& parts, std::string& value) {
            // The literal brackets left no attribute and are put back by hand. Part 0 is the body,
            // part 1 the optional repetition.
            value = "(" + at_c<0>(parts) + ")";
            if (at_c<1>(parts)) value += actions::check_closure_value(*at_c<1>(parts));
          })]);

  const auto append = [](std::string& piece, std::string& value) { value += piece; };
  const auto append_class = [](std::string& piece, std::string& value) {
    value += actions::check_character_class(piece);
  };
  entry_body = +(unicode_escape[act([](std::string& digits_text, std::string& value) {
                   value += actions::hex_to_string(digits_text);
                 })] |
                 posix_class[act(append_class)] | range_class[act(append_class)] |
                 sub_pattern[act(append)] | escape[act(append)] | plain_char[act(append)]);
  // Two actions are nested: the inner one stores the converted text, then the outer one hands it
  // to the check with the source range, so that reports point at the source although the text has
  // changed.
  start = raw[entry_body[act([](std::string& body, std::string& value) {
    value = std::move(body);
  })]][act([check](const source_range& range, std::string& value) {
    return check(range, value);
  })];

  entry_body.name(spec.body_name);
  start.name(spec.start_name);
  protect(start, spec.message);
}

// Both quote characters end a rule entry, since the token grammar uses them as closing delimiters.
RuleEntryGrammar::RuleEntryGrammar()
    : EntryGrammar({"RuleEntryGrammar", "unnamed-rule", "rule_grammar",
                    "Could not parse rule entry", "}{()+*?[]$\"'",
                    actions::cleanup_location_token_entry}) {}

// Comma and colon end the text here, as they separate entries and colon texts, while quotes are
// ordinary: don't is one entry. The flag selects the whole entry check; without it only escapes
// are cleaned.
LexiconEntryGrammar::LexiconEntryGrammar(bool entry_text)
    : EntryGrammar({"LexiconEntryGrammar", "lexicon_entry", "lexicon_grammar",
                    "Could not parse lexicon entry.", ",:}{()+*?[]$",
                    entry_text ? actions::check_lexicon_entry
                               : actions::cleanup_location_lexicon_entry}) {}

ClosureGrammar::ClosureGrammar() : base_type(r_closure, "closure_grammar") {
  const auto digits = qi::copy(+char_("0-9"));
  r_closure = raw[(lit('{') >> digits >> -(lit(',') >> digits) >> lit('}')) | char_("*+?")][act(
      [](const source_range& range, std::string& value) {
        value = range_text(range);
        // Only the braces are removed: "{2,5}" is stored as "2,5", while "*" stays as it is.
        if (value.front() == '{') value = value.substr(1, value.size() - 2);
      })];
  r_closure.name("r_closure");
  protect(r_closure, "Invalid closure.");
}

GroupIdentifier::GroupIdentifier() : base_type(r_group_identifier, "group_identifier") {
  // After one colon the second is mandatory, so "ab:c" is reported as a bad separator and not cut
  // off after "ab".
  r_namespace_separator = char_(':') > char_(':');
  // One leading character or separator must be followed directly by a further name character, so
  // names have at least two characters: "ab::c" and "::ab" match, "a::b" does not. Dots are
  // allowed, but not in first place.
  r_group_identifier =
      raw[(char_("A-Za-z0-9_") | r_namespace_separator) >
          +(+char_("A-Za-z0-9_.") > -r_namespace_separator)][act(
          [](const source_range& range, std::string& value) {
            value = range_text(range);
            return actions::check_concept_names(range);
          })];
  r_group_identifier.name("r_group_identifier");
  r_namespace_separator.name("r_namespace_separator");
  protect(r_group_identifier,
          "Invalid group name should be more than one Character and only contain A-Za-z0-9_:");
  protect(r_namespace_separator, "Invalid group name namespace separator be '::' not ':' ");
}

TokenGrammar::TokenGrammar() : base_type(token, "TokenGrammar") {
  stem_open = lit('\'');
  qr_stem_close = lit('\'');
  qr_token_open = lit('<');
  // Consumes spaces itself because it is used inside no_skip, where the skipper is off.
  qr_token_close = *lit(' ') >> lit('>');
  close_round_bracket = lit(')');
  qr_short = qi::short_;
  qr_literal = lit('"') > entry > lit('"');
  qr_stem = stem_open > (entry >> qr_stem_close);
  head = lit("h'") > entry > qr_stem_close;
  component = lit("c'") > entry > qr_stem_close;
  pos = +char_("A-Za-z0-9_-");
  qr_property = lit('+') > property_name[act([](std::string& name, std::string& value) {
                  value = name;
                  return actions::is_valid_property(name);
                })];
  property_name = +char_("a-zA-Z0-9_\\-");
  // "length(5,10)" sets both bounds, "length(5,)" sets the upper one to 200, and "length(5)"
  // leaves it at its initial value. The comma with a number is tried first; the lone comma would
  // otherwise match and leave the number unread.
  qr_length_closure =
      lit("length(") >
      qr_short[act([](std::int16_t minimum, RuleToken::Length& length) {
        length.first = minimum;
      })] >
      -((lit(',') >> qr_short[act([](std::int16_t maximum, RuleToken::Length& length) {
          length.second = maximum;
        })]) |
        lit(',')[act([](qi::unused_type, RuleToken::Length& length) { length.second = 200; })]) >
      close_round_bracket;

  // These forms must be tried before a bare POS word, which would take the h of "h'" or the word
  // length for itself. A later literal, stem or head replaces an earlier one, while components and
  // properties are collected.
  const auto common_item = qi::copy(
      qr_literal[act([](std::string& text, RuleToken& t) { t.literal = text; })] |
      qr_stem[act([](std::string& text, RuleToken& t) { t.stem = text; })] |
      head[act([](std::string& text, RuleToken& t) { t.head = text; })] |
      component[act([](std::string& text, RuleToken& t) { t.components.insert(text); })] |
      qr_property[act([](std::string& text, RuleToken& t) { t.properties.insert(text); })] |
      raw[qr_length_closure[act([](RuleToken::Length& length, RuleToken& t) {
        t.length = length;
      })]][act([](const source_range& range, RuleToken&) {
        return actions::check_length_closure_value_location(range);
      })]);
  const auto bracketed_item = qi::copy(
      common_item | raw[pos[act([](std::string& text, RuleToken& t) { t.pos = text; })]][act(
                        [](const source_range& range, RuleToken&) {
                          return actions::is_valid_pos_iter(range);
                        })]);
  const auto bare_item =
      qi::copy(common_item | pos[act([](std::string& text, RuleToken& t) {
                 // Tested before the assignment: a refused word makes this alternative fail
                 // without setting pos, and outside angle brackets it can then still be read as a
                 // concept.
                 if (!actions::is_valid_pos(text)) return false;
                 t.pos = text;
                 return true;
               })]);
  const auto set_closure = [](std::string& text, RuleToken& t) { t.closure = text; };
  // In brackets, items may be missing, so "<>" is a token. The bare form is read without skipping
  // and so cannot hold blanks between its items. In both forms a closure must follow directly.
  token = (qr_token_open > (-bracketed_item % ',') >
           qi::no_skip[qr_token_close >> -closure[act(set_closure)]]) |
          (*qi::ascii::space >> qi::no_skip[(bare_item % ',') >> -closure[act(set_closure)]]);

  qr_stem_close.name("qr_stem_close");
  qr_token_open.name("qr_token_open");
  qr_token_close.name("qr_token_close");
  close_round_bracket.name("close_round_bracket");
  qr_short.name("qr_short");
  qr_literal.name("qr_literal");
  qr_stem.name("qr_stem");
  qr_property.name("qr_property");
  qr_length_closure.name("qr_length_closure");
  token.name("token");

  protect(qr_stem_close, "Missing closing stem delimiter '");
  protect(qr_token_open, "Missing open token <");
  protect(qr_token_close, "Missing close token >");
  protect(qr_short,
          "Invalid Token length format, requires a value, ex: length(5) or length(5,10)");
  protect(qr_literal, "Invalid character in token literal");
  protect(qr_stem, "Invalid character in the stem section of the token");
  protect(qr_property, "Properties should be in lowercase in strict mode.");
  protect(qr_length_closure, "Invalid Token length format.");
  protect(token,
          "Invalid token format: use \" for literal , ' for the stem, + for a property, and "
          "nothing for the POS.");
  qi::on_success(token, grammar_support::AnnotationLocation());
}

}  // namespace compiler
}  // namespace jov
