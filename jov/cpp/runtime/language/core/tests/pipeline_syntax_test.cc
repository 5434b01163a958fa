// Pipeline description syntax: splitting into components, types, names and versions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/language/core/pipeline.h"

namespace jov {
namespace pipeline {
namespace {

// Checks how a pipeline description is cut into components and how the text of one component
// yields its type, name, version and folder. parse_components handles the description as a whole,
// then get_component_type and extract_name_version work on a single original text, in that order.
// dump and joined flatten the results into one string, so a table row can hold the full outcome.
// Apart from one test that creates a file with commas in its name, the cases are pure text.
std::string dump(const std::vector<Component>& components) {
  std::string text;
  for (const Component& c : components) {
    if (!text.empty()) text += " ; ";
    // The brackets make an empty name or a leading space visible, as in "[ b]" for the second part
    // of "a, b".
    text += "[" + c.original + "] / " + c.options;
  }
  return text;
}

TEST(ParseComponents, DepthRuleTable) {
  const struct {
    const char* description;
    const char* components;
  } cases[] = {
      {"english,entity", "[english] / {} ; [entity] / {}"},
      {"english(x),entity", "[english] / x ; [entity] / {}"},
      {"a(b(c),d),e", "[a] / b(c),d ; [e] / {}"},
      {"a()", "[a] / {}"},
      {"a, b", "[a] / {} ; [ b] / {}"},
      {",a", "[] / {} ; [a] / {}"},
      {"a,", "[a] / {}"},
      {"a(x", "[a] / {}"},
      {"a)b,c", "[a] / {}"},
      {"a(x)b", "[ab] / x"},
      {"a(x)(y)", "[a(x)] / y"},
      {"(x)", ""},
      {"", ""},
      {"entity(\"k\": \"v, w\")", "[entity] / \"k\": \"v, w\""},
  };
  // A comma splits only outside parentheses: in a(b(c),d),e the first comma is at depth one and
  // stays in the options. Of two groups, as in a(x)(y), the last becomes the options and the first
  // stays in the name. Unbalanced input does not throw but loses text: a(x gives only a, and so
  // does a)b,c. An empty part before a comma is kept, a trailing one is not.
  for (const auto& c : cases) {
    EXPECT_EQ(dump(parse_components(c.description)), c.components) << c.description;
  }
}

// A component naming an existing file is taken whole, however many commas its name holds;
// names of no file split as always.
TEST(ParseComponents, AnExistingFileWithCommasIsOneComponent) {
  const std::filesystem::path folder = std::filesystem::path(NORVIK_TEST_TMP_DIR) / "commas";
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "a,b,c.dom").string();
  // The file must exist before parsing, since its existence alone keeps the commas from splitting.
  // The temporary stream is closed at the end of this statement.
  std::ofstream(file) << "x";
  EXPECT_EQ(dump(parse_components("english," + file)),
            "[english] / {} ; [" + file + "] / {}");
  EXPECT_EQ(dump(parse_components(file + ",entity")), "[" + file + "] / {} ; [entity] / {}");
  const std::string gone = (folder / "x,y.dom").string();
  EXPECT_EQ(dump(parse_components(gone)),
            "[" + (folder / "x").string() + "] / {} ; [y.dom] / {}");
  std::filesystem::remove_all(folder);
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
  return text;
}

TEST(ExtractNameVersion, NameVersionTable) {
  const struct {
    const char* original;
    uint32_t type;
    const char* name;
    const char* version;
    const char* extensions;
    const char* base_name;
    const char* folder;
  } cases[] = {
      {"entity", 0, "entity", "", ".language .dom", "entity", ""},
      {"english", 2, "english", "", ".language", "english", ""},
      {"english.dom", 2, "english", "", ".language", "english", ""},
      {"english-entity.dom", 1, "english-entity", "", ".dom", "english-entity", ""},
      {"sub/english-entity", 0, "sub/english-entity", "", ".language .dom", "english-entity",
       "sub"},
      {"my-sub/entity", 0, "my-sub/entity", "", ".language .dom", "my-sub/entity", ""},
      {"entity@latest", 0, "entity", "latest", ".language .dom", "entity", ""},
      {"entity@dev", 0, "entity", "dev", ".language .dom", "entity", ""},
      {"tool.app", 3, "tool", "", ".app", "", ""},
      {"entity@1@2", 0, "entity", "1", ".language .dom", "entity", ""},
      {"entity@", 0, "entity", "", ".language .dom", "entity", ""},
      {"entity@1.2.dom", 1, "entity", "1.2", ".dom", "entity", ""},
      {"tool@1.2.app", 3, "tool", "1.2", ".app", "", ""},
      {"entity.DOM", 0, "entity.DOM", "", ".language .dom", "entity.DOM", ""},
      {"sub/english", 2, "sub/english", "", ".language", "english", "sub"},
  };
  for (const auto& c : cases) {
    Component component;
    component.original = c.original;
    component.info.type = ComponentSplitter::get_component_type(c.original);
    ComponentSplitter::extract_name_version(component);
    const ComponentInfo& info = component.info;
    EXPECT_EQ(info.type, c.type) << c.original;
    EXPECT_EQ(info.name, c.name) << c.original;
    EXPECT_EQ(info.version, c.version) << c.original;
    EXPECT_EQ(joined(info.extensions), c.extensions) << c.original;
    EXPECT_EQ(info.base_name, c.base_name) << c.original;
    EXPECT_EQ(info.folder, c.folder) << c.original;
  }
}

TEST(ComponentTypes, NamesAndExtensions) {
  EXPECT_EQ(from_component_type_to_string(0), "");
  EXPECT_EQ(from_component_type_to_string(1), "domain");
  EXPECT_EQ(from_component_type_to_string(2), "language");
  EXPECT_EQ(from_component_type_to_string(3), "app");
  // Numbers outside the known types give the empty string, the same as type 0.
  EXPECT_EQ(from_component_type_to_string(4), "");

  const std::pair<const char*, uint32_t> extensions[] = {
      {"", 0}, {".dom", 1}, {".language", 2}, {".app", 3},
      {".DOM", kUnknownExtension}, {".nvk", kUnknownExtension}, {"dom", kUnknownExtension}};
  // The match needs the dot and the exact case. An empty extension gives 0, a type still open,
  // which is distinct from the value for an extension that is not known.
  for (const auto& [extension, type] : extensions) {
    EXPECT_EQ(from_extension_to_component(extension), type) << extension;
  }
}

TEST(Pipeline2Str, QuotedList) {
  EXPECT_EQ(pipeline2str({"a", "b"}), "['a','b']");
  EXPECT_EQ(pipeline2str({"a"}), "['a']");
  // An empty list still gives the brackets, with no quotes inside.
  EXPECT_EQ(pipeline2str({}), "[]");
}

}  // namespace
}  // namespace pipeline
}  // namespace jov
