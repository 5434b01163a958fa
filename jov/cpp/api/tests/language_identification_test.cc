// The exported language-identification functions over an engine whose data folder holds a small
// identification transducer: the identifier's options, the bounded copy of the language, the
// section results and their release, and the failures of each call.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/handles.h"
#include "api/jov_api.h"
#include "core-tlex/network_ops.h"
#include "core-tlex/tests/lookup_lexicon.h"
#include "runtime/engine/engine.h"
#include "util/options.h"

namespace jov {
namespace api {
namespace {

namespace fs = std::filesystem;

class ExportedLid : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(NORVIK_TEST_TMP_DIR) / "exported_lid";
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    std::vector<std::string> lines;
    for (const char* word : {"the", "cat", "sat", "on", "mat", "and", "dog", "is"}) {
      lines.push_back(std::string(word) + ":EN10");
    }
    for (const char* word : {"der", "hund", "die", "katze", "und", "ist", "haus"}) {
      lines.push_back(std::string(word) + ":DE10");
    }
    ASSERT_TRUE(tlex::ops::write(tlex::testing::lexicon_from_lines(lines)->network(),
                                 (root_ / "data" / "lid.fst").string()));
    auto options = std::make_shared<jov::Options>();
    options->add("root_path", root_.string());
    options->add("durpak", (root_ / "data").string());
    auto* engine = new Engine;
    engine->engine = std::make_shared<norvik::Engine>(options);
    engine_ = engine->handle();
  }
  void TearDown() override { jov_api_dec_ref(engine_, nullptr); }

  jov_object* lid(const char* options) {
    jov_exception error;
    jov_object* made = jov_api_get_lid_engine(engine_, options, 0, &error);
    EXPECT_EQ(error.type, 0) << error.what_;
    return made;
  }

  fs::path root_;
  jov_object* engine_ = nullptr;
};

const std::string kEnglish = "the cat sat on the mat and the dog is on the mat\n";
const std::string kGerman = "der hund und die katze ist der hund im haus\n";

TEST_F(ExportedLid, LanguageIsABoundedCopy) {
  jov_object* handle = lid("{}");
  ASSERT_NE(handle, nullptr);
  jov_exception error;
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(jov_api_language_identification(handle, kEnglish.data(), kEnglish.size(), buffer,
                                            sizeof buffer, &error),
            7u);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("english") + std::string(9, '\0'));
  // Too small: cut and unterminated, the full length returned.
  char small[4];
  EXPECT_EQ(jov_api_language_identification(handle, kGerman.data(), kGerman.size(), small,
                                            sizeof small, &error),
            6u);
  EXPECT_EQ(std::string(small, sizeof small), "germ");
  EXPECT_EQ(error.type, 0);
  jov_api_dec_ref(handle, &error);

  // The options reach the identifier: codes instead of long names.
  handle = lid("{\"long_names\": \"no\"}");
  EXPECT_EQ(jov_api_language_identification(handle, kGerman.data(), kGerman.size(), buffer,
                                            sizeof buffer, &error),
            2u);
  EXPECT_STREQ(buffer, "DE");
  jov_api_dec_ref(handle, &error);

  // Options that are not JSON count as none.
  handle = lid("not json");
  EXPECT_NE(handle, nullptr);
  jov_api_dec_ref(handle, &error);
}

TEST_F(ExportedLid, EachSectionCallGivesItsOwnHandle) {
  jov_object* handle = lid(nullptr);
  const std::string text = kEnglish + "\n" + kGerman;
  jov_exception error;
  jov_object* first = jov_api_language_identification_section(handle, text.data(), text.size(),
                                                              &error);
  jov_object* second = jov_api_language_identification_section(handle, kGerman.data(),
                                                               kGerman.size(), &error);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  const nlohmann::json sections =
      nlohmann::json::parse(jov_api_language_identification_section_json(first, &error));
  ASSERT_EQ(sections.size(), 2u) << sections;
  EXPECT_EQ(sections[0]["language"], "english");
  EXPECT_EQ(sections[1]["language"], "german");
  EXPECT_EQ(sections[1]["end_offset"], text.size());
  // Releasing one result leaves the other readable; the identifier outlives both.
  jov_api_dec_ref(first, &error);
  EXPECT_EQ(nlohmann::json::parse(jov_api_language_identification_section_json(second, &error))
                .at(0)["language"],
            "german");
  jov_api_dec_ref(second, &error);
  EXPECT_EQ(error.type, 0);
  jov_api_dec_ref(handle, &error);
}

TEST_F(ExportedLid, Failures) {
  jov_exception error;
  // An option value the identifier refuses.
  EXPECT_EQ(jov_api_get_lid_engine(engine_, "{\"default_language\": \"klingon\"}", 0, &error),
            nullptr);
  EXPECT_EQ(error.type, 1);
  EXPECT_STREQ(error.what_,
               "Invalid default_language option, or is not in the default set: [klingon]");

  // An engine without identification data.
  fs::remove(root_ / "data" / "lid.fst");
  auto options = std::make_shared<jov::Options>();
  options->add("root_path", root_.string());
  options->add("durpak", (root_ / "data").string());
  auto* bare = new Engine;
  bare->engine = std::make_shared<norvik::Engine>(options);
  error = jov_exception();
  EXPECT_EQ(jov_api_get_lid_engine(bare->handle(), "{}", 0, &error), nullptr);
  EXPECT_EQ(error.type, 1);
  EXPECT_EQ(std::string(error.what_).rfind("Could not load language identification data.", 0),
            0u)
      << error.what_;
  jov_api_dec_ref(bare->handle(), nullptr);

  // A handle of another kind where an identifier is expected, and a null text with a length.
  error = jov_exception();
  char buffer[8];
  EXPECT_EQ(jov_api_language_identification(engine_, "the", 3, buffer, sizeof buffer, &error), 0u);
  EXPECT_EQ(error.type, 1);
  EXPECT_STREQ(error.what_, "Language identification handle expected.");
  error = jov_exception();
  EXPECT_EQ(jov_api_language_identification_section(engine_, "the", 3, &error), nullptr);
  EXPECT_EQ(error.type, 1);

  jov_object* handle = lid("{}");
  error = jov_exception();
  EXPECT_EQ(jov_api_language_identification_section(handle, nullptr, 3, &error), nullptr);
  EXPECT_EQ(error.type, 4);
  // The section text of a handle that is no section result is empty, and no record is written.
  error.type = 9;
  EXPECT_STREQ(jov_api_language_identification_section_json(handle, &error), "");
  EXPECT_EQ(error.type, 9);
  jov_api_dec_ref(handle, nullptr);
}

}  // namespace
}  // namespace api
}  // namespace jov
