// The English sample domain compiled from its committed sources, and what the runtime reads of
// it: a clean compile, its concept list and its rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/build/compile_driver.h"
#include "runtime/engine/domain/file_loading.h"
#include "runtime/engine/domain/info_file.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SampleDomain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path folder = fs::path(NORVIK_TEST_TMP_DIR) / "sample_domain";
    fs::remove_all(folder);
    fs::create_directories(folder);
    dom_ = (folder / "english-sample.dom").string();
    // The committed rules with the word lists generated into the build tree.
    const json options = {{"domains", NORVIK_SAMPLE_DOMAIN_DIR},
                          {"input_files", NORVIK_SAMPLE_GAZETTEERS},
                          {"output_file", dom_}};
    result_ = json::parse(compiler::build_domain(options.dump()));
  }

  static std::string dom_;
  static json result_;
};

std::string SampleDomain::dom_;
json SampleDomain::result_;

TEST_F(SampleDomain, CompilesWithoutErrorsOrWarnings) {
  EXPECT_TRUE(result_.value("return", false)) << result_.dump(2);
  EXPECT_EQ(result_.value("sink", json::object()), json::object()) << result_.dump(2);
}

TEST_F(SampleDomain, TheRuntimeReadsItsConceptsAndRules) {
  ASSERT_TRUE(fs::exists(dom_));
  const std::vector<std::string> concepts = core::get_domain_concepts(dom_, true);
  // The rules' concepts (the found ones and the contexts that hold them, such as
  // "TimeContext" around a year after "in"), the functions they call and those the word
  // lists give their entries.
  EXPECT_EQ(std::set<std::string>(concepts.begin(), concepts.end()),
            (std::set<std::string>{"Acronym", "Affiliation", "Alone", "Apposition", "City",
                                   "Country", "CurrencyCode", "CurrencyName", "CurrencySymbol",
                                   "CurrencyWord", "Date", "DayNumber", "Email", "FamilyName",
                                   "GivenName", "InstitutionWord", "LegalWord", "Magnitude",
                                   "Measure", "Money", "Month", "MonthName", "Named", "Names",
                                   "Organisation", "Part", "Percentage", "Person", "Place",
                                   "PlaceContext", "PlaceWord", "Saying", "Season", "ShortMonth",
                                   "ShortWeekday", "Signature", "Subdivision", "Thanks", "Time",
                                   "TimeContext", "TimeZoneName", "Title", "Unit",
                                   "UniversityName", "Url", "Weekday", "Year", "nvk::filter",
                                   "nvk::push_att"}));

  DomainFacade domain(dom_);
  ASSERT_TRUE(load_domain(domain, {fs::path(dom_).parent_path().string()}, dom_));
  // One rule row per rule statement of the sources.
  EXPECT_EQ(count_rule(domain), 56u);
  EXPECT_TRUE(domain.token_encoder && domain.token_encoder->fst);
  // The gazetteer concepts become places and dates through rules, each with its own tests.
  EXPECT_TRUE(domain.concept_definitions.empty());
}

}  // namespace
}  // namespace norvik
}  // namespace jov
