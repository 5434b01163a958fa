// The client domain, filter and pipeline objects over the library's own exports: a small
// language and a domain compiled into a temporary data folder, real results, real errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qel/analyzer.h"
#include "qel/domain.h"
#include "qel/engine.h"
#include "qel/filter.h"
#include "qel/pipeline.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using common::Options;
using nlohmann::json;

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> concept_uris(const analyzer::Results& results) {
  std::vector<std::string> uris;
  common::foreach_concept(results, [&](const common::Concept& c) {
    if (c.uri != "Sentence") uris.push_back(c.uri);
    return true;
  });
  return uris;
}

// The data folder: the language "tiny" and the domain "people", compiled once through the
// client's compile call.
class LibraryObjects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::path(NORVIK_TEST_TMP_DIR) / "library_objects";
    fs::remove_all(root_);
    write_file(root_ / "data" / "tiny.language",
               R"({"morph_chain": [], "tokenizer_locale": "en"})");
    write_file(root_ / "rules" / "people.nvk",
               "lexicon:{ Alice, Bob } = Person;\n"
               "rule:{ Person <'and'> Person } = Couple;\n");
    root_ = fs::canonical(root_);
    dom_ = (root_ / "data" / "people.dom").string();
    const json result = json::parse(domain::compile_domain(
        {{"domains", (root_ / "rules").string()}, {"output_file", dom_}}));
    ASSERT_EQ(result["return"], true) << result;
  }

  static Options engine_options() {
    return {{"root_path", root_.string()}, {"durpak", (root_ / "data").string()}};
  }

  static fs::path root_;
  static std::string dom_;
};

fs::path LibraryObjects::root_;
std::string LibraryObjects::dom_;

TEST_F(LibraryObjects, DomainLoadsDescribesItselfAndRunsOverResults) {
  engine::Engine eng(engine_options());
  analyzer::Analyzer ana(eng, {{"language", "tiny"}});
  domain::Domain people(eng, "people", {});
  EXPECT_EQ(people.options, (Options{{"name", "people"}}));
  EXPECT_EQ(people.filename(), dom_);
  const json info = json::parse(people.info());
  EXPECT_EQ(info["dom"]["run_order"], json::array({dom_})) << info;

  analyzer::Results r = ana("Alice and Bob met.");
  r.annotations();
  analyzer::Results after = people(r);
  EXPECT_EQ(after.ptr_, r.ptr_);
  EXPECT_NE(r.collection, nullptr);  // the caller's own tree stays
  // The copy handed back reads the document afresh after the run.
  EXPECT_EQ(after.collection, nullptr);
  EXPECT_FALSE(after.annotations().empty());
  EXPECT_EQ(json::parse(after.to_json())["sentences"].size(), 1u);
}

// The result keeps its own copy of the text: the caller's bytes are never written (the
// hyphen repair rewrites "wave-\nd") and may go away while the result is still read.
TEST_F(LibraryObjects, ResultOutlivesItsInputText) {
  engine::Engine eng(engine_options());
  analyzer::Analyzer ana(eng, {{"language", "tiny"}});
  domain::Domain people(eng, "people", {});
  auto text = std::make_unique<std::string>(
      "Alice and Bob wave-\nd at the crowd.\r\nThen Alice and\nBob left the hall quietly.");
  const std::string given = *text;
  analyzer::Results r = ana(*text);
  EXPECT_EQ(*text, given);
  // The library's id, asked afresh each time (the client object keeps the first answer).
  const auto id_of = [](const analyzer::Results& result) {
    size_t length = 0;
    jov_exception error;
    const char* text = jov_api_get_result_id_buffer(result.ptr_, &length, &error);
    return std::string(text != nullptr ? text : "", text != nullptr ? length : 0);
  };
  const std::string id = id_of(r);
  EXPECT_NE(id, "5381");
  EXPECT_NE(id, "");
  // Scribbled over, then freed: a result still reading these bytes trips the address checks.
  std::fill(text->begin(), text->end(), 'x');
  text.reset();
  EXPECT_EQ(id_of(r), id);
  const analyzer::Results after = people(r);
  EXPECT_EQ(concept_uris(after), std::vector<std::string>(4, "Person"));
  // The repair went into the result's copy: one token "waved".
  const std::string printed = after.to_json();
  EXPECT_NE(printed.find(R"([3,14,19,"waved",)"), std::string::npos) << printed;
}

TEST_F(LibraryObjects, DomainOutlivesTheEngineObject) {
  auto eng = std::make_unique<engine::Engine>(engine_options());
  domain::Domain people(*eng, dom_, {});
  analyzer::Analyzer ana(*eng, {{"language", "tiny"}});
  eng.reset();
  analyzer::Results r = people(ana("Alice and Bob."));
  EXPECT_TRUE(r.valid());
  EXPECT_EQ(people.filename(), dom_);
}

TEST_F(LibraryObjects, DomainErrorsRaiseTheLibrarysMessage) {
  engine::Engine eng(engine_options());
  try {
    domain::Domain missing(eng, "nowhere", {});
    ADD_FAILURE();
  } catch (const common::Exception& e) {
    EXPECT_STREQ(e.what(), "Domain file not found. nowhere");
  }
  std::vector<std::string> names;
  const std::string gone = (root_ / "data" / "gone.dom").string();
  try {
    domain::get_domain_concepts(gone.c_str(), names);
    ADD_FAILURE();
  } catch (const common::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Domain file not found. " + gone);
  }
  EXPECT_TRUE(names.empty());
}

TEST_F(LibraryObjects, DomainConceptsOfACompiledDomainAndALongList) {
  std::vector<std::string> names{"kept"};
  domain::get_domain_concepts(dom_.c_str(), names);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "Couple", "Person"}));

  // More than the first 1024 bytes: the client asks again with the size the library gives.
  const fs::path many = root_ / "many" / "many.dom";
  json concepts = json::array();
  for (int i = 0; i < 300; ++i) concepts.push_back("Concept" + std::to_string(1000 + i));
  write_file(many, "");
  write_file(fs::path(many).replace_extension(".dom_info"), json{{"concepts", concepts}}.dump());
  names.clear();
  domain::get_domain_concepts(many.c_str(), names);
  ASSERT_EQ(names.size(), 300u);
  EXPECT_EQ(names.front(), "Concept1000");
  EXPECT_EQ(names.back(), "Concept1299");
}

TEST_F(LibraryObjects, FiltersKeepTheNamedConcepts) {
  engine::Engine eng(engine_options());
  analyzer::Analyzer ana(eng, {{"language", "tiny"}});
  analyzer::Results r = ana("alpha beta gamma");
  ASSERT_NE(r.add_concept(0, 5, "Shiny", false), nullptr);
  ASSERT_NE(r.add_concept(6, 10, "Dull", false), nullptr);
  EXPECT_EQ(concept_uris(r), (std::vector<std::string>{"Shiny", "Dull"}));

  filter::Filter by_names(filter::FilterCollection{"Shiny", "Bright"});
  EXPECT_EQ(by_names.info(), "Bright|Shiny");
  analyzer::Results kept = by_names(r);
  EXPECT_EQ(kept.ptr_, r.ptr_);
  EXPECT_EQ(concept_uris(kept), (std::vector<std::string>{"Shiny"}));

  filter::Filter by_text("Dull");
  EXPECT_EQ(by_text.info(), "Dull");
  EXPECT_THROW(filter::Filter("("), std::exception);
}

TEST_F(LibraryObjects, PipelineOfALanguageAndADomain) {
  engine::Engine eng(engine_options());
  pipeline::Pipeline steps(eng, "tiny,people", {}, {(root_ / "data").string()}, true, false);
  ASSERT_EQ(steps.steps.size(), 2u) << steps.expansion;
  analyzer::Results r = (*steps.steps[0])("Alice and Bob met.", {});
  r = (*steps.steps[1])(r);
  EXPECT_EQ(json::parse(r.to_json())["sentences"].size(), 1u);

  try {
    pipeline::Pipeline missing(eng, "tiny,nowhere", {}, {(root_ / "data").string()}, true,
                               false);
    ADD_FAILURE();
  } catch (const common::JsonException& e) {
    EXPECT_EQ(json::parse(e.what()).value("exception_type", ""), "not_found") << e.what();
  }
}

}  // namespace
}  // namespace qel
