// The stem check: lexicon entries and rule stems analysed with the build's analyser, and the
// warnings where the analysis gives another stem or does not know the word.
#include "build_clients/stem_checker.h"

#include <cstdio>
#include <utility>

#include <boost/variant/apply_visitor.hpp>
#include <unicode/uchar.h>

#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/entry_forms.h"
#include "compiler/frontend/reporting.h"
#include "format/compiler_definitions.h"
#include "util/escapes.h"
#include "util/options.h"

namespace jov {
namespace compiler {
namespace analytics {
namespace {

constexpr long kStemNotFound = 1;
constexpr long kWrongNormalizedStem = 32;
constexpr char kNotFound[] = "nf";

int line_of(const ast::node::SourcePosition& position) { return static_cast<int>(position.line); }

// Entries of one byte or with wildcards cannot be analysed as a word.
bool skipped(const std::string& text) { return text.size() == 1 || has_wildcards(text); }

bool not_found(const qel::common::Token& token) { return token.properties.count(kNotFound) != 0; }

// Encodes without checking for surrogates or values past U+10FFFF; unicode_print calls it only for
// letters, digits and U+0020 to U+002F. U+00E9 takes the second branch: 0xE9 >> 6 is 3 and 0xE9 &
// 0x3F is 0x29, which gives the bytes C3 A9.
void append_utf8(std::string& out, unsigned int c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Trims blanks and the bytes 0 to 13 from both ends.
std::string trimmed(const std::string& text) {
  const auto cut = [](char c) { return c == ' ' || static_cast<unsigned char>(c) <= 13; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && cut(text[begin])) ++begin;
  while (end > begin && cut(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Breaks at blanks only, and runs of blanks yield no empty word, so that the positions can be
// matched with those of the tokens in StemCollector.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Calls `on_token` for every token of the parsed analysis, sentence by sentence.
template <typename F>
void for_each_token(const qel::common::AnnotationCollection& document, F on_token) {
  const auto visit = [&](const qel::common::Annotation* a) {
    if (a->type == qel::common::AnnotationType::Token) {
      on_token(static_cast<const qel::common::Token&>(*a));
    }
  };
  // Goes one level deep: tokens standing in the document itself or directly in a sentence are
  // reached, other annotations are ignored and not entered.
  for (const qel::common::Annotation* a : document) {
    if (a->type == qel::common::AnnotationType::Sentence) {
      for (const qel::common::Annotation* inner :
           static_cast<const qel::common::Sentence*>(a)->annotations) {
        visit(inner);
      }
    } else {
      visit(a);
    }
  }
}

std::string not_found_message(const std::string& text) {
  return "The stem has not been found '" + unicode_print(text) + "'";
}

}  // namespace

void StemCollector::visit(const qel::common::AnnotationCollection& document) {
  for_each_token(document, [this](const qel::common::Token& token) { visit(token); });
}

// Pairs tokens with words by position: the index moves on by one per token, matched or not, and
// tokens beyond the last word are ignored. A reading whose stem equals the word sets status 0, or
// 2 if the token is marked as not found.
void StemCollector::visit(const qel::common::Token& token) {
  if (index >= words.size()) return;
  std::vector<std::string> stems;
  bool matched = false;
  for (const qel::common::MorphData& reading : token.morph_list) {
    if (stems.empty() || stems.back() != reading.stem) stems.push_back(reading.stem);
    if (reading.stem == words[index]) {
      outcome.status = not_found(token) ? 2 : 0;
      matched = true;
      break;
    }
  }
  if (!matched) {
    // Spells out what the analysis gave instead, for the messages: the stems "run" and "runs"
    // become "run runs ,".
    for (const std::string& stem : stems) outcome.stem += stem + " ";
    outcome.stem += ",";
  }
  ++index;
}

void CapitalizeNotFounds::visit(const qel::common::AnnotationCollection& document) {
  for_each_token(document, [this](const qel::common::Token& token) {
    const auto& literal = token.literal;
    // Only ASCII letters are raised, by arithmetic on the first byte; a word that starts with a
    // multi-byte character stays as it is.
    if (not_found(token) && !literal.empty() && literal[0] >= 'a' && literal[0] <= 'z') {
      text += static_cast<char>(literal[0] - 'a' + 'A');
      text += literal.substr(1);
    } else {
      text += literal;
    }
    // Leaves a blank after the last token too, which the caller trims off.
    text += ' ';
  });
}

StemCollectorResults is_valid_stem(const qel::analyzer::Analyzer& analyzer,
                                   const std::string& text) {
  StemCollectorResults outcome;
  // The analysis is kept in the result as well, because CheckLexiconNormalizedStem walks its
  // tokens again to capitalise the unknown words.
  outcome.results = qel::analyzer::wrapper_jov_api_analyze_document(analyzer._engine, analyzer,
                                                                    text, analyzer.options);
  StemCollector collector(words_of(text), outcome);
  collector.visit(outcome.results.parse_results());
  return outcome;
}

bool CheckLexiconStem::operator()(const ast::node::SourcePosition& position, const std::string&,
                                  const std::string& stem) {
  if (skipped(stem)) return true;
  const StemCollectorResults found = is_valid_stem(*blackboard.analyzer, stem);
  if (found.status == 2) {
    compiler_warning(not_found_message(stem), line_of(position), 0, kStemNotFound);
  } else if (found.status == 1) {
    const std::string message =
        "The stem of the lexicon entry '" + unicode_print(stem) + "' stems to -> " + found.stem;
    // Strict parsing turns a differing stem into an error; an unknown word stays a warning in
    // either mode.
    if (get_parser_strict()) {
      compiler_error(message, line_of(position), 0, "", 0);
    } else {
      compiler_warning(message, line_of(position), 0, kStemNotFound);
    }
  }
  return true;
}

// Works in up to three analyses: the entry's text, the normalized form, and that form with unknown
// words capitalised. A text that is its own stem, or is unknown, ends the check before the
// normalized form is looked at. What is reported at the end comes from the last analysis made.
bool CheckLexiconNormalizedStem::operator()(const ast::node::SourcePosition& position,
                                            const std::string& text,
                                            const std::string& normalized) {
  if (skipped(normalized)) return true;
  const qel::analyzer::Analyzer& analyzer = *blackboard.analyzer;
  StemCollectorResults found = is_valid_stem(analyzer, text);
  if (found.status == 0) return true;
  if (found.status == 2) {
    compiler_warning(not_found_message(text), line_of(position), 0, kStemNotFound);
    return true;
  }
  found = is_valid_stem(analyzer, normalized);
  if (found.status != 0) {
    // Words the analysis did not know may be names: retry them capitalised.
    CapitalizeNotFounds capitalized;
    capitalized.visit(found.results.parse_results());
    const std::string retry = trimmed(capitalized.text);
    // An unchanged retry would only repeat the analysis just made, so it is left out. With "paris"
    // unknown, "visit paris" is tried again as "visit Paris", and if that gives status 0 no
    // warning follows.
    if (retry != normalized) found = is_valid_stem(analyzer, retry);
  }
  if (found.status == 1) {
    compiler_warning("Lexicon entry has a wrong normalized stem: " + unicode_print(text) + ":" +
                         unicode_print(normalized) + " -> " + found.stem,
                     line_of(position), 0, kWrongNormalizedStem);
  } else if (found.status == 2) {
    compiler_warning(not_found_message(normalized), line_of(position), 0, kStemNotFound);
  }
  return true;
}

// Walks statements in source order with one visitor for nested blocks too, so a stem decorator
// acts on what comes after it, even past the end of the namespace or priority group it stands in.
void StemCheckerVisitor::visit(const ast::node::Statements& statements) {
  for (const ast::node::Statement& statement : statements) {
    boost::apply_visitor(
        [this](const auto& node) {
          using Node = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<Node, ast::node::Lexicon>) {
            if (enabled) visit(node);
          } else if constexpr (std::is_same_v<Node, ast::node::Rule>) {
            visit(node.capture.items);
          } else if constexpr (std::is_same_v<Node, ast::node::Namespace> ||
                               std::is_same_v<Node, ast::node::PriorityGroup>) {
            visit(node.statements);
          } else if constexpr (std::is_same_v<Node, ast::node::StatementDecorator>) {
            // Every value other than "on" switches the check off.
            if (node.keyword == statement_decorators::keywords::stem) enabled = node.value == "on";
          }
        },
        statement);
  }
}

// Chooses the checker from the first "input" attribute and afresh for each lexicon, so the choice
// made for the one before does not carry over.
void StemCheckerVisitor::visit(const ast::node::Lexicon& lexicon) {
  std::string input;
  for (const auto& [key, value] : lexicon.attributes) {
    if (key == "input") {
      input = value;
      break;
    }
  }
  switch (get_stream_type(input)) {
    case text_stream_type::stem:
      lexicon_checker = std::make_shared<CheckLexiconStem>(blackboard);
      break;
    case text_stream_type::normalized_stem:
      lexicon_checker = std::make_shared<CheckLexiconNormalizedStem>(blackboard);
      break;
    default:
      lexicon_checker = std::make_shared<CheckLexiconNone>();
      break;
  }
  // An entry without a normalized form is passed with its text in both places.
  for (const ast::node::LexiconEntry& entry : lexicon.entries) {
    (*lexicon_checker)(entry.location, entry.text,
                       entry.normalized ? *entry.normalized : entry.text);
  }
}

// Descends through captures, concepts and groups down to the tokens; other kinds of item are
// passed over.
void StemCheckerVisitor::visit(const ast::node::RuleItems& items) {
  for (const ast::node::RuleItem& item : items) {
    boost::apply_visitor(
        [this](const auto& node) {
          using Node = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<Node, ast::node::RuleCapture> ||
                        std::is_same_v<Node, ast::node::RuleConcept>) {
            visit(node.items);
          } else if constexpr (std::is_same_v<Node, ast::node::RuleGroup>) {
            visit(node.members);
          } else if constexpr (std::is_same_v<Node, ast::node::RuleToken>) {
            // Rules are walked even while the check is off; the switch is tested here, at the
            // token, before a checker is made.
            if (!enabled) return;
            // Made at the first token met while the check is on and kept for the rest of the walk.
            if (!token_checker) token_checker = std::make_shared<CheckLexiconStem>(blackboard);
            if (node.stem) (*token_checker)(node.location, *node.stem, *node.stem);
          }
        },
        item);
  }
}

void visit(Blackboard& blackboard, const ast::node::Root& root) {
  // The checkers dereference the analyser without a test of their own, so a build without one must
  // stop here.
  if (!blackboard.analyzer) return;
  StemCheckerVisitor visitor(blackboard);
  visitor.visit(root.statements);
}

std::string unicode_print(const std::string& text) {
  std::string out;
  const char* it = text.data();
  const char* end = it + text.size();
  // Invalid escapes are only collected: a message shows the character they stand for.
  jov::string::unicode::ErrorCode ignored;
  while (it < end) {
    const unsigned int c = jov::string::unicode::next_parse_error_code(
        it, end, jov::string::unicode::no_special_escape_characters, &ignored);
    if (u_isalnum(static_cast<UChar32>(c)) || (c >= 0x20 && c <= 0x2F)) {
      append_utf8(out, c);
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", c);
      out += "<\\u";
      out += hex;
      out += ">";
    }
  }
  return out;
}

}  // namespace analytics
}  // namespace compiler
}  // namespace jov
