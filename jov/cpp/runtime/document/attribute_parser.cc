// The two attribute text grammars (Boost Spirit Qi) and their common driver.
#include "runtime/document/attribute_parser.h"

#include <sstream>
#include <stdexcept>

#include <boost/fusion/include/std_pair.hpp>
#include <boost/phoenix/core.hpp>
#include <boost/phoenix/object/construct.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/spirit/include/qi.hpp>

#include "util/logger.h"

namespace jov {
namespace norvik {

namespace qi = boost::spirit::qi;
namespace phx = boost::phoenix;

using Iterator = std::string::const_iterator;
using Pairs = Attributes::container_type;

// One byte that, read as a code point, is Unicode white space.
template <class It>
struct white_space : qi::grammar<It> {
  white_space() : white_space::base_type(start) {
    start = qi::standard::char_("\t\n\v\f\r ") | qi::lit('\x85') | qi::lit('\xA0');
  }
  qi::rule<It> start;
};

// Runs without a skipper, so blanks inside the text become part of names and unquoted values.
template <class It>
struct attribute_parser : qi::grammar<It, Pairs()> {
  attribute_parser() : attribute_parser::base_type(start, "start") {
    using qi::_1;
    using qi::_val;
    using qi::hold;
    using qi::lit;
    using qi::standard::char_;

    // Stops at '=' alone, so a name may hold blanks or ';' but needs at least one character.
    name = +(char_ - '=');
    escaped_quote = lit('\\') >> char_('"');
    // The escape is tried first because the second branch would also accept a lone backslash. So
    // a\"b reads as a"b, while in a\nb the backslash stays.
    quoted_content = +(escaped_quote | (char_ - '"'));
    quoted_string = lit('"') >> quoted_content >> lit('"');
    triple_quoted_string = lit("\"\"\"") >> +(char_ - lit("\"\"\"")) >> lit("\"\"\"");
    unquoted_value = +(char_ - ';');
    raw_formated_string = lit("\"\"\"") >> +(char_ - lit("\"\"\"")) >> lit("\"\"\"");
    quoted_format_string = lit('"') > quoted_content > lit('"');
    // After 'f' the parser is committed: '>' throws where '>>' would backtrack, so an unquoted
    // value cannot begin with f, and @a=foo throws. hold parses the raw form into a copy, so a
    // partial match leaves no characters behind for the quoted form.
    format_string = lit('f') > (hold[raw_formated_string] | quoted_format_string);
    // Order matters. unquoted_value accepts nearly anything up to ';', quotes included, so it
    // comes last. A triple-quoted text falls through quoted_string, whose content cannot start at
    // the second quote. Format values start with an empty resolved text, which resolve_attributes
    // takes as still to be resolved.
    value = quoted_string[_val = _1] | triple_quoted_string[_val = _1] |
            format_string[_val = phx::construct<AttributeFormatValue>(_1, std::string())] |
            unquoted_value[_val = _1];
    qr_pair = name >> lit('=') >> value;
    start = lit('@') >> (qr_pair % ';');

    // Qi describes a rule by its name in expectation failures, and that description ends up in the
    // exception message.
    start.name("start");
    qr_pair.name("qr_pair");
    name.name("name");
    quoted_string.name("quoted_string");
    raw_formated_string.name("raw_formated_string");
    quoted_format_string.name("quoted_format_string");
  }

  qi::rule<It, Pairs()> start;
  qi::rule<It, AttributePair()> qr_pair;
  qi::rule<It, std::string()> name;
  qi::rule<It, boost::any()> value;
  qi::rule<It, char()> escaped_quote;
  qi::rule<It, std::string()> quoted_content, quoted_string, triple_quoted_string,
      unquoted_value, format_string, raw_formated_string, quoted_format_string;
};

template <class It, class Skipper>
struct attribute_parser_matcher : qi::grammar<It, Pairs(), Skipper> {
  attribute_parser_matcher() : attribute_parser_matcher::base_type(start, "start") {
    using qi::_1;
    using qi::_val;
    using qi::hold;
    using qi::lit;
    using qi::standard::char_;

    name = +(char_ - '=');
    // char_ keeps the opening quote in the result and lit drops the closing one, so "go" is stored
    // as "go without its last quote.
    literal_pattern = char_('"') >> +((lit('\\') > char_('"')) | (char_ - '"')) >> lit('"');
    // There is no escape here: the first slash after the opening one ends the pattern.
    regex_pattern = char_('/') >> +(char_ - '/') >> lit('/');
    triple_quoted_pattern = lit("\"\"\"") >> +(char_ - lit("\"\"\"")) >> lit("\"\"\"");
    // hold is needed because the first two patterns store their opening character before they can
    // fail. On """a""" literal_pattern stores a quote and then stops at the second one; without
    // hold that quote would stay in front of the triple-quoted content.
    quoted_string = hold[literal_pattern] | hold[regex_pattern] | triple_quoted_pattern;
    value = quoted_string[_val = _1];
    qr_pair = name >> lit('=') >> value;
    start = lit('@') >> (qr_pair % ';');

    start.name("start");
    qr_pair.name("qr_pair");
    name.name("name");
    quoted_string.name("quoted_string");
  }

  qi::rule<It, Pairs(), Skipper> start;
  qi::rule<It, AttributePair(), Skipper> qr_pair;
  // Declared without Skipper, unlike the two rules above, so Qi matches these as lexemes and keeps
  // the blanks inside them.
  qi::rule<It, std::string()> name;
  qi::rule<It, boost::any()> value;
  qi::rule<It, std::string()> quoted_string, literal_pattern, regex_pattern,
      triple_quoted_pattern;
};

namespace {

using Skipper = white_space<Iterator>;

// The unused skipper parameter gives both overloads the same call shape, so the driver template
// can pick one by grammar type.
bool run(const attribute_parser<Iterator>& grammar, Iterator& first, Iterator last,
         const Skipper&, Pairs& pairs) {
  return qi::parse(first, last, grammar, pairs);
}

bool run(const attribute_parser_matcher<Iterator, Skipper>& grammar, Iterator& first,
         Iterator last, const Skipper& skipper, Pairs& pairs) {
  return qi::phrase_parse(first, last, grammar, skipper, pairs);
}

// The end of the text without its trailing ASCII blanks, so that an unquoted last value does
// not keep them. Bytes 0x85 and 0xA0 are left: they may end a UTF-8 character.
Iterator trimmed_end(const std::string& text) {
  size_t n = text.size();
  while (n > 0 && (text[n - 1] == ' ' || (text[n - 1] >= '\t' && text[n - 1] <= '\r'))) --n;
  return text.begin() + n;
}

}  // namespace

template <class Grammar>
Attributes parse_attributes_with_grammer(const std::string& text, bool* complete) {
  if (complete != nullptr) *complete = true;
  Attributes result;
  // Only a truly empty text counts as complete without pairs. A text of blanks trims to nothing,
  // fails at the missing '@' and is reported as an error.
  if (text.empty()) return result;

  // Grammar and skipper are built for each call, so concurrent parses share no parser state.
  const Grammar grammar;
  const Skipper skipper;
  Iterator first = text.begin();
  const Iterator last = trimmed_end(text);
  bool ok;
  try {
    // The kleene star cannot fail, so the results of this call and its twin below are ignored.
    // This one lets blanks precede '@'; the later one consumes bytes such as 0xA0 that trimmed_end
    // leaves after a closing quote.
    qi::parse(first, last, *skipper);
    ok = run(grammar, first, last, skipper, result.values());
    qi::parse(first, last, *skipper);
  } catch (const qi::expectation_failure<Iterator>& e) {
    std::ostringstream message;
    // The offset counts bytes from the start of the whole text, skipped leading blanks included.
    message << "Invalid attribute text, expected " << e.what_ << " at offset "
            << (e.first - text.begin()) << ": " << text;
    throw std::runtime_error(message.str());
  }
  // Success of the grammar is not enough, since it may stop early. For @a=1; the list finds no
  // pair after ';' and steps back before it, so ok is true but one character is left over.
  if (ok && first == last) return result;

  wlog::log(wlog::kRuntimeComponent, wlog::kError,
            [&text](std::ostream& os) { os << "ERROR:[" << text << ']'; });
  if (complete != nullptr) *complete = false;
  return result;
}

Attributes parse_attributes(const std::string& text, bool* complete) {
  return parse_attributes_with_grammer<attribute_parser<Iterator>>(text, complete);
}

Attributes parse_attributes_matcher(const std::string& text, bool* complete) {
  return parse_attributes_with_grammer<attribute_parser_matcher<Iterator, Skipper>>(text,
                                                                                   complete);
}

}  // namespace norvik
}  // namespace jov
