// Expectations of in-source tests, their comparison with the concepts found, and the report.
#include "build_clients/expected_results.h"

#include <cctype>

#include "compiler/frontend/reporting.h"
#include "compiler/frontend/syntax_tree.h"
#include "util/escapes.h"

namespace jov {
namespace compiler {
namespace {

// The bytes trimmed from both ends: a blank and every control byte up to carriage return.
bool is_trimmed(char c) {
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, pass the
  // comparison with 0x0D and be cut off the ends of a text.
  const auto byte = static_cast<unsigned char>(c);
  return byte == 0x20 || byte <= 0x0D;
}

void trim(std::string& text) {
  size_t begin = 0;
  while (begin < text.size() && is_trimmed(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && is_trimmed(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
}

std::string without_spaces(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

// The length test comes first because the subtraction is unsigned and would wrap round for a
// suffix longer than the text.
bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "{ text } = uri;" after the kind and its status.
std::string expectation_line(const char* kind, const ExpectedResult& e) {
  return std::string(kind) + status_msg(e.found) + ": { " + e.text + " } = " + e.uri + ";";
}

}  // namespace

ExpectedResult::ExpectedResult(const std::string& value) {
  // The last "=" separates, so the text may contain the sign itself: "a=b=uri" gives the text
  // "a=b" and the uri "uri".
  const size_t equals = value.rfind('=');
  if (equals == std::string::npos) {
    text = value;
  } else {
    text = value.substr(0, equals);
    uri = value.substr(equals + 1);
    trim(uri);
  }
  // Also trims the text member in place, since it is passed by reference: " big dog " is kept as
  // "big dog" and compared as "bigdog".
  identifier = make_string_identifier(text);
}

// The identifier is built from the member text, already cleaned up, not from the parameter. This
// relies on text being declared before identifier in the struct, because members are initialised
// in declaration order.
ExpectedResult::ExpectedResult(const std::string& text_, const std::string& uri_)
    : text(jov::string::cleanup_input_data(text_)), identifier(without_spaces(text)), uri(uri_) {}

std::string make_string_identifier(std::string& text) {
  trim(text);
  std::string identifier = without_spaces(text);
  static const std::string kRightQuote = "\xE2\x80\x99";
  for (size_t at = identifier.find(kRightQuote); at != std::string::npos;
       at = identifier.find(kRightQuote, at + 1)) {
    identifier.replace(at, kRightQuote.size(), "'");
  }
  return identifier;
}

// Follows the next links from the concept and gathers tokens until one reaches its end offset;
// other annotations on the way are passed over. For a concept ending at 7 with tokens ending at 3
// and 9, both literals are taken.
void CollectConcepts::visit(const qel::common::Concept& concept_) {
  if (concept_.uri == "Sentence") return;
  std::string text;
  for (const qel::common::Annotation* a = concept_.next; a != nullptr; a = a->next) {
    if (a->type != qel::common::AnnotationType::Token) continue;
    if (!text.empty()) text += ' ';
    text += static_cast<const qel::common::Token*>(a)->literal;
    if (a->end_offset >= concept_.end_offset) break;
  }
  trim(text);
  CollectedConcept copy{concept_.uri, concept_.begin_offset, concept_.end_offset,
                        concept_.attributes};
  concepts.emplace_back(std::move(copy), TokenData{text, without_spaces(text)});
}

void collect_results(const ast::node::Rule&, const std::string& location,
                     std::vector<ExpectedResult>& results, const CollectConcepts& concepts) {
  // With no concepts each expectation keeps found as it was, false by default, and so counts as
  // failed in check_for_errors.
  if (results.empty() || concepts.concepts.empty()) return;
  for (ExpectedResult& e : results) {
    for (const auto& [c, t] : concepts.concepts) {
      const bool uri_matches =
          c.uri == e.uri || (e.uri == "nvk::filter" && starts_with(c.uri, "nvk::filter"));
      if (!uri_matches) continue;
      // The right uri on another text is only a near miss: it is noted and the search goes on, so
      // an expectation met later may still carry such warnings.
      if (e.identifier != t.identifier) {
        e.warnings.push_back("  @match(warning): rule matches also '" + t.text + "' as '" +
                             e.uri + "'.");
        continue;
      }
      if (location.empty()) {
        e.found = true;
        break;
      }
      bool has_rule = false;
      std::string rules;
      // Goes through all attributes, since "_rule" may occur more than once; one value ending with
      // the location is enough.
      for (const auto& [key, value] : c.attributes) {
        if (key != "_rule") continue;
        has_rule = true;
        rules += value + ",";
        if (ends_with(value, location)) {
          e.found = true;
        } else {
          e.warnings.push_back("    Found overlapping rule : " + value);
        }
      }
      // A concept that names no rule gives nothing to compare with the location and is accepted.
      if (!has_rule) e.found = true;
      if (e.found) break;
      e.warnings.push_back("    Rule matches but from " + std::string("rule : [") + rules + "]");
    }
  }
}

// Compares uris only, exactly, and stops at the first hit: one call adds at most one message, and
// the entries after it are not looked at.
bool check_for_not_expected_results(const ast::node::Rule&,
                                    std::vector<NotExpectedResult>& not_expected,
                                    const CollectConcepts& concepts) {
  for (NotExpectedResult& n : not_expected) {
    for (const auto& [c, t] : concepts.concepts) {
      if (c.uri != n.uri) continue;
      n.messages.push_back(std::string("  @not_expected") + "(failed)" + "found : " + c.uri + ";");
      return true;
    }
  }
  return false;
}

// Warnings do not count, and an empty list gives false.
bool check_for_errors(const std::vector<ExpectedResult>& results) {
  for (const ExpectedResult& e : results) {
    if (!e.found || !e.errors.empty()) return true;
  }
  return false;
}

// Belongs before collect_results, which compares the uri as it stands: an expectation written
// without "=" still has an empty one.
void set_default_uri(std::vector<ExpectedResult>& results, const std::string& uri) {
  for (ExpectedResult& e : results) {
    if (e.uri.empty()) e.uri = uri;
  }
}

const std::string& status_msg(bool ok) {
  static const std::string kOk = "(ok)";
  static const std::string kFailed = "(failed)";
  return ok ? kOk : kFailed;
}

void add_test_diagnostics(const ast::node::Rule& rule, const ExpectedResult& result) {
  for (const std::string& warning : result.warnings) compiler_warning(warning, rule.line, 0, 512);
  for (const std::string& error : result.errors) compiler_error(error, rule.line, 0, "", 512);
}

void LOG_TEST_RESULTS(Blackboard&, bool failed, const ast::node::Rule& rule,
                      const std::string&, const TestCase& test) {
  // A passed test is told in notes, a failed one in errors, line for line the same.
  const auto report = [&](const std::string& message) {
    if (failed) {
      compiler_error(message, rule.line, 0, "", 512);
    } else {
      compiler_note(message, rule.line, 0, 1024);
    }
  };
  report("@test" + status_msg(!failed) + ": " + test.text);
  for (const ExpectedResult& d : test.dependencies) {
    report(expectation_line("  @dependency", d));
    add_test_diagnostics(rule, d);
  }
  for (const ExpectedResult& e : test.expected) {
    report(expectation_line("  @expected", e));
    add_test_diagnostics(rule, e);
  }
  for (const NotExpectedResult& n : test.not_expected) {
    // A failed test lists only the entries that hold messages; one whose concept was not found
    // stays unmentioned.
    if (failed) {
      for (const std::string& message : n.messages) report(message);
    } else {
      report(std::string("  @not_expected") + "(ok)" + ": " + n.uri + "; has been filterd.");
    }
  }
}

}  // namespace compiler
}  // namespace jov
