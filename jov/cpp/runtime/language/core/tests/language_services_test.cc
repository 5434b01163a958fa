// Genitive forms, offset tables, language data and the making of chain links by kind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "core-tlex/tests/lookup_lexicon.h"
#include "runtime/language/core/language_map.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/core/morph_chain.h"
#include "runtime/language/core/offset_table.h"
#include "util/exception.h"

namespace jov {
namespace norvik {
namespace {

TEST(LanguageMap, GenitiveForm) {
  EXPECT_EQ(language::get_genitive_form("swedish"), "s");
  EXPECT_EQ(language::get_genitive_form("danish"), "s");
  EXPECT_EQ(language::get_genitive_form("english"), "");
  EXPECT_EQ(language::get_genitive_form("Swedish"), "");
}

TEST(LanguageMap, LongNames) {
  struct Case {
    std::string text;
    bool strict;
    std::string name;
  };
  const Case cases[] = {
      {"en", false, "english"},         {"en", true, "english"},
      {"En", true, "english"},          {"xx", false, "not-supported"},
      {"xx", true, "not-supported"},    {"English", false, "english"},
      {"klingon", false, "klingon"},    {"klingon", true, "not-supported"},
      {"zh-hans", true, "not-supported"}, {"", false, ""},
      {"PI", false, "p\xc4\x81li"},     {"Southern Ndebele", true, "southern ndebele"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(language::longname(c.text, c.strict), c.name) << c.text << " " << c.strict;
  }
}

TEST(LanguageMap, CodesAndNames) {
  EXPECT_EQ(language::get_code("danish"), "DA");
  EXPECT_EQ(language::get_code("portuguese"), "PO");
  EXPECT_EQ(language::get_code("chinese-simplified"), "ZH-HANS");
  EXPECT_EQ(language::get_code("Danish"), "not-supported");
  EXPECT_TRUE(language::is_known_language("greenlandic"));
  EXPECT_FALSE(language::is_known_language("kalaallisut"));
  const std::set<std::string> codes = language::get_language_codes();
  EXPECT_EQ(codes.size(), 186u);
  EXPECT_EQ(codes.count("ZH-HANS") + codes.count("ZH-HANT"), 2u);
  EXPECT_EQ(&language::get_language_map(), &language::language_map());
  EXPECT_EQ(language::language_map().at("KL"), "greenlandic");
}

TEST(OffsetTable, CodePointToByte) {
  OffsetTable table;
  table.code_point_to_byte = {0, 1, 3, 0};  // "aé"
  EXPECT_EQ(from_unicode_2_utf8_offset(&table, 2), 3u);
  EXPECT_EQ(from_unicode_2_utf8_offset(&table, 3), 0u);
  EXPECT_EQ(from_unicode_2_utf8_offset(&table, 7), 7u);
}

TEST(LanguageModule, ConfigOptionsAndPatterns) {
  auto data = std::make_shared<LanguageModuleData>("x.language");
  LanguageModule module;
  EXPECT_EQ(module.get_abbreviations(), nullptr);
  module.data = data;
  EXPECT_EQ(data->get_config_option("sentyziser"), "");
  data->config = std::make_shared<nlohmann::json>(
      nlohmann::json{{"sentyziser", "icu"}, {"tokenizer_locale", 3}});
  EXPECT_EQ(data->get_config_option("sentyziser"), "icu");
  EXPECT_EQ(data->get_config_option("missing"), "");
  EXPECT_THROW(data->get_config_option("tokenizer_locale"), nlohmann::json::type_error);

  EXPECT_EQ(module.get_measures(), nullptr);
  data->measures = "[0-9]+ ?km";
  data->apostrophes = "l'|d'";
  ASSERT_NE(module.get_measures(), nullptr);
  EXPECT_TRUE(module.get_measures()->regex_match("12 km"));
  EXPECT_TRUE(module.get_apostrophes()->regex_match("d'"));
  EXPECT_NE(module.get_measures(), module.get_measures());  // a new regex per call
}

TEST(MorphData, CreateByKind) {
  core::MorphDataDescriptor d;
  d.lexicon = jov::tlex::testing::lexicon_from_lines({"walk:walk[+V]"});
  d.additional_properties = "+X";
  struct Case {
    int kind;
    int built;  // type of the lookup behind the proxy; -1 when create throws
  };
  const Case cases[] = {
      {0, jov::tlex::kLookupPlain},  {1, jov::tlex::kLookupPlain},
      {42, jov::tlex::kLookupPlain}, {6, jov::tlex::kLookupCleaner},
      {8, jov::tlex::kLookupEndings}, {10, jov::tlex::kLookupIcu},
      {7, -1},                        {2, -1},
  };
  for (const Case& c : cases) {
    d.kind = c.kind;
    if (c.built < 0) {
      EXPECT_THROW(core::MorphData::create(d, nullptr), jov::Exception) << c.kind;
      continue;
    }
    auto link = std::dynamic_pointer_cast<core::LookupProxy>(core::MorphData::create(d, nullptr));
    ASSERT_NE(link, nullptr) << c.kind;
    EXPECT_EQ(link->lexicon()->type(), c.built) << c.kind;
    EXPECT_EQ(link->additional_properties, "+X");
  }
  d.kind = 1;
  EXPECT_EQ(core::MorphData::create(d, nullptr)->lookup("walk"),
            std::vector<std::string>({"walk+V+X"}));
  d.lexicon = nullptr;
  EXPECT_THROW(core::MorphData::create(d, nullptr), jov::Exception);
  d.kind = 7;
  try {
    core::MorphData::create(d, nullptr);
    ADD_FAILURE();
  } catch (const jov::Exception& e) {
    EXPECT_STREQ(e.what(), "Missing 'guesser' morph file in the language config file");
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov
