// The seven text streams with their offset maps, the span strings and input clean-up.
#include "runtime/document/text_streams.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace jov {
namespace norvik {
namespace {

// A token with an optional first reading (stem, pos) and the reading's components (stems).
struct TokenSpec {
  // Document offsets, end exclusive, passed on as given and not derived from the literal:
  // "Haustür" is 8 bytes long but is given the range 0 to 9.
  int32_t begin;
  int32_t end;
  std::string literal;
  std::string stem = "";  // no reading when empty
  // Used, like components, only when there is a stem, because make_token then adds a reading to
  // hold them.
  std::string pos = "Nn";
  std::vector<std::string> components = {};
  bool tag = false;
};

Token* make_token(const TokenSpec& spec) {
  auto* token = new Token(spec.begin, spec.end, spec.literal);
  if (!spec.stem.empty()) {
    // The part of speech goes before the stem here, the reverse of their order in TokenSpec.
    MorphData& reading = token->add(spec.pos, spec.stem, 1);
    for (const std::string& part : spec.components) reading.components.emplace_back("Nn", part, 1);
  }
  if (spec.tag) token->token_flags.set(token_flag::tag);
  return token;
}

// One sentence holding the tokens, closed by its end marker.
void fill(AnnotationCollection& document, const std::vector<TokenSpec>& tokens) {
  // The last token's end closes the sentence, so the specs must be in text order; an empty list
  // gives the range 0 to 0.
  const int32_t end = tokens.empty() ? 0 : tokens.back().end;
  auto* sentence = new Sentence(0, end);
  document.push_back(sentence);
  for (const TokenSpec& spec : tokens) sentence->collection.push_back(make_token(spec));
  sentence->collection.push_back(new EndOfStream(end));
}

// "buffer|begins|ends" with the maps as key>value lists.
std::string dump(const annotation_stream_info& info) {
  std::string out(info.buffer.begin(), info.buffer.end());
  out += "|";
  // Begins map a document offset to a buffer position. One offset may occur several times, as in
  // "10>0 10>0 10>4" for a tag token split into "ice" and "cream", so each entry is printed in
  // stored order.
  for (const auto& [offset, position] : info.token_begins) {
    out += std::to_string(offset) + ">" + std::to_string(position) + " ";
  }
  out += "|";
  // Ends run the other way, from buffer position to document offset: "2>4" says that the text
  // ending at buffer position 2 came from a token ending at 4.
  for (const auto& [position, offset] : info.token_ends) {
    out += std::to_string(position) + ">" + std::to_string(offset) + " ";
  }
  return out;
}

struct StreamCase {
  const char* name;
  text_stream_type type;
  std::vector<TokenSpec> tokens;
  // In dump's format, including the space after each written item and each map entry.
  std::string expected;
};

// Keeps test names readable in CTest's listing.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamTest, BuildsBufferAndMaps) {
  const StreamCase& c = GetParam();
  AnnotationCollection document;
  fill(document, c.tokens);
  const annotation_stream_info info = get_annotation_buffer(document, c.type);
  EXPECT_EQ(dump(info), c.expected);
  // Building a stream leaves the type at 0 whichever view was asked for; CollectionClearKeepsTypes
  // sets it on the stored stream itself.
  EXPECT_EQ(info.type, 0u);
}

const TokenSpec kNew{0, 3, "New"};
const TokenSpec kYork{4, 8, "York"};
const TokenSpec kWent{0, 4, "Went", "go"};
// Starting at 10 keeps document offsets and buffer positions apart from the first byte on.
const TokenSpec kIceCream{10, 19, "#icecream", "icecream", "Nn", {"ice", "cream"}, true};
const TokenSpec kHaustuer{0, 9, "Haustür", "haustür", "Nn", {"Haus", "Tür"}};

// A word without a reading is written in the stem, component and head views but gets no map entry:
// "Bob" follows "go" in the buffer, yet the maps hold just 0>0 and 2>4. In the component case
// "haus" fills 0 to 4, "tür" 5 to 9 because ü takes two bytes, the unmapped "ohne" 10 to 14, and
// "tag" 15 to 18, hence 14>15 and 18>17. A tag token without components writes nothing in the stem
// view but still leaves its begin, so "#ab" and "cd" both start at position 0.
INSTANTIATE_TEST_SUITE_P(
    Views, StreamTest,
    ::testing::Values(
        StreamCase{"LiteralKeepsCase", text_stream_type::literal, {kNew, kYork},
                   "New York |0>0 4>4 |3>3 8>8 "},
        StreamCase{"NormalizedLiteralDropsDashAndUnderscore",
                   text_stream_type::normalized_literal,
                   {{0, 5, "State"}, {5, 6, "-"}, {6, 8, "of"}, {9, 10, "_"}, {11, 13, "--"}},
                   "state of -- |0>0 6>6 11>9 |5>5 8>8 11>13 "},
        StreamCase{"NormalizedLiteralFoldsAccents", text_stream_type::normalized_literal,
                   {{0, 6, "Éclat"}}, "eclat |0>0 |5>6 "},
        StreamCase{"StemOfFirstReading", text_stream_type::stem, {kWent, {5, 8, "Bob"}},
                   "go Bob |0>0 |2>4 "},
        StreamCase{"StemOfTagTokenSplitsComponents", text_stream_type::stem, {kIceCream},
                   "ice cream |10>0 10>0 10>4 |3>19 9>19 "},
        StreamCase{"StemOfTagTokenWithoutComponents", text_stream_type::stem,
                   {{0, 3, "#ab", "ab", "Nn", {}, true}, {4, 6, "cd", "cd"}},
                   "cd |0>0 4>0 |2>6 "},
        StreamCase{"NormalizedStemLowersWordsWithoutReadings", text_stream_type::normalized_stem,
                   {{0, 4, "WENT", "Go"}, {5, 8, "BOB"}, {8, 9, "-", "-"}},
                   "go bob |0>0 |2>4 "},
        StreamCase{"ComponentLowersEveryPart", text_stream_type::component,
                   {kHaustuer, {10, 13, "OHNE"}, {14, 17, "Tag", "Tag"}},
                   "haus tür ohne tag |0>0 0>5 14>15 |4>9 9>9 18>17 "},
        StreamCase{"ComponentIgnoresTagFlag", text_stream_type::component, {kIceCream},
                   "ice cream |10>0 10>4 |3>19 9>19 "},
        StreamCase{"HeadIsLastComponent", text_stream_type::head,
                   {kHaustuer, {10, 13, "Ohne"}, kWent},
                   "tür ohne go |0>0 0>10 |4>9 12>4 "},
        StreamCase{"CanonicalSkipsTokens", text_stream_type::canonical, {kNew, kYork}, "||"},
        StreamCase{"UnknownTypeIsEmpty", text_stream_type::not_set, {kNew, kYork}, "||"}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST(TextStreams, EmptyCollectionGivesEmptyStreamsForEveryView) {
  AnnotationCollection document;
  for (int type = 0; type <= 7; ++type) {
    const annotation_stream_info info =
        get_annotation_buffer(document, static_cast<text_stream_type>(type));
    EXPECT_EQ(dump(info), "||") << type;
    EXPECT_EQ(info.type, 0u);
  }
}

TEST(TextStreams, CanonicalTakesConceptsAtAnyDepth) {
  AnnotationCollection document;
  Attributes paris;
  paris.add("canonical", "Paris");
  document.push_back(new Concept(0, 5, "City", paris));  // top level
  auto* sentence = new Sentence(6, 20);
  document.push_back(sentence);
  Attributes france;
  france.add("canonical", "France");
  sentence->collection.push_back(new Concept(6, 12, "Country", france));
  // Covers the same range as France but lacks the attribute, so it must add neither text nor map
  // entries; the same goes for the token after it.
  sentence->collection.push_back(new Concept(6, 12, "NoCanonical", Attributes()));
  sentence->collection.push_back(new Token(6, 12, "france"));
  const annotation_stream_info info =
      get_annotation_buffer(document, text_stream_type::canonical);
  EXPECT_EQ(dump(info), "Paris France |0>0 6>6 |5>5 12>12 ");
}

TEST(TextStreams, EmptyComponentStemStillMapped) {
  AnnotationCollection document;
  // The empty part still writes its separating space, which moves "b" to position 1. It ends where
  // it began, giving 0>3, while "b" ends at 2, giving 2>3.
  fill(document, {{0, 3, "#ab", "ab", "Nn", {"", "b"}, true}});
  const annotation_stream_info info = get_annotation_buffer(document, text_stream_type::stem);
  EXPECT_EQ(dump(info), " b |0>0 0>0 0>1 |0>3 2>3 ");
}

TEST(TextStreams, InvalidCodePointDropsRestOfOneItem) {
  // ED A0 80 encodes the surrogate U+D800.
  AnnotationCollection document;
  fill(document, {{0, 6, "ab\xED\xA0\x80z"}, {7, 9, "ok"}});
  ::testing::internal::CaptureStderr();
  const annotation_stream_info info = get_annotation_buffer(document, text_stream_type::literal);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning utf8::invalid_code_point\n");
  // The "z" after the bad bytes is lost, but the cut item still ends at its token's own end, 2>6,
  // and the next token is written whole from position 3.
  EXPECT_EQ(dump(info), "ab ok |0>0 7>3 |2>6 5>9 ");
}

TEST(TextStreams, InvalidUtf8IsThrown) {
  AnnotationCollection document;
  // The byte FF occurs nowhere in valid UTF-8, and here the error reaches the caller instead of
  // becoming a warning.
  fill(document, {{0, 2, "a\xFF"}});
  EXPECT_ANY_THROW(get_annotation_buffer(document, text_stream_type::normalized_literal));
}

TEST(TextStreams, CollectionClearKeepsTypes) {
  stream_collection_type streams;
  AnnotationCollection document;
  fill(document, {kNew});
  for (size_t i = 0; i < streams.size(); ++i) {
    streams[i] = get_annotation_buffer(document, text_stream_type::literal);
    // Distinct types let the check after clear() tell a kept type from one reset to 0.
    streams[i].type = static_cast<uint32_t>(i);
  }
  streams.clear();
  for (size_t i = 0; i < streams.size(); ++i) {
    EXPECT_EQ(dump(streams[i]), "||");
    EXPECT_EQ(streams[i].type, i);
  }
}

// A sentence list with a concept over some tokens: Concept, tokens..., EndAnnotation, EOS.
struct Span {
  // Needs at least one token, since the first and last give the concept and the sentence their
  // ranges.
  explicit Span(const std::vector<TokenSpec>& tokens, const Attributes& attributes = {}) {
    auto* sentence = new Sentence(0, tokens.back().end);
    document.push_back(sentence);
    concept_ = new Concept(tokens.front().begin, tokens.back().end, "C", attributes);
    AnnotationCollection& list = sentence->collection;
    list.push_back(concept_);
    for (const TokenSpec& spec : tokens) list.push_back(make_token(spec));
    auto* end = new EndAnnotation(tokens.back().end);
    end->add(concept_);
    // Concept and marker are linked both ways; SpanTest takes the end of its range from this
    // pointer.
    concept_->end_annotation = end;
    list.push_back(end);
    list.push_back(new EndOfStream(tokens.back().end));
  }
  // Counts from 1, starting after the concept: token(1) is the first token.
  Token* token(int n) { return find_next_token(AnnotationIterator(concept_), n); }

  AnnotationCollection document;
  // Also held by the sentence's collection inside document, so it must not be deleted here.
  Concept* concept_;
};

struct SpanCase {
  const char* name;
  std::vector<TokenSpec> tokens;
  // Changes the built tokens before any string is read, for what a TokenSpec cannot express; null
  // when nothing needs changing.
  std::function<void(Span&)> prepare;
  std::string literal;    // get_annotation_string over the concept's range
  // Spaces follow the offsets here: "," starting at 8, where "York" ends, is joined to it, while
  // the literal string puts a space between all tokens.
  std::string real;       // get_annotation_real_string over it
  std::string person;     // get_person_canonical
  // Joins each first reading's part of speech up to its first dash: "Nn-Pl", "Prop-Std" and "Prep"
  // give "NnPropPrep", and a token without a reading adds nothing.
  std::string pos;        // get_pos_sequence
};

// Keeps test names readable in CTest's listing.
void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.name; }

class SpanTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SpanTest, Strings) {
  const SpanCase& c = GetParam();
  Span span(c.tokens);
  if (c.prepare) c.prepare(span);
  const AnnotationIterator begin(span.concept_);
  const AnnotationIterator end(span.concept_->end_annotation);
  EXPECT_EQ(get_annotation_string(begin, end), c.literal);
  EXPECT_EQ(get_annotation_real_string(begin, end), c.real);
  // With no canonical attribute on the concept, the canonical form equals the literal string,
  // spaces before punctuation included.
  EXPECT_EQ(get_canonical(span.concept_), c.literal);
  EXPECT_EQ(get_person_canonical(span.concept_), c.person);
  EXPECT_EQ(get_pos_sequence(span.concept_), c.pos);
}

// The name cases pin when the real string takes the stem instead of the literal. "Annas" marked
// "giv" and read as "Prop-Std" becomes "Anna", and "Paul's" read as "Prop-Gen" becomes "Paul" with
// no property at all. A "guess" reading keeps the literal despite "Prop-Gen", and "fam" on a
// common noun changes nothing. The person form follows the real string with each word capitalised,
// so "Paul dog" becomes "Paul Dog".
INSTANTIATE_TEST_SUITE_P(
    Spans, SpanTest,
    ::testing::Values(
        SpanCase{"TouchingTokensJoin", {kNew, kYork, {8, 9, ","}}, nullptr, "New York ,",
                 "New York,", "New York,", ""},
        SpanCase{"DashTokensLeftOut", {{0, 4, "well"}, {4, 5, "-"}, {5, 10, "known"}}, nullptr,
                 "well - known", "well known", "Well Known", ""},
        SpanCase{"PersonInCamelCase", {{0, 4, "JOHN"}, {5, 10, "SMITH"}}, nullptr, "JOHN SMITH",
                 "JOHN SMITH", "John Smith", ""},
        SpanCase{"PosUpToFirstDash",
                 {{0, 4, "cats", "cat", "Nn-Pl"}, {5, 8, "Bob", "Bob", "Prop-Std"},
                  {9, 11, "in", "in", "Prep"}, {12, 13, "x"}},
                 nullptr, "cats Bob in x", "cats Bob in x", "Cats Bob In X", "NnPropPrep"},
        SpanCase{"GivenNameTakesStem",
                 {{0, 5, "Annas", "Anna", "Prop-Std"}, {6, 11, "Smith", "Smith", "Prop-Std"}},
                 [](Span& s) { s.token(1)->properties.insert("giv"); }, "Annas Smith",
                 "Anna Smith", "Anna Smith", "PropProp"},
        SpanCase{"GenitiveProperNounTakesStem",
                 {{0, 6, "Paul's", "Paul", "Prop-Gen"}, {7, 10, "dog", "dog", "Nn-Sg"}}, nullptr,
                 "Paul's dog", "Paul dog", "Paul Dog", "PropNn"},
        SpanCase{"GuessKeepsLiteral", {{0, 5, "Annas", "Anna", "Prop-Gen"}},
                 [](Span& s) { s.token(1)->readings.front().morpho_syntax = {"guess"}; }, "Annas",
                 "Annas", "Annas", "Prop"},
        SpanCase{"PropertyWithoutProperNounKeepsLiteral", {{0, 5, "Annas", "Anna", "Nn-Sg"}},
                 [](Span& s) { s.token(1)->properties.insert("fam"); }, "Annas", "Annas", "Annas",
                 "Nn"},
        SpanCase{"TrimsControlBytes", {{0, 2, "\t "}, {3, 5, "ab"}, {5, 6, "\n"}}, nullptr, "ab",
                 "ab", "Ab", ""}),
    [](const ::testing::TestParamInfo<SpanCase>& info) { return info.param.name; });

TEST(SpanStrings, EmptyRangeAndCanonicalAttribute) {
  Attributes canonical;
  canonical.add("canonical", "New York City");
  Span span({kNew, kYork}, canonical);
  const AnnotationIterator at(span.concept_);
  EXPECT_EQ(get_annotation_string(at, at), "");
  EXPECT_EQ(get_annotation_real_string(at, at), "");
  // The attribute wins over the tokens, which would give just "New York".
  EXPECT_EQ(get_canonical(span.concept_), "New York City");
  EXPECT_EQ(get_person_canonical(span.concept_), "New York City");
}

TEST(SpanStrings, SentencesInRangeAreWalkedWhole) {
  AnnotationCollection document;
  fill(document, {kNew, kYork});
  // Offsets restart at 0 in this second sentence, so the joined string follows list order, not
  // text position.
  fill(document, {{0, 2, "is"}});
  EXPECT_EQ(get_annotation_string(document.begin(), document.end()), "New York is");
  // The end iterator stands on the last sentence, which is left out together with its tokens.
  EXPECT_EQ(get_annotation_string(document.begin(), AnnotationIterator(document.last())),
            "New York");
}

TEST(CleanupInput, ReplacesTypographicMarks) {
  EXPECT_EQ(cleanup_input("\xE2\x80\x9EWort\xE2\x80\x9C"), "\"Wort\"");
  // The bytes C5 81 are a capital L with stroke, which comes out as a lower-case plain "l".
  EXPECT_EQ(cleanup_input("\xC5\x81" "odz"), "lodz");
  // The right single quotation mark, U+2019, stays as it is; the last check pins that the
  // converter table has no entry for it.
  EXPECT_EQ(cleanup_input("it\xE2\x80\x99s"), "it\xE2\x80\x99s");
  std::string out = "x";
  // Appends to what the string already holds, so "x" survives, and the prime U+2032 turns into an
  // ASCII apostrophe.
  push_std_string<std::string, InputCleanupCharTraits>(std::string("\xE2\x80\xB2"), out);
  EXPECT_EQ(out, "x'");
  EXPECT_EQ(jov_input_converter.count(0x2019), 0u);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
