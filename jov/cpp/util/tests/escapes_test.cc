// Escape-aware reading, decoding, trimming and the lexicon-input clean-ups.
#include "util/escapes.h"

#include <gtest/gtest.h>
#include <utf8.h>

#include <stdexcept>
#include <string>

#include "util/exception.h"

namespace jov {
namespace string {
namespace unicode {
namespace {

struct ReadResult {
  // For a refused escape this is the escaped character itself; for an accepted one it is the
  // backslash.
  unsigned int code_point;
  // Counted in bytes, not characters.
  size_t moved;
};

// Reads one code point through each of the three position forms and checks that they agree.
ReadResult read_one(const std::string& text, const std::set<char>& valid, ErrorCode* error) {
  // The reader takes its position by reference and advances it, so the distance from the start of
  // the text gives the bytes consumed.
  const char* pointer = text.data();
  const unsigned int by_pointer =
      next_parse_error_code(pointer, text.data() + text.size(), valid, error);
  // The mutable iterator form needs a string it could write to, so it walks a copy; each position
  // is then measured from the start of its own string.
  std::string copy = text;
  std::string::iterator mutable_it = copy.begin();
  // Takes the reports of the two further reads. Error text accumulates in a record, so passing the
  // caller's one again would repeat the message there.
  ErrorCode scratch;
  EXPECT_EQ(next_parse_error_code(mutable_it, copy.end(), valid, &scratch), by_pointer);
  std::string::const_iterator const_it = text.begin();
  EXPECT_EQ(next_parse_error_code(const_it, text.end(), valid, &scratch), by_pointer);
  const size_t moved = static_cast<size_t>(pointer - text.data());
  EXPECT_EQ(static_cast<size_t>(mutable_it - copy.begin()), moved);
  EXPECT_EQ(static_cast<size_t>(const_it - text.begin()), moved);
  return {by_pointer, moved};
}

TEST(NextParse, Table) {
  struct Case {
    const char* text;
    const std::set<char>* valid;
    unsigned int code_point;
    // Bytes the position advances: "\U0001F600" takes 10, a backslash, the U and eight digits.
    size_t moved;
    const char* error_text;  // "" when the escape is accepted
  };
  const auto* def = &default_valid_escape_characters;
  const auto* token = &token_valid_escape_characters;
  const auto* lexicon = &lexicon_valid_escape_characters;
  const auto* none = &no_special_escape_characters;
  const Case cases[] = {
      {"a", def, 'a', 1, ""},
      {"\xC3\xA9x", def, 0xE9, 2, ""},
      {"\\u00e9!", def, 0xE9, 6, ""},
      {"\\x41", def, 0x41, 4, ""},
      {"\\U0001F600", def, 0x1F600, 10, ""},
      {"\\u0041", none, 0x41, 6, ""},  // numeric escapes whatever the set
      {"\\(", def, '\\', 1, ""},       // position left on the escaped character
      {"\\:", def, '\\', 1, ""},
      {"\\=", token, '\\', 1, ""},
      {"\\'", lexicon, '\\', 1, ""},
      {"\\=", lexicon, '=', 2, "Invalid escaped character [0x3d(=)]"},
      {"\\'", def, '\'', 2, "Invalid escaped character [0x27(')]"},
      {"\\q", def, 'q', 2, "Invalid escaped character [0x71(q)]"},
      {"\\(", none, '(', 2, "Invalid escaped character [0x28(()]"},
      {"\\\xC3\xA9", def, 0xE9, 3, "Invalid escaped character [0xe9]"},
      {"\\\x7F", def, 0x7F, 2, "Invalid escaped character [0x7f]"},
  };
  for (const Case& c : cases) {
    // A fresh record for each row, because messages are appended and an earlier row's text would
    // still be there.
    ErrorCode error;
    const ReadResult result = read_one(c.text, *c.valid, &error);
    EXPECT_EQ(result.code_point, c.code_point) << c.text;
    EXPECT_EQ(result.moved, c.moved) << c.text;
    // The flag expected follows from the text: a row with a message expects 1, a row with ""
    // expects 0. A refused escape is no failure of the read: "\q" reports, yet still gives 'q' and
    // moves 2 bytes.
    EXPECT_EQ(error.error, *c.error_text ? 1 : 0) << c.text;
    EXPECT_EQ(error.text, c.error_text) << c.text;
  }
}

TEST(NextParse, AcceptedEscapeReturnsBackslashThenCharacter) {
  const std::string text = "\\(x";
  const char* it = text.data();
  const char* end = it + text.size();
  // The first read returns the backslash and steps over that byte alone, so the second read meets
  // '(' as a plain character. Three bytes thus take three reads, and a caller sees the escape as
  // two code points.
  EXPECT_EQ(next_parse(it, end, default_valid_escape_characters), '\\');
  EXPECT_EQ(next_parse(it, end, default_valid_escape_characters), '(');
  EXPECT_EQ(next_parse(it, end, default_valid_escape_characters), 'x');
  EXPECT_EQ(it, end);
}

TEST(NextParse, WithoutErrorRecordReportsOnStandardError) {
  const std::string text = "\\q\\w";
  const char* it = text.data();
  const char* end = it + text.size();
  // Capturing has to begin before the first read, since both calls below write their message at
  // once.
  testing::internal::CaptureStderr();
  EXPECT_EQ(next_parse(it, end, default_valid_escape_characters), 'q');
  // A null record is allowed and acts like next_parse, which has no record to fill.
  EXPECT_EQ(next_parse_error_code(it, end, default_valid_escape_characters, nullptr), 'w');
  // No newline or other separator is written between the two messages.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Invalid escaped character [0x71(q)]Invalid escaped character [0x77(w)]");
}

TEST(NextParse, MalformedNumericEscapesThrow) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The four backslashes of this literal are two in the message itself. Nothing follows "context:"
  // in the text compared.
  const char* u_message = "Invalid unicode escape sequence. \\\\u requires 4 digits\n context:";
  const Case cases[] = {
      {"\\u12", u_message},
      {"\\uZZZZ", u_message},
      {"\\u00g1", u_message},
      {"\\x4", "Invalid unicode escape sequence. \\\\x requires 2 digits\n context:"},
      {"\\U0001F60", "Invalid unicode escape sequence. \\\\U requires 8 digits\n context:"},
  };
  for (const Case& c : cases) {
    // The position points into this string, so it has to stay alive until the read is over.
    const std::string text = c.text;
    const char* it = text.data();
    ErrorCode error;
    try {
      next_parse_error_code(it, text.data() + text.size(), default_valid_escape_characters,
                            &error);
      // Unlike FAIL, this does not leave the test, so the checks below and the remaining rows
      // still run.
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
    // A malformed numeric escape is reported by the exception alone; the record stays as it was
    // constructed.
    EXPECT_EQ(error.error, 0) << c.text;
    EXPECT_EQ(error.text, "") << c.text;
  }
}

TEST(NextParse, DecodingErrorsPassThrough) {
  const std::set<char>& valid = default_valid_escape_characters;
  // The position must be a named variable because the reader advances it; the lambda drops it and
  // keeps only the value or the exception.
  auto read = [&](const std::string& text) {
    const char* it = text.data();
    return next_parse(it, text.data() + text.size(), valid);
  };
  // After the backslash there is no character left to read, which ends the same way as reading an
  // empty text.
  EXPECT_THROW(read("\\"), utf8::not_enough_room);
  EXPECT_THROW(read(""), utf8::not_enough_room);
  // A lead byte that announces one more byte, cut off there, differs from a stray continuation
  // byte such as 0x80, which cannot start a character at all.
  EXPECT_THROW(read("\xC3"), utf8::not_enough_room);
  EXPECT_THROW(read("\x80"), utf8::invalid_utf8);
  // All eight digits are present, so this is not the malformed case; the number itself is refused,
  // with a standard exception rather than one of the UTF-8 library's.
  EXPECT_THROW(read("\\UFFFFFFFF"), std::out_of_range);
}

TEST(Decode, Table) {
  struct Case {
    const char* text;
    const char* decoded;
    const char* error_text;
  };
  const Case cases[] = {
      {"a\\u0062\\(c", "ab\\(c", ""},
      {"\\x41\\U0001F600", "A\xF0\x9F\x98\x80", ""},
      {"\\q\\w", "qw",
       "Invalid escaped character [0x71(q)]Invalid escaped character [0x77(w)]"},
      {"\\x5C", "\\", ""},  // an escaped backslash that ends the text stands alone
      {"\\x5Cn", "\\n", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    ErrorCode error;
    EXPECT_EQ(detail::decode(text.data(), text.data() + text.size(),
                             default_valid_escape_characters, &error),
              c.decoded)
        << c.text;
    EXPECT_EQ(error.text, c.error_text) << c.text;
  }
}

TEST(Decode, SurrogateEscapesAreNotCombined) {
  // In UTF-16 these two values together stand for U+1F600. Each escape is decoded by itself here,
  // and a lone surrogate has no valid UTF-8 form, so encoding the first one already throws.
  const std::string text = "\\uD83D\\uDE00";
  EXPECT_THROW(detail::decode(text.data(), text.data() + text.size(),
                              default_valid_escape_characters, nullptr),
               utf8::invalid_code_point);
}

TEST(CleanAndTrim, Table) {
  struct Case {
    const char* text;
    const char* cleaned;
  };
  const Case cases[] = {
      {" \t\\u0041  b  ", "A b"},
      {"\r\n a \x01", "a"},
      {"\\x5Cu0041", "A"},  // the second pass decodes what the first produced
      {"x\\(  y", "x\\( y"},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    // The function edits its argument in place, so each row needs a string of its own.
    std::string text = c.text;
    ErrorCode error;
    clean_and_trim(text, default_valid_escape_characters, &error);
    EXPECT_EQ(text, c.cleaned) << c.text;
    EXPECT_EQ(error.error, 0) << c.text;
  }
}

}  // namespace
}  // namespace unicode

namespace {

TEST(CleanupInput, ConverterTableAndApostrophes) {
  // U+201C x U+201D U+2018 U+2019 U+0141 U+201A U+204E
  const std::string text =
      "\xE2\x80\x9Cx\xE2\x80\x9D\xE2\x80\x98\xE2\x80\x99\xC5\x81\xE2\x80\x9A\xE2\x81\x8E";
  // U+2019 is the one mark of this text that cleanup_input keeps; U+0141 comes out as a plain
  // small l.
  EXPECT_EQ(cleanup_input(text), "\"x\"'\xE2\x80\x99l,*");
  // The data form has a narrower reach: both single quotes, U+2018 and U+2019, become apostrophes
  // and the rest stays as it was.
  EXPECT_EQ(cleanup_input_data(text),
            "\xE2\x80\x9Cx\xE2\x80\x9D''\xC5\x81\xE2\x80\x9A\xE2\x81\x8E");
  // The first two bytes of a three-byte character: truncated input throws instead of being copied
  // through.
  EXPECT_THROW(cleanup_input("\xE2\x80"), utf8::not_enough_room);
}

TEST(CleanupNormalizedEntry, Table) {
  struct Case {
    const char* entry;
    const char* result;
    int status;  // starts at -1, which means "left alone"
  };
  // A " - " between two words becomes one space and gives 1; " _ " also gives 1 but stays in the
  // text. A single word changed by normalizing gives 2. "Caf\xC3\xA9-bar" is changed too, yet its
  // status is left alone, so callers cannot take -1 to mean an unchanged text. A dash with a word
  // on one side only is no separator.
  const Case cases[] = {
      {"Foo - Bar", "foo bar", 1},
      {"a _ b", "a _ b", 1},
      {"Caf\xC3\xA9", "cafe", 2},
      {"FOO", "foo", 2},
      {"Caf\xC3\xA9-bar", "cafe-bar", -1},
      {"- a", "- a", -1},
      {"a -", "a -", -1},
      {"cafe", "cafe", -1},
  };
  for (const Case& c : cases) {
    // Set again for every row, so that a status written for an earlier row cannot pass for this
    // one's.
    int status = -1;
    EXPECT_EQ(cleanup_normalized_entry(c.entry, status), c.result) << c.entry;
    EXPECT_EQ(status, c.status) << c.entry;
  }
}

}  // namespace
}  // namespace string
}  // namespace jov
