// The attribute text grammar and the attribute pattern grammar: results, the logged parse
// failures and the expectation failures.
#include "runtime/document/attribute_parser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "runtime/document/tests/log_capture.h"

namespace jov {
namespace norvik {
namespace {

// key "=" value ";" per pair in parsed order; a formatted value shows as f<format|resolved>.
std::string dump(const Attributes& attributes) {
  std::string out;
  for (const AttributePair& pair : attributes) {
    out += pair.first + "=";
    if (const auto* format = boost::any_cast<AttributeFormatValue>(&pair.second)) {
      out += "f<" + format->format + "|" + format->resolved + ">";
    } else {
      out += boost::any_cast<std::string>(pair.second);
    }
    out += ";";
  }
  return out;
}

struct Case {
  const char* text;
  const char* expected;
  bool complete;
};

void run_cases(const Case* begin, const Case* end,
               Attributes (*parse)(const std::string&, bool*)) {
  auto& log = testing::LogCapture::instance();
  log.take();
  for (const Case* c = begin; c != end; ++c) {
    bool complete = !c->complete;
    EXPECT_EQ(dump(parse(c->text, &complete)), c->expected) << c->text;
    EXPECT_EQ(complete, c->complete) << c->text;
    const auto messages = log.take();
    if (c->complete) {
      EXPECT_TRUE(messages.empty()) << c->text;
    } else {
      ASSERT_EQ(messages.size(), 1u) << c->text;
      EXPECT_EQ(messages[0].first, wlog::kError);
      EXPECT_EQ(messages[0].second, std::string("ERROR:[") + c->text + "]");
    }
  }
}

TEST(ParseAttributes, Values) {
  const Case cases[] = {
      {"", "", true},
      {"@number=sing;person=3", "number=sing;person=3;", true},
      {R"(@gender="female")", "gender=female;", true},
      {R"(@q="say \"hi\"")", R"(q=say "hi";)", true},
      {R"(@q="a\b")", R"(q=a\b;)", true},
      {R"(@t="""x"y;z""")", R"(t=x"y;z;)", true},
      {R"(@t=f"Hello {name}")", "t=f<Hello {name}|>;", true},
      {R"(@t=f"""Hello {name}""")", "t=f<Hello {name}|>;", true},
      {R"(@t=f"a\"b")", R"(t=f<a"b|>;)", true},
      // An empty quoted value is read as the two quote characters.
      {R"(@e="")", R"(e="";)", true},
      // Keys hold anything but "=", spaces and ";" included; values run to ";".
      {"@a=1; b=2", "a=1; b=2;", true},
      {"@a=1 ;b=2", "a=1 ;b=2;", true},
      {"@k;x=1", "k;x=1;", true},
      {"@a=x=y", "a=x=y;", true},
      {"@a=é", "a=é;", true},
      // White space around the whole text is not part of it.
      {"  @a=1  ", "a=1;", true},
      {"\t@a=\"1\" \n", "a=1;", true},
      // Failures keep the pairs completed before them.
      {"@a=1;", "a=1;", false},
      {"@a=1;b", "a=1;", false},
      {"a=1", "", false},
      {"@", "", false},
      {"   ", "", false},
      {"@=1", "", false},
      {R"(@a="x"y)", "a=x;", false},
  };
  run_cases(std::begin(cases), std::end(cases), &parse_attributes);
}

TEST(ParseAttributes, UnquotedValuesAreDiscouragedAfterF) {
  // "f" starts a format string: without one, the parse stops with an exception.
  for (const char* text : {"@gender=female", R"(@t=f"")", "@t=f", R"(@t=f"abc)", R"(@t=f""")",
                           R"(@a=1;t=fx)"}) {
    try {
      parse_attributes(text);
      ADD_FAILURE() << "no exception for " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(dump(parse_attributes(R"(@gender="female")")), "gender=female;");
}

TEST(ParseAttributesMatcher, Values) {
  const Case cases[] = {
      {"", "", true},
      {"@ name = /Jo.*/", "name =/Jo.*;", true},
      {R"(@x="female")", R"(x="female;)", true},
      {R"(@x="say \"hi\"")", R"(x="say "hi";)", true},
      {R"(@x="""abc""")", "x=abc;", true},
      {R"( @ a="x" ; b = /y/ )", R"(a="x;b =/y;)", true},
      {"@x=\x85\"v\"", R"(x="v;)", true},  // the byte 0x85 counts as white space
      {"@x=abc", "", false},
      {R"(@x="")", "", false},
      {"@x=//", "", false},
      {R"(@x="a";)", R"(x="a;)", false},
      {R"(@x="a";y=z)", R"(x="a;)", false},
  };
  run_cases(std::begin(cases), std::end(cases), &parse_attributes_matcher);
}

TEST(ParseAttributesMatcher, BackslashMustEscapeAQuote) {
  EXPECT_THROW(parse_attributes_matcher(R"(@x="a\b")"), std::runtime_error);
  EXPECT_THROW(parse_attributes_matcher(R"(@x="a\)"), std::runtime_error);
}

TEST(ParseAttributes, CallsWithoutCompletionFlag) {
  EXPECT_EQ(dump(parse_attributes("@a=1;")), "a=1;");
  EXPECT_EQ(dump(parse_attributes_matcher("@a=/1/")), "a=/1;");
  testing::LogCapture::instance().take();
}

}  // namespace
}  // namespace norvik
}  // namespace jov
