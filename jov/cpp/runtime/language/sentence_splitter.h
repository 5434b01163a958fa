// The rule-based sentence splitter: one pass over a document's text that cuts it into
// sentences at final punctuation, line breaks, header prefixes and over-long stretches, has
// each sentence tokenised at once, and queues the abbreviation and header-prefix spans the
// tokenizer must keep whole.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "util/regex.h"

namespace jov {
namespace norvik {

class Blackboard;

// Option and configuration keys the splitter reads.
extern const char sentyziser[];        // "sentyziser"
extern const char tokenizer_locale[];  // "tokenizer_locale"
extern const char resolve_hyphen[];    // "resolve_hyphen"

// Settings taken from the "sentyziser" value.
struct SentenceOptions {
  // Fills the settings from a comma-separated value; the first item is read as a base-10
  // integer into max_line_breaks. An item that is not a number is logged at error level for
  // the analysis runtime and the count is kept; an empty value changes nothing. Throws
  // std::out_of_range for a number beyond int.
  void set_options(const std::string& value);

  int max_line_breaks = 3;  // single line breaks a sentence may span
};

// The parts of the header-prefix pattern; each group opens with "(:?", a capturing group with
// an optional colon, kept so for the texts it accepts.
extern const char header_prefix_pattern_nr[];       // "(:?[0-9]{1,2}[a-z]?[.)]){1,4}"
extern const char header_prefix_pattern_letters[];  // "(:?[a-z][1-9]?[.)]){1,4}"
// The whole header-prefix pattern text: numbered, lettered, Roman and "#" prefixes.
std::string get_header_prefix();
// get_header_prefix() compiled once when the library is loaded; case-sensitive, matched
// against whole ranges only. Read-only, so any thread may use it.
extern const jov::Regex header_prefix_pattern;
// Whether header_prefix_pattern matches [first, last) whole, read without the matcher (the
// splitter asks it of every dotted word at a line start).
bool is_header_prefix(const char* first, const char* last);

// Character classes of the splitter, over code points.
bool has_internet_sym(unsigned int c);       // "/" or "@"
bool has_dots(unsigned int c);               // "."
bool abbrev_end(unsigned int c);             // ".", "/", "@" or alphanumeric
bool abbrev_allowed_abbrev(unsigned int c);  // a letter of either case, a digit, "-./:@"
bool abbrev_begin(unsigned int c);           // tab, line feed, carriage return, space
bool is_bullet_point(unsigned int c);        // "*", "+", "-"
bool is_ellipsis(unsigned int c);            // U+2026
bool end_of_sentence(unsigned int c);        // "!", ".", "?", U+2026
bool end_of_sentence_QE(unsigned int c);     // "?", "!"
bool end_of_sentence_crfl(unsigned int c, bool line_feed);  // "." with line_feed set

// Splits text[0, length) into sentences appended to the blackboard's document collection,
// each tokenised at once (the blackboard needs its tokenizer) and, when it got a token,
// recorded in the sentence table; a sentence without token is dropped. Abbreviation and
// header-prefix spans are queued on blackboard.dot_candidates. `sentyziser_value` is read by
// SentenceOptions::set_options. With `hyphen_repair` words hyphenated across a line break are
// rejoined by rewriting `text` in place; its length and every offset stay as they were.
// Any standard exception (invalid UTF-8, a count out of range, a tokenizer error) is thrown
// again as jov::Exception "Could not process document: " + its message; the sentences made
// before it stay. Not thread-safe: one blackboard, one thread.
void split_sentences(Blackboard& blackboard, char* text, std::size_t length,
                     const std::string& sentyziser_value, bool hyphen_repair);

// Makes the sentence [sentence_start, end of the split) where the end is the split itself,
// or, when the split is on ASCII white space, just after the last character before it that
// is not white space. An empty span makes nothing. Afterwards sentence_start and split both
// point at the first character at or after the split that is not white space (text_end when
// there is none). `split` may be text_end.
void create_sentence_obj(Blackboard& blackboard, const char*& sentence_start,
                         const char*& split, const char* text_begin, const char* text_end);

// Whether a sentence starts after the punctuation `last` (the last of its run); `cursor` is
// just after it, `next` the first position after it that is not white space with its
// character `next_char` (0 at the text end), `line_feed` whether that white space held a line
// feed. Returns the split position (the cursor), or text_end for no split.
const char* sentence_begin_condition(unsigned int last, const char* cursor, const char* next,
                                     unsigned int next_char, bool line_feed,
                                     const char* text_end);

// The same after a dot inside or at the end of the dotted word [word_start, word_end);
// `cursor` is just after the dot. Returns where the sentence ends (word_end or the cursor),
// or text_end for no split.
const char* in_abbrev_sentence_begin_condition(const char* cursor, const char* word_start,
                                               const char* word_end, const char* next,
                                               unsigned int next_char, bool line_feed,
                                               const char* text_end);

// Reads a header line from `start`: it ends before a line feed or carriage return, right
// after a dot that is the seventh character read or later and is followed by a space, line
// feed or carriage return, or at text_end. Returns (true, end), or (false, start) when 101
// characters pass without an end. Throws utfcpp's exception for invalid UTF-8.
std::pair<bool, const char*> find_end_of_header(const char* start, const char* text_end);

// Rejoins a word hyphenated at the line break at `line_break` ("exam-\nple more" becomes
// "example   more"): the hyphen must be the last character before the break that is not ASCII
// white space, a single one, after `floor` (the start of the sentence still being collected),
// and the next line must go on with a lower-case a to z. Only the bytes from the hyphen to the
// character after the continued word change; the length stays. Returns the hyphen's position,
// where scanning resumes, or null when nothing changed.
char* rewrite_hyphen(const char* floor, char* line_break, char* text_end);

}  // namespace norvik
}  // namespace jov
