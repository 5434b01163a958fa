// Pipeline component resolution and expansion over temporary trees of empty files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/language/core/pipeline.h"
#include "util/exception.h"

namespace jov {
namespace pipeline {
namespace {

namespace fs = std::filesystem;

// Resolves pipeline components, from a single name up to a whole description, against files made
// in a folder that belongs to the running test. PipelineTree builds that folder and drives
// ComponentSplitter directly, with resolve taking one name through typing, splitting and the
// folder search. PipelineExpansion adds expand on top and compares the complete JSON text it
// returns. Tests often add files between two lookups, so the order of their statements is part of
// the case. A last test needs no files and checks that expanded JSON holds valid UTF-8.
class PipelineTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name together give each test its own folder, so tests running at the same
    // time do not delete each other's files.
    root_ = fs::path(NORVIK_TEST_TMP_DIR) / (std::string("pipeline_") + test->test_suite_name() +
                                             "_" + test->name());
    // A run that ended before TearDown may have left files behind, and these would change what the
    // searches find.
    fs::remove_all(root_);
    fs::create_directories(root_);
    // The folder must exist before this call, because canonical fails on a missing path. If the
    // temporary folder is reached through a symbolic link, resolved file names would otherwise not
    // match root_ in the comparisons below.
    root_ = fs::canonical(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // An empty file at the path under the root, with its folders.
  std::string touch(const std::string& relative) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path.string()).put('\n');
    return path.string();
  }
  std::string folder(const std::string& relative) {
    fs::create_directories(root_ / relative);
    return (root_ / relative).string();
  }

  // The file a single component resolves to through the folder search ("" when not found),
  // with the version it chose.
  std::string resolve(const std::string& text, const std::vector<std::string>& folders,
                      const std::string& language, bool allow_dev = false,
                      std::string* version = nullptr) {
    std::vector<fs::path> paths;
    for (const std::string& f : folders) paths.push_back(root_ / f);
    ComponentSplitter splitter(paths, false, allow_dev, language);
    Component component;
    component.original = text;
    component.options = "{}";
    // check_component expects a component whose type, name and version are already filled in,
    // which these two calls do from the original text.
    component.info.type = ComponentSplitter::get_component_type(text);
    ComponentSplitter::extract_name_version(component);
    json out;
    const bool found = splitter.check_component(component, out);
    if (version != nullptr) *version = component.info.version;
    // The result is relative to root_, so the expected values stay free of the temporary folder.
    // When nothing is found, the file name is ignored and "" returned.
    return found ? fs::path(component.info.filename).lexically_relative(root_).string() : "";
  }

  fs::path root_;
};

TEST_F(PipelineTree, FolderOrderThenExtensionOrderThenLanguagePrefix) {
  touch("A/entity.dom");
  touch("B/english-entity.dom");
  // Both folders hold a match, and the earlier folder wins whether its file is bare or carries the
  // language prefix. The next line swaps the folders to show that the order alone decides.
  EXPECT_EQ(resolve("entity", {"A", "B"}, "english"), "A/entity.dom");
  EXPECT_EQ(resolve("entity", {"B", "A"}, "english"), "B/english-entity.dom");

  touch("C/english-entity.language");
  touch("C/english-entity.dom");
  touch("C/entity.language");
  // All three files in C match. The .language extension goes before .dom, and the prefixed file
  // before the bare one.
  EXPECT_EQ(resolve("entity", {"C"}, "english"), "C/english-entity.language");
  // A written extension narrows the search to it, so the .language file that won above no longer
  // counts.
  EXPECT_EQ(resolve("entity.dom", {"C"}, "english"), "C/english-entity.dom");
  EXPECT_EQ(resolve("entity", {"C"}, ""), "C/entity.language");
  // Without a pipeline language a prefixed file is not found by the bare name.
  EXPECT_EQ(resolve("entity", {"B"}, ""), "");
  // The folder "missing" was never created. A search folder that does not exist is passed over
  // without an exception.
  EXPECT_EQ(resolve("nothing", {"A", "B", "missing"}, "english"), "");
}

TEST_F(PipelineTree, HighestVersionInTheSecondPass) {
  touch("v/entity@1.0.dom");
  touch("v/entity@2.1.dom");
  touch("v/entity@10.dom.bak");
  touch("v/entity@2.1-beta.dom");
  std::string version;
  // No file is named exactly entity.dom, so the versions are compared and 2.1 beats 1.0. The .bak
  // file does not count as version 10 because the extension must end the name, and 2.1-beta is not
  // taken either.
  EXPECT_EQ(resolve("entity", {"v"}, "", false, &version), "v/entity@2.1.dom");
  EXPECT_EQ(version, "2.1");

  touch("v/entity@dev.dom");
  // When dev versions are allowed, dev ranks above every numbered version here. The same lookup
  // without the permission, two lines down, goes back to 2.1.
  EXPECT_EQ(resolve("entity", {"v"}, "", true, &version), "v/entity@dev.dom");
  EXPECT_EQ(version, "dev");
  EXPECT_EQ(resolve("entity", {"v"}, "", false, &version), "v/entity@2.1.dom");
  // A written version is looked for only as that exact file.
  EXPECT_EQ(resolve("entity@dev", {"v"}, "", false), "v/entity@dev.dom");
  // There is no file for version 3, so the lookup fails. It does not fall back to 2.1, nor to dev,
  // although dev is allowed here.
  EXPECT_EQ(resolve("entity@3", {"v"}, "", true), "");

  // With a pipeline language, prefixed and bare files compete by version alone.
  touch("v/english-entity@2.5.dom");
  EXPECT_EQ(resolve("entity", {"v"}, "english", false), "v/english-entity@2.5.dom");
}

TEST_F(PipelineTree, ExactFileBeforeVersionsAndUnversionedInTheScan) {
  touch("w/entity.dom");
  touch("w/entity@9.dom");
  std::string version;
  // The exact name is tried first, so version 9 is never considered and the reported version stays
  // empty.
  EXPECT_EQ(resolve("entity", {"w"}, "", false, &version), "w/entity.dom");
  EXPECT_EQ(version, "");

  touch("x/entity.dom");
  // No file is called entity@latest, so the version scan runs and accepts the unversioned file.
  // The word latest is then replaced by the empty version of the file that was chosen.
  EXPECT_EQ(resolve("entity@latest", {"x"}, "", false, &version), "x/entity.dom");
  EXPECT_EQ(version, "");

  // Listed in name order, the unversioned file comes first and any version then wins.
  touch("y/entity@1.dom");
  touch("y/entity.dom");
  EXPECT_EQ(resolve("entity@latest", {"y"}, "", false, &version), "y/entity@1.dom");
  EXPECT_EQ(version, "1");
}

TEST_F(PipelineTree, PatternMetacharactersInFolderAndName) {
  touch("a(b+c)[d]/ent.ity@1.dom");
  touch("a(b+c)[d]/entXity@2.dom");
  std::string version;
  // Folder, name and language must be matched literally. Read as a pattern, the dot in ent.ity
  // would also match the X and version 2 would win, while the brackets and plus signs would change
  // the pattern's meaning or make it invalid.
  EXPECT_EQ(resolve("ent.ity", {"a(b+c)[d]"}, "c++", false, &version),
            "a(b+c)[d]/ent.ity@1.dom");
  EXPECT_EQ(version, "1");
}

TEST_F(PipelineTree, FoldersOfRuleSourcesAndFileAccess) {
  const std::string sources = folder("rules");
  touch("rules/a.nvk");
  touch("rules/b.nvk");
  const std::string empty = folder("plain");

  ComponentSplitter with_access({}, true, false, "");
  Component component;
  component.original = sources;
  component.options = "{}";
  json out;
  ASSERT_TRUE(with_access.check_existing_paths(component, out));
  // A folder holding .nvk files counts as a domain although its name has no extension. The
  // comparison of text works because dump writes the keys in sorted order and without spaces.
  EXPECT_EQ(out.dump(), R"({"filename":")" + sources + R"(","options":"{}","type":"domain"})");

  component.original = empty;
  out = json::object();
  // An existing folder with no rule sources is not an error; it is just not accepted as a
  // component.
  EXPECT_FALSE(with_access.check_existing_paths(component, out));

  ComponentSplitter without_access({root_}, false, false, "");
  // Refusal does not depend on the path being outside the search folders: the first two lie below
  // root_, which is one of them. Parent steps are caught in the middle of a path as well as at its
  // start.
  for (const std::string& text : {sources, empty, std::string("../x"),
                                  std::string("/abs/y"), std::string("a/../../b")}) {
    component.original = text;
    try {
      without_access.check_existing_paths(component, out);
      ADD_FAILURE() << text;
    } catch (const pipeline_error& e) {
      EXPECT_STREQ(e.what(), "Does not have permission for file access.");
      EXPECT_EQ(e.component.original, text);
    }
  }
  // A plain name is no path, so it gives false instead of the permission error and can still be
  // searched for in the folders.
  component.original = "entity";
  EXPECT_FALSE(without_access.check_existing_paths(component, out));
}

TEST_F(PipelineTree, NamedFiles) {
  const std::string domain = touch("d/x.dom");
  const std::string app = touch("d/t.app");
  const std::string other = touch("d/t.txt");
  ComponentSplitter splitter({}, true, false, "");
  const struct {
    std::string text;
    std::string object;
  } cases[] = {
      {domain, R"({"filename":")" + domain + R"(","options":"{}","original":")" + domain +
                   R"(","type":"domain"})"},
      {app, R"({"exception_msg":"Applications can not be filename.",)"
            R"("exception_type":"not_supported","options":"{}","original":")" +
                app + R"(","type":"app"})"},
  };
  // Both calls return true, meaning the component is settled. For the application that includes a
  // failure, which is recorded in the JSON object instead of being thrown.
  for (const auto& c : cases) {
    Component component;
    component.original = c.text;
    component.options = "{}";
    component.info.type = ComponentSplitter::get_component_type(c.text);
    json out = json::object();
    EXPECT_TRUE(splitter.check_existing_paths(component, out));
    EXPECT_EQ(out.dump(), c.object);
  }
  Component component;
  component.original = other;
  json out;
  // An existing file with an unsupported extension throws, unlike the application file above.
  EXPECT_THROW(splitter.check_existing_paths(component, out), pipeline_error);
}

TEST_F(PipelineTree, WithoutFileAccessFoundFilesStayInsideTheSearchFolders) {
  touch("outside/entity.dom");
  folder("search");
  // Both links sit in the search folder but lead out of it. The first would be found by its exact
  // name, the second by the version scan, so both ways of finding a file have to apply the
  // restriction.
  fs::create_symlink(root_ / "outside" / "entity.dom", root_ / "search" / "entity.dom");
  fs::create_symlink(root_ / "outside" / "entity.dom", root_ / "search" / "entity@3.dom");
  EXPECT_EQ(resolve("entity", {"search"}, ""), "");

  ComponentSplitter with_access({root_ / "search"}, true, false, "");
  Component component;
  component.original = "entity";
  component.info.type = 0;
  ComponentSplitter::extract_name_version(component);
  json out;
  // The same link is accepted once file access is granted, so the result above comes from the
  // access flag and not from links being ignored.
  EXPECT_TRUE(with_access.check_component(component, out));
}

TEST_F(PipelineTree, Convert2Paths) {
  const std::string durpak = folder("x/durpak");
  folder("x/durpak/norvik");
  const std::string other = folder("y");
  // A norvik subfolder is added right after its parent when it exists. Naming it explicitly as
  // well, as in the next check, does not list it twice.
  EXPECT_EQ(convert2paths({durpak}),
            (std::vector<fs::path>{fs::path(durpak), fs::path(durpak) / "norvik"}));
  EXPECT_EQ(convert2paths({durpak, durpak + "/norvik"}),
            (std::vector<fs::path>{fs::path(durpak), fs::path(durpak) / "norvik"}));
  // The missing folder is dropped, and y/../y is reduced to y before it is returned.
  EXPECT_EQ(convert2paths({(root_ / "missing").string(), other + "/../y"}),
            (std::vector<fs::path>{fs::path(other)}));
}

TEST_F(PipelineTree, ForeachComponentInNameOrder) {
  touch("f/b.dom");
  touch("f/a.language");
  touch("f/c.nvk");
  folder("f/d.dom");
  const std::string f = (root_ / "f").string();
  std::vector<std::string> seen;
  EXPECT_TRUE(foreach_component(f, [&](const std::string& file) {
    seen.push_back(file);
    return true;
  }));
  // c.nvk is left out for its extension and d.dom because it is a folder. Names come in sorted
  // order, whatever order the files were created in.
  EXPECT_EQ(seen, (std::vector<std::string>{f + "/a.language", f + "/b.dom"}));
  seen.clear();
  EXPECT_FALSE(foreach_component(f, [&](const std::string& file) {
    seen.push_back(file);
    return false;
  }));
  // The callback's false stops the walk and becomes the return value, so the second file is never
  // visited.
  EXPECT_EQ(seen.size(), 1u);
}

class PipelineExpansion : public PipelineTree {
 protected:
  // The only search folder is p under root_, so a file must be created below p/ to be found by
  // name.
  std::string expanded(const std::string& description, const std::string& language = "",
                       bool file_access = true) {
    return expand(description, {(root_ / "p").string()}, file_access, false, language);
  }
  std::string file(const std::string& relative) { return (root_ / relative).string(); }
};

TEST_F(PipelineExpansion, FirstLanguageSetsThePrefix) {
  touch("p/english.language");
  touch("p/english-entity.dom");
  touch("p/entity.dom");
  touch("p/german-entity.dom");
  const std::string language = R"({"filename":")" + file("p/english.language") +
                               R"(","options":"{}","original":"english","type":"language"})";
  // english is the first entry and replaces the german passed in, so entity resolves to the
  // english file although a german one exists.
  EXPECT_EQ(expanded("english,entity", "german"),
            "[" + language + R"(,{"filename":")" + file("p/english-entity.dom") +
                R"(","options":"{}","original":"entity","type":"domain"}])");
  // The empty component before the comma is dropped and does not count as a first entry, so
  // english still sets the prefix.
  EXPECT_EQ(expanded(",english,entity", ""),
            "[" + language + R"(,{"filename":")" + file("p/english-entity.dom") +
                R"(","options":"{}","original":"entity","type":"domain"}])");
  // After another entry a language changes nothing.
  EXPECT_EQ(expanded("entity,english,entity", "german"),
            R"([{"filename":")" + file("p/german-entity.dom") +
                R"(","options":"{}","original":"entity","type":"domain"},)" + language +
                R"(,{"filename":")" + file("p/german-entity.dom") +
                R"(","options":"{}","original":"entity","type":"domain"}])");
}

TEST_F(PipelineExpansion, NotFoundApplicationsAndOptions) {
  touch("p/entity.dom");
  touch("p/english.language");
  // A component that is not found becomes an object with exception fields and does not stop the
  // ones after it. entity@2 fails although entity.dom exists, since a written version needs its
  // own file. The comma inside the parentheses belongs to the options.
  EXPECT_EQ(expanded("french,english,entity@2(a, b)"),
            R"([{"exception_msg":"Language component not found.","exception_type":"not_found",)"
            R"("options":"{}","original":"french","type":"language"},)"
            R"({"filename":")" + file("p/english.language") +
                R"(","options":"{}","original":"english","type":"language"},)"
                R"({"exception_msg":"Domain component not found.","exception_type":"not_found",)"
                R"("options":"a, b","original":"entity@2","type":"domain"}])");
  // An application is accepted without any file, and its name keeps the version but loses .app.
  // The bare word tool is searched for as a domain instead and not found.
  EXPECT_EQ(expanded("tool@1.2.app({\"k\":\"v\"}),tool"),
            R"([{"name":"tool@1.2","options":"{\"k\":\"v\"}","original":"tool@1.2.app",)"
            R"("type":"app"},{"exception_msg":"Domain component not found.",)"
            R"("exception_type":"not_found","options":"{}","original":"tool","type":"domain"}])");
  EXPECT_EQ(expanded(""), "[]");
  EXPECT_EQ(expanded(",,,"), "[]");
}

TEST_F(PipelineExpansion, FailuresAreJsonObjects) {
  const std::string rules = folder("rules");
  touch("rules/a.nvk");
  const struct {
    std::string description;
    bool file_access;
    std::string error;
  } cases[] = {
      {rules, false,
       R"({"exception_msg":"Does not have permission for file access.",)"
       R"("exception_type":"pipeline_error","name":")" + rules + R"("})"},
      {touch("x.txt"), true,
       R"({"exception_msg":"Unkown Extensions, use one of the following [ .language, .dom, .app ]",)"
       R"("exception_type":"pipeline_error","name":")" + file("x.txt") + R"("})"},
  };
  for (const auto& c : cases) {
    try {
      // english has no file in this tree, but that alone only yields a not_found entry. The
      // exception therefore comes from the second component and replaces the whole result.
      expanded("english," + c.description, "", c.file_access);
      ADD_FAILURE() << c.description;
    } catch (const JSONThrowException& e) {
      // The pipeline_error of a single component leaves expand as a JSONThrowException whose text
      // is itself a JSON object, with the component's text under name.
      EXPECT_EQ(e.what(), c.error);
      EXPECT_TRUE(json::parse(e.what()).is_object());
    }
  }
}

TEST(TestExpandedPipeline, StrictUtf8) {
  // Null and a bare string pass too, so the check concerns the strings and not the shape of the
  // JSON.
  EXPECT_TRUE(test_expanded_pipeline(json::parse(R"([{"a":"b"},"c"])")));
  EXPECT_TRUE(test_expanded_pipeline(json()));
  EXPECT_TRUE(test_expanded_pipeline(json("x")));
  // The byte FF cannot occur in UTF-8, and the C3 below starts a two-byte character that never
  // ends. Both must be reported when nested in an array or an object.
  EXPECT_THROW(test_expanded_pipeline(json::array({"a\xff"})), json::type_error);
  EXPECT_THROW(test_expanded_pipeline(json::object({{"k", "\xc3"}})), json::type_error);
}

}  // namespace
}  // namespace pipeline
}  // namespace jov
