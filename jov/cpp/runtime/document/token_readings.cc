// Reading lookup result texts into token readings. This runs once per reading of every token
// looked up, so texts are walked as views and only the reading's own strings are allocated.
#include "runtime/document/token_readings.h"

#include <algorithm>
#include <string_view>

#include "format/pos_table.h"
#include "util/output.h"

namespace jov {
namespace norvik {
namespace {

constexpr std::string_view::size_type npos = std::string_view::npos;

// The one place that writes the complaints about malformed result texts.
void report(const std::string& line) { jov::output::err() << line << '\n'; }

void set_pos(MorphData& reading, std::string_view pos) { reading.set_pos(pos); }

// A text in the plain form "stem+POS[+attribute...]", cut at its first two '+'.
struct PlainResult {
  std::string_view stem;
  std::string_view pos;
  std::string_view attributes;  // the text after the second '+'
  bool has_attributes = false;  // there is a second '+' ("a+b+" has one empty attribute)
};

// False when the text has no '+' (fewer than two pieces).
bool split_plain(std::string_view text, PlainResult& out) {
  const auto first = text.find('+');
  if (first == npos) return false;
  out.stem = text.substr(0, first);
  const std::string_view after = text.substr(first + 1);
  const auto second = after.find('+');
  out.pos = after.substr(0, second);
  out.has_attributes = second != npos;
  out.attributes = out.has_attributes ? after.substr(second + 1) : std::string_view();
  return true;
}

void fill(MorphData& reading, const PlainResult& plain, double weight) {
  reading.stem.assign(plain.stem);
  set_pos(reading, plain.pos);
  reading.weight = weight;
  if (!plain.has_attributes) return;
  std::string_view rest = plain.attributes;
  reading.morpho_syntax.reserve(1 + std::count(rest.begin(), rest.end(), '+'));
  for (;;) {
    const auto at = rest.find('+');
    reading.morpho_syntax.emplace_back(rest.substr(0, at));
    if (at == npos) break;
    rest.remove_prefix(at + 1);
  }
}

// Calls f(piece, is_last) for each piece of `text` between `separator`s, empty pieces
// included; an empty text has no pieces.
template <class F>
void for_each_piece(std::string_view text, char separator, F f) {
  if (text.empty()) return;
  for (;;) {
    const auto at = text.find(separator);
    f(text.substr(0, at), at == npos);
    if (at == npos) return;
    text.remove_prefix(at + 1);
  }
}

// The section that starts `rest` up to its next '#', which is consumed too.
std::string_view take_section(std::string_view& rest) {
  const auto end = rest.find('#');
  const std::string_view section = rest.substr(0, end);
  rest = end == npos ? std::string_view() : rest.substr(end + 1);
  return section;
}

void import_plain(Token* token, std::string_view text, const std::string& result, double weight) {
  PlainResult plain;
  if (!split_plain(text, plain)) {
    report("Internal Error: Invalid dictionary entry.[" + result +
           "], missing + in output label to separate the POS and the stem.");
    return;
  }
  fill(token->readings.emplace_back(), plain, weight);
}

void import_compound(Token* token, const std::string& result) {
  token->token_flags.set(token_flag::compound);
  MorphData& reading = token->readings.emplace_back();
  reading.weight = 1.0;
  reading.morpho_syntax.emplace_back("compound");

  std::string_view rest(result);
  rest.remove_prefix(1);  // '#'
  if (!rest.empty() && rest.front() == '+') {
    rest.remove_prefix(1);
    for_each_piece(take_section(rest), '+',
                   [&](std::string_view property, bool) { token->properties.emplace(property); });
  }
  if (!rest.empty() && rest.front() == '$') {
    rest.remove_prefix(1);
    const std::string_view section = take_section(rest);
    if (!section.empty()) {
      const auto plus = section.find('+');
      reading.stem.assign(section.substr(0, plus));
      if (plus != npos && section.find('+', plus + 1) == npos) {
        set_pos(reading, section.substr(plus + 1));
      }
    }
  }
  // A stem section with both a stem and a POS needs nothing derived; its components are kept.
  const bool given = !reading.stem.empty() && !reading.pos.empty();

  std::string stem;            // the stems of the parts, joined
  std::string_view saved_pos;  // the POS of the last part before the final one
  int parts = 0;
  for_each_piece(rest, '#', [&](std::string_view component, bool last) {
    PlainResult c;
    if (!split_plain(component, c)) return;
    const bool clitic = c.pos == "Clit";
    if (last && clitic) {
      reading.morpho_syntax[0] = "clitic";
      if (reading.stem.empty()) reading.stem = stem;
      if (reading.pos.empty()) set_pos(reading, saved_pos);
    } else if (last) {
      stem.append(c.stem);
      if (reading.pos.empty()) set_pos(reading, c.pos);
      if (reading.stem.empty()) reading.stem = stem;
      ++parts;
    } else {
      if (reading.stem.empty()) stem.append(c.stem);
      if (reading.pos.empty()) saved_pos = c.pos;
      if (!clitic) ++parts;
    }
  });

  if (parts > 0 || given) {
    for_each_piece(rest, '#', [&](std::string_view component, bool) {
      MorphData& part = reading.components.emplace_back();
      PlainResult c;
      if (split_plain(component, c)) {
        fill(part, c, 1.0);
        return;
      }
      report("Error in dictionary fst:[" + result + "], literal:[" + token->literal +
             "]. Missing Pos for component:" + std::string(component));
      token->properties.emplace("missing_pos");
      set_pos(part, "none");
      part.stem = component.empty() ? std::string("no_stem") : std::string(component);
      part.weight = 1.0;
    });
    return;
  }

  // Nothing to derive a stem or a POS from: the literal as a noun.
  reading.morpho_syntax.clear();
  token->properties.erase("compound");
  token->properties.emplace("invalid");
  reading.stem = token->literal;
  set_pos(reading, "Nn-Std");
}

void import_all(Token* token, const std::vector<std::string>& results) {
  const double weight = 1.0 / static_cast<double>(results.size());
  // One buffer of the final size: growing by doubling leaves unused readings behind.
  token->readings.reserve(token->readings.size() + results.size());
  for (const std::string& result : results) {
    import_result_in_token_obj(token, result, weight);
    if (token->properties.count("tag") != 0) token->token_flags.set(token_flag::tag);
  }
}

}  // namespace

void import_result_in_token_obj(Token* token, const std::string& result, double weight) {
  if (!result.empty() && result.front() == '#') {
    import_compound(token, result);
    return;
  }
  std::string_view text(result);
  if (!text.empty() && text.front() == '\\') text.remove_prefix(1);
  import_plain(token, text, result, weight);
}

void assign_tlex_results_token_obj(Token* token, const std::vector<std::string>& results) {
  if (results.empty()) return;
  token->readings.clear();
  import_all(token, results);
}

void append_tlex_results_token_obj(Token* token, const std::vector<std::string>& results) {
  if (results.empty()) return;
  import_all(token, results);
}

bool plain_readings(const std::vector<std::string>& results, Readings& out) {
  out.clear();
  if (results.empty()) return false;
  out.reserve(results.size());
  const double weight = 1.0 / static_cast<double>(results.size());
  for (const std::string& result : results) {
    std::string_view text(result);
    if (!text.empty() && text.front() == '#') return false;
    if (!text.empty() && text.front() == '\\') text.remove_prefix(1);
    PlainResult plain;
    if (!split_plain(text, plain)) return false;
    fill(out.emplace_back(), plain, weight);
  }
  return true;
}

void merge_lookup_results(std::vector<std::string>& into, std::vector<std::string>& more) {
  if (into.empty()) {
    into.insert(into.end(), more.begin(), more.end());
    return;
  }
  for (const std::string& text : more) {
    if (std::find(into.begin(), into.end(), text) == into.end()) into.push_back(text);
  }
}

void remove_pos_with_morpho_syntax(Token* token, const std::string& attribute) {
  token->readings.remove_if([&](const MorphData& reading) {
    const auto& attributes = reading.morpho_syntax;
    return std::find(attributes.begin(), attributes.end(), attribute) != attributes.end();
  });
}

void add_markup_info(Token* token) {
  const CompactString& literal = token->literal;
  const auto blank = literal.find(' ');
  std::string stem = blank == std::string::npos ? literal.str() : literal.substr(0, blank) + ">";
  token->add("Markup", stem, 1.0);
}

}  // namespace norvik
}  // namespace jov
