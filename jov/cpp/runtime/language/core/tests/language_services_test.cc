// Language data and the making of chain links by kind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "core-tlex/tests/lookup_lexicon.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/core/morph_chain.h"
#include "util/exception.h"

namespace jov {
namespace norvik {
namespace {

// Checks two steps between loaded language data and working lookups. A module hands out regexes
// that are compiled on request from the pattern texts in its data, and MorphData::create builds a
// chain link from a descriptor according to its kind. The data is held by shared pointer, so
// modules of one language share the compiled regexes, and a pattern text has to be set before it
// is first asked for. The link test reuses one descriptor and changes it step by step, so the
// order of its checks matters.
TEST(LanguageModule, ConfigOptionsAndPatterns) {
  auto data = std::make_shared<LanguageModuleData>("x.language");
  LanguageModule module;
  // A module without data answers null and does not fail.
  EXPECT_EQ(module.get_abbreviations(), nullptr);
  module.data = data;
  EXPECT_EQ(data->get_config_option("sentyziser"), "");
  data->config = std::make_shared<nlohmann::json>(
      nlohmann::json{{"sentyziser", "icu"}, {"tokenizer_locale", 3}});
  EXPECT_EQ(data->get_config_option("sentyziser"), "icu");
  EXPECT_EQ(data->get_config_option("missing"), "");
  // A missing option reads as an empty string, but one that is present with the wrong type throws.
  EXPECT_THROW(data->get_config_option("tokenizer_locale"), nlohmann::json::type_error);

  EXPECT_EQ(module.get_measures(), nullptr);
  data = std::make_shared<LanguageModuleData>("y.language");  // sources are set before use
  module.data = data;
  data->measures = "[0-9]+ ?km";
  data->apostrophes = "l'|d'";
  ASSERT_NE(module.get_measures(), nullptr);
  EXPECT_TRUE(module.get_measures()->regex_match("12 km"));
  EXPECT_TRUE(module.get_apostrophes()->regex_match("d'"));
  // Compiled once per language and shared by every module of it.
  LanguageModule other;
  other.data = data;
  EXPECT_EQ(module.get_measures(), other.get_measures());
  // This pattern has not been asked for yet, so the text is still taken up. It does not compile.
  data->abbreviations = "([";
  EXPECT_ANY_THROW(module.get_abbreviations());
  // The second call must throw as well: a failed compilation is not remembered as "no pattern".
  EXPECT_ANY_THROW(module.get_abbreviations());
}

TEST(MorphData, CreateByKind) {
  core::MorphDataDescriptor d;
  d.lexicon = jov::tlex::testing::lexicon_from_lines({"walk:walk[+V]"});
  d.additional_properties = "+X";
  struct Case {
    int kind;
    int built;  // type of the lookup behind the proxy; -1 when create throws
  };
  // Kind 42 is not a known kind and falls back to the plain lookup. Kind 7, the guesser, throws
  // here because the descriptor has no guesser transducer yet.
  const Case cases[] = {
      {0, jov::tlex::kLookupPlain},       {1, jov::tlex::kLookupPlain},
      {42, jov::tlex::kLookupPlain},      {3, jov::tlex::kLookupCompoundV2},
      {4, jov::tlex::kLookupCompoundV3},  {5, jov::tlex::kLookupCompoundNumbers},
      {6, jov::tlex::kLookupCleaner},     {8, jov::tlex::kLookupEndings},
      {9, jov::tlex::kLookupTag},         {10, jov::tlex::kLookupIcu},
      {7, -1},                            {2, -1},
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
  d.kind = 7;
  // With a guesser transducer set, kind 7 can be built; the lexicon itself is enough for this
  // check.
  d.guesser = d.lexicon;
  EXPECT_EQ(std::dynamic_pointer_cast<core::LookupProxy>(core::MorphData::create(d, nullptr))
                ->lexicon()
                ->type(),
            jov::tlex::kLookupGuesser);
  d.guesser = nullptr;
  d.kind = 1;
  // The lexicon gives "walk+V" and the link appends its additional property "+X".
  EXPECT_EQ(core::MorphData::create(d, nullptr)->lookup("walk"),
            std::vector<std::string>({"walk+V+X"}));
  d.lexicon = nullptr;
  EXPECT_THROW(core::MorphData::create(d, nullptr), jov::Exception);
  // Lexicon and guesser are both missing now, and the message must name the guesser. The loader
  // adds the description's path to this text.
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
