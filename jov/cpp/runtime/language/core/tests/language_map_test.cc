// Language codes and long names in both directions, and longname's treatment of codes, names
// and file paths.
#include "runtime/language/core/language_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace jov {
namespace language {
namespace {

// Checks the table from upper-case language codes to long names, the search from a name back to
// its code, and longname, which accepts a code, a name or the path of a file. Unknown input to
// get_code, or to longname in strict mode, gives the fixed text "not-supported" and no exception.
// Some functions return references to shared objects, so several checks compare addresses and not
// only values. Two names have two codes each, which is why the way back from a name needs a rule
// for choosing one.
TEST(LanguageMap, CodesAndNames) {
  const std::pair<const char*, const char*> rows[] = {
      {"AA", "afar"},
      {"DA", "danish"},
      {"DK", "danish"},
      {"EN", "english"},
      {"GV", "gaelic-manx"},
      {"II", "nuosu"},
      {"KL", "greenlandic"},
      {"LU", "luga-katanga"},
      {"ND", "northern-ndebele"},
      {"NR", "southern ndebele"},
      {"PI", "p\xC4\x81li"},
      {"PO", "portuguese"},
      {"PT", "portuguese"},
      {"SS", "siswati"},
      {"VO", "volap\xC3\xBCk"},
      {"ZH", "chinese"},
      {"ZH-HANS", "chinese-simplified"},
      {"ZH-HANT", "chinese-traditional"},
      {"ZU", "zulu"},
  };
  for (const auto& [code, name] : rows) {
    // Stops the test when a code is missing, since at() would then throw before the code could be
    // reported.
    ASSERT_EQ(language_map().count(code), 1u) << code;
    EXPECT_EQ(language_map().at(code), name) << code;
    EXPECT_TRUE(is_known_language(name)) << name;
  }
  EXPECT_EQ(&get_language_map(), &language_map());
  // A new language changes all three counts in this test, while a second code for an existing name
  // changes only the two counts of codes.
  EXPECT_EQ(language_map().size(), 186u);

  const std::set<std::string> codes = get_language_codes();
  EXPECT_EQ(codes.size(), 186u);
  EXPECT_EQ(codes.count("ZH-HANS"), 1u);
  EXPECT_EQ(codes.count("ZH-HANT"), 1u);
  std::set<std::string> names;
  for (const auto& [code, name] : language_map()) names.insert(name);
  EXPECT_EQ(names.size(), 184u);  // "danish" and "portuguese" have two codes each
}

TEST(LanguageMap, GetCode) {
  // Names must match the table exactly, letter case included, so "Danish" is not found although
  // "danish" is.
  const std::pair<const char*, const char*> cases[] = {
      {"danish", "DA"},  // the code that sorts first wins
      {"portuguese", "PO"},
      {"chinese-simplified", "ZH-HANS"},
      {"southern ndebele", "NR"},
      {"volap\xC3\xBCk", "VO"},
      {"english", "EN"},
      {"Danish", "not-supported"},
      {"kalaallisut", "not-supported"},
      {"", "not-supported"},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(get_code(name), code) << name;
  // A miss returns the shared text itself and not a new string, so the two addresses are equal.
  EXPECT_EQ(&get_code("klingon"), &not_supported());
  EXPECT_TRUE(is_known_language("greenlandic"));
  EXPECT_FALSE(is_known_language("kalaallisut"));
  EXPECT_FALSE(is_known_language("Danish"));
  EXPECT_FALSE(is_known_language("DA"));
}

TEST(LanguageMap, Longname) {
  struct Case {
    const char* text;
    bool strict;
    const char* expected;
  };
  // The strict flag matters only for names. "Klingon" is merely lower-cased without it and refused
  // with it, because the table has no such name. Codes are matched in either letter case and give
  // the same result both ways. "zh-hans" is longer than two bytes, so it is treated as a name, and
  // no language has that name.
  const Case cases[] = {
      {"en", false, "english"},
      {"en", true, "english"},
      {"En", true, "english"},
      {"EN", false, "english"},
      {"dk", true, "danish"},
      {"xx", false, "not-supported"},  // two bytes are always a code
      {"xx", true, "not-supported"},
      {"\xC3\xBC", false, "not-supported"},  // one two-byte letter is a code too
      {"English", false, "english"},
      {"English", true, "english"},
      {"Klingon", false, "klingon"},
      {"Klingon", true, "not-supported"},
      {"zh-hans", true, "not-supported"},  // only two-byte texts are codes
      {"zh-hans", false, "zh-hans"},
      {"Chinese-Simplified", true, "chinese-simplified"},
      {"Southern Ndebele", true, "southern ndebele"},
      {"VOLAP\xC3\xBCK", true, "volap\xC3\xBCk"},  // ASCII letters only are lower-cased
      {"VOLAP\xC3\x9CK", true, "not-supported"},
      {"", false, ""},
      {"", true, "not-supported"},
      {"e", false, "e"},
      {"PI", false, "p\xC4\x81li"},
      {"klingon", true, "not-supported"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(longname(c.text, c.strict), c.expected) << c.text << " strict " << c.strict;
  }
}

TEST(LanguageMap, LongnameOfAFile) {
  // The capitals in the folder and file names would show up if longname lower-cased a path.
  const std::string folder = std::string(NORVIK_TEST_TMP_DIR) + "/Langs";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/My.Language";
  // The file has to exist, because that is what makes longname take the text for a path and not
  // for a name.
  std::ofstream(path) << "{}";
  EXPECT_EQ(longname(path, true), path);  // unchanged, capitals kept
  EXPECT_EQ(longname(path, false), path);
  // A folder is not a file: it is lower-cased like any name.
  std::string lowered = folder;
  // Only ASCII letters are changed, as in longname. The whole path is converted, since the folder
  // given by the build may contain capitals as well.
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  EXPECT_EQ(longname(folder, false), lowered);
  EXPECT_EQ(longname(folder, true), "not-supported");
}

TEST(LanguageMap, GenitiveAndConstants) {
  for (const char* name : {"danish", "dutch", "german", "norwegian", "swedish"}) {
    EXPECT_EQ(get_genitive_form(name), "s") << name;
  }
  // Languages without a genitive ending get the shared empty string, checked by address. A capital
  // letter is enough to miss the entry, as "Swedish" shows.
  EXPECT_EQ(&get_genitive_form("english"), &empty());
  EXPECT_EQ(get_genitive_form("Swedish"), "");
  EXPECT_EQ(not_supported(), "not-supported");
  EXPECT_EQ(empty(), "");
}

}  // namespace
}  // namespace language
}  // namespace jov
