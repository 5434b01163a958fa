// Lookup result texts read into token readings: the plain and compound grammar, weights, the
// replacing and appending forms, merging result lists and editing readings.
#include "runtime/document/token_readings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "format/pos_table.h"

namespace jov {
namespace norvik {
namespace {

// "pos:stem" then "+attribute" each, then the components in parentheses.
void dump(const MorphData& r, std::ostream& out) {
  out << r.pos << ':' << r.stem;
  for (const std::string& a : r.morpho_syntax) out << '+' << a;
  if (r.components.empty()) return;
  out << '(';
  const char* separator = "";
  for (const MorphData& c : r.components) {
    out << separator;
    dump(c, out);
    separator = " ";
  }
  out << ')';
}

std::string dump(const Token& token) {
  std::ostringstream out;
  const char* separator = "";
  for (const MorphData& r : token.readings) {
    out << separator;
    dump(r, out);
    separator = " | ";
  }
  return out.str();
}

std::string properties(const Token& token) {
  std::string out;
  for (const std::string& p : token.properties) out += (out.empty() ? "" : ",") + p;
  return out;
}

// pos_id agrees with pos everywhere, components included.
void expect_ids_in_step(const MorphData& r) {
  EXPECT_EQ(r.pos_id, language::pos_table::id(r.pos)) << r.pos;
  for (const MorphData& c : r.components) expect_ids_in_step(c);
}

struct ImportCase {
  const char* result;
  const char* readings;    // dump of the token's readings after the import
  const char* properties;  // the token's properties after it, joined by ","
  bool compound_flag;
  const char* error;  // what goes to standard error; "" for nothing
};

const ImportCase kImportCases[] = {
    {"walk+V", "V:walk", "", false, ""},
    {"walk+V+Pres+3", "V:walk+Pres+3", "", false, ""},
    {"walk+V+", "V:walk+", "", false, ""},  // one empty attribute
    {"a++b", ":a+b", "", false, ""},
    {"+Punct", "Punct:", "", false, ""},
    {"\\#tag+Nn", "Nn:#tag", "", false, ""},
    {"\\walk+V", "V:walk", "", false, ""},
    {"walk", "", "", false,
     "Internal Error: Invalid dictionary entry.[walk], missing + in output label to separate "
     "the POS and the stem.\n"},
    {"", "", "", false,
     "Internal Error: Invalid dictionary entry.[], missing + in output label to separate the POS "
     "and the stem.\n"},
    {"\\", "", "", false,
     "Internal Error: Invalid dictionary entry.[\\], missing + in output label to separate the "
     "POS and the stem.\n"},
    // Compounds.
    {"#$bookcase#book+Nn+Sg#case+Nn-Sg", "Nn-Sg:bookcase+compound(Nn:book+Sg Nn-Sg:case)", "",
     true, ""},
    {"#dame+V-Impv#lo+Clit", "V-Impv:dame+clitic(V-Impv:dame Clit:lo)", "", true, ""},
    {"#book+Nn#case+Nn-Sg", "Nn-Sg:bookcase+compound(Nn:book Nn-Sg:case)", "", true, ""},
    {"#+compound+tag#$bookcase#book+Nn#case+Nn", "Nn:bookcase+compound(Nn:book Nn:case)",
     "compound,tag", true, ""},
    // A stem section with both a stem and a POS keeps them, and the components.
    {"#$Haus+Nn#haus+Nn#tür+Nn-Sg", "Nn:Haus+compound(Nn:haus Nn-Sg:tür)", "", true, ""},
    {"#$a+b+c#x+Nn#y+Adj", "Adj:a+compound(Nn:x Adj:y)", "", true, ""},  // not a stem and POS
    {"#$+Nn#x+Adj#y+Adj", "Nn:xy+compound(Adj:x Adj:y)", "", true, ""},
    {"#$ab+Nn", "Nn:ab+compound", "", true, ""},
    // Clitics: the POS of the part before a final clitic; a clitic part is not counted.
    {"#x+Nn#y+Clit#z+V", "V:xyz+compound(Nn:x Clit:y V:z)", "", true, ""},
    {"#x+Nn#y+Adj#lo+Clit", "Adj:xy+clitic(Nn:x Adj:y Clit:lo)", "", true, ""},
    // Nothing to derive from: the literal as "Nn-Std", "invalid", no "compound" property.
    {"#+compound#foo#bar", "Nn-Std:Lit", "invalid", true, ""},
    {"#", "Nn-Std:Lit", "invalid", true, ""},
    {"#+compound", "Nn-Std:Lit", "invalid", true, ""},
    {"#lo+Clit", "Nn-Std:Lit", "invalid", true, ""},
    {"#y+Clit#lo+Clit", "Nn-Std:Lit", "invalid", true, ""},
    // A part without POS is kept as "none" and reported.
    {"#book+Nn#case", ":+compound(Nn:book none:case)", "missing_pos", true,
     "Error in dictionary fst:[#book+Nn#case], literal:[Lit]. Missing Pos for component:case\n"},
    {"#book+Nn##case+Nn", "Nn:bookcase+compound(Nn:book none:no_stem Nn:case)", "missing_pos",
     true,
     "Error in dictionary fst:[#book+Nn##case+Nn], literal:[Lit]. Missing Pos for component:\n"},
};

void PrintTo(const ImportCase& c, std::ostream* os) { *os << "result \"" << c.result << '"'; }

class ImportResult : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportResult, Reading) {
  const ImportCase& c = GetParam();
  Token token(0, 3, "Lit");
  ::testing::internal::CaptureStderr();
  import_result_in_token_obj(&token, c.result, 0.25);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error);
  EXPECT_EQ(dump(token), c.readings);
  EXPECT_EQ(properties(token), c.properties);
  EXPECT_EQ(token.token_flags.test(token_flag::compound), c.compound_flag);
  EXPECT_FALSE(token.token_flags.test(token_flag::tag));  // only the list forms set it
  for (const MorphData& r : token.readings) {
    expect_ids_in_step(r);
    EXPECT_EQ(r.weight, c.compound_flag ? 1.0 : 0.25);
    for (const MorphData& part : r.components) EXPECT_EQ(part.weight, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Grammar, ImportResult, ::testing::ValuesIn(kImportCases));

TEST(TokenReadings, IdsOfImportedReadings) {
  Token token(0, 4, "Walk");
  import_result_in_token_obj(&token, "walk+V-Pres+Sg", 1);
  import_result_in_token_obj(&token, "a++b", 1);
  import_result_in_token_obj(&token, "#dame+V-Impv#lo+Clit", 1);
  ASSERT_EQ(token.readings.size(), 3u);
  auto it = token.readings.begin();
  EXPECT_EQ(it->pos_id, 0x10000020u);  // "V-Pres"
  EXPECT_EQ((++it)->pos_id, 0u);
  ++it;
  EXPECT_EQ(it->pos_id, 0x10000004u);
  EXPECT_EQ(it->components.back().pos_id, 0u);  // "Clit" is not a tag
}

TEST(TokenReadings, AssignAndAppendWeights) {
  Token token(0, 4, "walk");
  token.add("Nn", "old", 1.0);
  assign_tlex_results_token_obj(&token, {});
  EXPECT_EQ(dump(token), "Nn:old");  // an empty list changes nothing

  assign_tlex_results_token_obj(&token, {"walk+V", "walk+Nn", "walk+Adj"});
  EXPECT_EQ(dump(token), "V:walk | Nn:walk | Adj:walk");
  for (const MorphData& r : token.readings) EXPECT_DOUBLE_EQ(r.weight, 1.0 / 3);

  append_tlex_results_token_obj(&token, {});
  append_tlex_results_token_obj(&token, {"walk+Prop", "#walk+V#er+Nn"});
  EXPECT_EQ(dump(token),
            "V:walk | Nn:walk | Adj:walk | Prop:walk | Nn:walker+compound(V:walk Nn:er)");
  EXPECT_DOUBLE_EQ(std::next(token.readings.begin(), 3)->weight, 0.5);
  EXPECT_DOUBLE_EQ(token.readings.back().weight, 1.0);  // compounds weigh 1 whatever n is
  EXPECT_FALSE(token.token_flags.test(token_flag::tag));

  // A result that does not parse adds nothing, and the others keep their 1/n.
  ::testing::internal::CaptureStderr();
  assign_tlex_results_token_obj(&token, {"bad", "walk+V"});
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(dump(token), "V:walk");
  EXPECT_DOUBLE_EQ(token.readings.front().weight, 0.5);
}

TEST(TokenReadings, TagFlag) {
  Token from_result(0, 3, "abc");
  assign_tlex_results_token_obj(&from_result, {"abc+Nn", "#+tag#a+Nn#bc+Nn"});
  EXPECT_TRUE(from_result.token_flags.test(token_flag::tag));

  Token from_tokenizer(0, 3, "abc");
  from_tokenizer.properties.insert("tag");
  append_tlex_results_token_obj(&from_tokenizer, {"abc+Nn"});
  EXPECT_TRUE(from_tokenizer.token_flags.test(token_flag::tag));

  Token empty_list(0, 3, "abc");
  empty_list.properties.insert("tag");
  append_tlex_results_token_obj(&empty_list, {});
  EXPECT_FALSE(empty_list.token_flags.test(token_flag::tag));
}

// The readings a document keeps for a cached answer are those assign gives a token, for every
// plain result; an answer with a compound or a malformed text is not kept.
TEST(TokenReadings, PlainReadingsAsAssigned) {
  for (const ImportCase& c : kImportCases) {
    const std::vector<std::string> results = {c.result, "x+Nn+Sg"};
    Token token(0, 3, "Lit");
    ::testing::internal::CaptureStderr();
    assign_tlex_results_token_obj(&token, results);
    ::testing::internal::GetCapturedStderr();
    Readings kept;
    const bool plain = !c.compound_flag && *c.error == 0;
    ASSERT_EQ(plain_readings(results, kept), plain) << c.result;
    if (!plain) continue;
    Token served(0, 3, "Lit");
    served.readings.assign(kept.begin(), kept.end());
    EXPECT_EQ(dump(served), dump(token)) << c.result;
    ASSERT_EQ(kept.size(), token.readings.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i].weight, token.readings[i].weight);
      EXPECT_EQ(kept[i].pos_id, token.readings[i].pos_id);
    }
  }
  Readings none;
  EXPECT_FALSE(plain_readings({}, none));
}

TEST(TokenReadings, MergeLookupResults) {
  struct Case {
    std::vector<std::string> into;
    std::vector<std::string> more;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{}, {"a", "b", "a"}, {"a", "b", "a"}},  // into empty: everything, duplicates too
      {{"a"}, {"a", "b", "b", "c"}, {"a", "b", "c"}},
      {{"a", "b"}, {}, {"a", "b"}},
      {{}, {}, {}},
  };
  for (Case c : cases) {
    const std::vector<std::string> more = c.more;
    merge_lookup_results(c.into, c.more);
    EXPECT_EQ(c.into, c.expected);
    EXPECT_EQ(c.more, more);
  }
}

TEST(TokenReadings, RemoveByAttribute) {
  Token token(0, 4, "5 km");
  import_result_in_token_obj(&token, "5+Num+value", 1);
  import_result_in_token_obj(&token, "km+Nn+unit+Pl", 1);
  import_result_in_token_obj(&token, "km+Nn+units", 1);
  remove_pos_with_morpho_syntax(&token, "unit");
  EXPECT_EQ(dump(token), "Num:5+value | Nn:km+units");
  remove_pos_with_morpho_syntax(&token, "nothing");
  EXPECT_EQ(token.readings.size(), 2u);
}

TEST(TokenReadings, MarkupReading) {
  const std::pair<const char*, const char*> cases[] = {
      {"<a href=x>", "Markup:<a>"},
      {"<br>", "Markup:<br>"},
      {"<p  class=y id=z>", "Markup:<p>"},
      {"", "Markup:"},
  };
  for (const auto& [literal, expected] : cases) {
    Token token(0, 1, literal);
    add_markup_info(&token);
    EXPECT_EQ(dump(token), expected) << literal;
    EXPECT_EQ(token.readings.back().pos_id, 0x20000007u);
    EXPECT_EQ(token.readings.back().weight, 1.0);
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov
