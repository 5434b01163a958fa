// Pipelines: the search paths given to the expansion, the steps made from it in order, and the
// errors of unresolved components and failed expansions.
#include "qel/pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_exports.h"

namespace qel {
namespace pipeline {
namespace {

using testing::recorder;

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override { recorder().clear(); }
  void TearDown() override { EXPECT_EQ(recorder().live_references(), 0); }
};

TEST_F(PipelineTest, SearchPaths) {
  const std::string long_durpak = "/" + std::string(600, 'x') + "/durpak";
  // Without given paths, the engine's property and "." are searched. Each path that ends in
  // "durpak" then adds a "/norvik" path behind all the listed ones; a trailing slash or a capital
  // letter rules it out.
  const struct {
    std::vector<std::string> paths;
    std::string durpak;
    std::string searched;
  } cases[] = {
      {{}, "/data/durpak", "/data/durpak:.:/data/durpak/norvik"},
      {{}, "/data/lang", "/data/lang:."},
      // A long data path is read whole.
      {{}, long_durpak, long_durpak + ":.:" + long_durpak + "/norvik"},
      {{"/a/durpak/", "/b/durpak", "/c", "/d/durpak"}, "",
       "/a/durpak/:/b/durpak:/c:/d/durpak:/b/durpak/norvik:/d/durpak/norvik"},
      {{"/a/Durpak"}, "", "/a/Durpak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.searched);
    recorder().properties["durpak"] = c.durpak;
    engine::Engine eng({});
    Pipeline p(eng, "english", {}, c.paths, true, false);
    EXPECT_EQ(recorder().paths, c.searched);
    EXPECT_EQ(recorder().argument, "english");
    EXPECT_TRUE(p.steps.empty());
  }
}

TEST_F(PipelineTest, NoDurpakFailsBeforeTheExpansion) {
  engine::Engine eng({});
  recorder().calls.clear();
  EXPECT_THROW(Pipeline(eng, "english", {}, {}, true, false), common::Exception);
  for (const auto& call : recorder().calls) EXPECT_NE(call.function, "expand_pipeline");
}

TEST_F(PipelineTest, StepsInExpansionOrder) {
  recorder().expansion =
      R"([{"filename":"/d/english.language","options":"","original":"english","type":"language"},)"
      R"({"name":"app@1","options":"","original":"app@1","type":"app"},)"
      R"({"options":"","original":"x"},)"
      R"({"filename":"/d/dates.dom","options":"","original":"dates","type":"domain"},)"
      R"({"filename":"/d/names.dom","options":"","original":"names","type":"domain"}])";
  std::vector<std::string> loaded;
  engine::Engine eng({});
  {
    Pipeline p(eng, "english,app@1,x,dates,names", {{"language", "german"}, {"dbg", "1"}},
               {"."}, true, false);
    ASSERT_EQ(p.steps.size(), 3u);
    auto* ana = dynamic_cast<analyzer::Analyzer*>(p.steps[0].get());
    ASSERT_NE(ana, nullptr);
    // The file name of the language element replaces the caller's "german"; the other option
    // passes through.
    EXPECT_EQ(ana->options,
              (common::Options{{"dbg", "1"}, {"language", "/d/english.language"}}));
    auto* first = dynamic_cast<domain::Domain*>(p.steps[1].get());
    auto* second = dynamic_cast<domain::Domain*>(p.steps[2].get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->options.at("name"), "/d/dates.dom");
    EXPECT_EQ(second->options.at("name"), "/d/names.dom");
    // The elements that make no step, the app and the one without a type, stay in the expansion.
    EXPECT_EQ(p.expansion.size(), 5u);
    // Each step holds the engine.
    EXPECT_EQ(recorder().references[eng.ptr_], 4);
  }
  EXPECT_EQ(recorder().references[eng.ptr_], 1);
}

TEST_F(PipelineTest, Errors) {
  const std::string not_found =
      R"({"exception_msg":"Domain component not found.","exception_type":"not_found",)"
      R"("options":"","original":"nothing","type":"domain"})";
  recorder().expansion =
      R"([{"filename":"/d/english.language","options":"","original":"english","type":"language"},)" +
      not_found + "]";
  engine::Engine eng({});
  try {
    Pipeline p(eng, "english,nothing", {}, {"."}, true, false);
    ADD_FAILURE();
  } catch (const common::JsonException& e) {
    EXPECT_EQ(e.what(), not_found);
  }

  recorder().expansion = R"([{"type":"domain"}])";  // no "filename"
  EXPECT_THROW(Pipeline(eng, "x", {}, {"."}, true, false), nlohmann::json::type_error);
  recorder().expansion = R"([{"type":2,"filename":"f"}])";
  EXPECT_THROW(Pipeline(eng, "x", {}, {"."}, true, false), nlohmann::json::type_error);
  recorder().expansion = "not json";
  EXPECT_THROW(Pipeline(eng, "x", {}, {"."}, true, false), nlohmann::json::parse_error);

  // A failing load releases the steps made before it.
  recorder().expansion =
      R"([{"filename":"/d/english.language","type":"language"},{"filename":"d","type":"domain"}])";
  recorder().fail = "load_domain";
  EXPECT_THROW(Pipeline(eng, "x", {}, {"."}, true, false), common::Exception);
  // The analyzer made for the first element had taken a reference; at 1, only the engine object
  // still holds one.
  EXPECT_EQ(recorder().references[eng.ptr_], 1);

  recorder().fail = "expand_pipeline";
  recorder().fail_type = 5;
  recorder().fail_message = R"({"exception_type":"pipeline_error"})";
  EXPECT_THROW(Pipeline(eng, "(", {}, {"."}, true, false), common::JsonException);
}

TEST_F(PipelineTest, ExpandPipelineJoinsPaths) {
  recorder().expansion = "[1]";
  EXPECT_EQ(engine::expand_pipeline("a", {}, false, false, ""), "[1]");
  // No default search path is added at this level, unlike in the Pipeline constructor.
  EXPECT_EQ(recorder().paths, "");
  engine::expand_pipeline("a", {"/x", "/y"}, false, false, "english");
  EXPECT_EQ(recorder().paths, "/x:/y");
}

}  // namespace
}  // namespace pipeline
}  // namespace qel
