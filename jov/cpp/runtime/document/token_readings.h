// Token readings from the result texts of lexicon lookups, and the editing of a token's
// readings. A result text is "stem+POS+attribute..." (a leading backslash is dropped, so a
// stem may start with '#'), or a compound: '#', then optionally "+property+...#", then
// optionally "$stem[+POS]#", then the components "stem+POS+...", separated by '#'.
//
// None of these throws on a malformed result text: the line is reported on standard error
// and the token is left in the shape described per function. Not thread-safe: a token
// belongs to the thread that owns its document.
#pragma once

#include <string>
#include <vector>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {

// Appends the reading of one result text to the token. A plain result of fewer than two
// '+'-separated pieces adds nothing. A compound sets token_flag::compound and adds one reading
// of weight 1.0 (whatever `weight` says) with the compound's parts as components; when no
// stem or POS can be derived from them it becomes the reading "Nn-Std" of the literal, and
// the token loses property "compound" and gains "invalid".
void import_result_in_token_obj(Token* token, const std::string& result, double weight);

// Replaces the token's readings by those of `results`, each of weight 1/n; nothing at all
// when `results` is empty. Sets token_flag::tag when the token has property "tag".
void assign_tlex_results_token_obj(Token* token, const std::vector<std::string>& results);
// As assign, but appends to the readings the token has.
void append_tlex_results_token_obj(Token* token, const std::vector<std::string>& results);

// The readings `results` give, each of weight 1/n, when every text is a well-formed plain
// result: those depend on the texts alone, so a document may keep them for each token that gets
// the same answer. False, `out` then unspecified, for a compound or a malformed text (their
// import reads or changes the token, or complains).
bool plain_readings(const std::vector<std::string>& results, Readings& out);

// Appends `more` to `into`: all of it when `into` is empty, else each text not yet in `into`
// (texts appended by this call included). `more` is left as it was.
void merge_lookup_results(std::vector<std::string>& into, std::vector<std::string>& more);

// Removes every reading whose morpho_syntax holds exactly `attribute`.
void remove_pos_with_morpho_syntax(Token* token, const std::string& attribute);

// Appends the reading "Markup" of weight 1.0 whose stem is the literal, cut at its first blank
// and closed with ">" when it holds one ("<a href=x>" gives "<a>").
void add_markup_info(Token* token);

}  // namespace norvik
}  // namespace jov
