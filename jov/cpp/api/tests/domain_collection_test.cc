// Domain collections and the concepts they make available, on domains built into a temporary
// data folder: one depending on another, one that imports a name, two depending on each other,
// and a diamond of dependencies.
#include "api/domain_collection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/error_capture.h"
#include "api/handles.h"
#include "api/unit_tests.h"
#include "compiler/build/compile_driver.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "qel/exception.h"
#include "runtime/engine/domain/facade.h"
#include "runtime/engine/domain/runtime_domain.h"
#include "testing/test_files.h"

namespace jov {
namespace compiler {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test_support::write_file;

// The runtime domain behind a client domain.
const norvik::Domain& runtime_of(const qel::domain::Domain& domain) {
  // The result is a reference into the object behind the handle, so it is good only while that
  // runtime domain stays alive. Keep the client domain in a named variable for as long as the
  // reference is used.
  return *api::handle_cast<api::Domain>(domain.ptr_, "Domain").domain;
}

// Folder and extension are dropped, so ".../data/city.dom" gives "city", which the tests can
// compare with the names they asked for.
std::string stem_of(const qel::domain::Domain& domain) {
  return fs::path(domain.filename()).stem().string();
}

// The compiled files are shared by the whole suite, while SetUp gives each test a new engine and
// blackboard. Tests may change a loaded domain in memory but should leave the files under root_ as
// they are.
class BuiltDomains : public ::testing::Test {
 protected:
  // Each domain's rule source, and the dependencies and imports of its information file.
  static void SetUpTestSuite() {
    root_ = fs::path(NORVIK_TEST_TMP_DIR) / "api_domain_collection";
    // Clears what an earlier run left behind, so that each file found below comes from this build.
    fs::remove_all(root_);
    write_file(root_ / "data" / "tiny.language",
               R"({"morph_chain": [], "tokenizer_locale": "en"})");
    // fs::canonical fails on a path that does not exist, so the language file is written first.
    // The resolved form matters because file() builds on root_, and its results are compared as
    // plain strings with the visited file names.
    root_ = fs::canonical(root_);
    build("base", "lexicon:{ Alice, Bob } = Person;\n");
    // No rule source defines "Imported", so a test that finds this name can only have it from the
    // information file.
    build("city", "lexicon:{ Paris, Oslo } = City;\n",
          {{"dependencies", json::array({"base"})}, {"imports", json::array({"Imported"})}});
    // "ping" can be built before "pong" exists because the dependency is named only in the
    // information file and not in the rule source handed to the compiler.
    build("ping", "lexicon:{ ping } = Ping;\n", {{"dependencies", json::array({"pong"})}});
    build("pong", "lexicon:{ pong } = Pong;\n", {{"dependencies", json::array({"ping"})}});
    build("left", "lexicon:{ west } = West;\n", {{"dependencies", json::array({"base"})}});
    build("right", "lexicon:{ east } = East;\n", {{"dependencies", json::array({"base"})}});
    build("top", "lexicon:{ north } = North;\n",
          {{"dependencies", json::array({"left", "right"})}});
  }

  static void build(const std::string& name, const std::string& source,
                    const json& info = json()) {
    write_file(root_ / "rules" / name / (name + ".nvk"), source);
    const std::string output = (root_ / "data" / (name + ".dom")).string();
    const json result = json::parse(build_domain(
        json{{"domains", (root_ / "rules" / name).string()}, {"output_file", output}}.dump()));
    // ASSERT_EQ returns from build() alone. A failed domain gets no information file from here,
    // but SetUpTestSuite still goes on to build the others.
    ASSERT_EQ(result["return"], true) << name << ": " << result;
    // The default json() is null, so a domain built without info, such as "base", has no
    // information file written here.
    if (!info.is_null()) write_file(root_ / "data" / (name + ".dom_info"), info.dump());
  }

  void SetUp() override {
    // "durpak" points at the folder that received the .dom files, which lets the tests load
    // domains by bare name.
    engine_ = std::make_shared<qel::engine::Engine>(qel::common::Options{
        {"root_path", root_.string()}, {"durpak", (root_ / "data").string()}});
    // add_available and make_available_concept take no engine argument, so the blackboard has to
    // carry it.
    blackboard_.engine = engine_;
  }

  std::vector<qel::domain::Domain> collection(const std::string& names) {
    return jov::make_domain_collection(*engine_, names, {});
  }
  std::set<std::string> available(const std::string& names) {
    return make_available_concept(blackboard_, collection(names));
  }
  std::string file(const std::string& name) const {
    return (root_ / "data" / (name + ".dom")).string();
  }

  static fs::path root_;
  std::shared_ptr<qel::engine::Engine> engine_;
  Blackboard blackboard_;
};

fs::path BuiltDomains::root_;

// "city,base,ping" is neither sorted nor has dependencies first, since "city" depends on "base";
// only the order of the request passes. Three entries also show that "pong", needed by "ping", is
// not added to the collection.
TEST_F(BuiltDomains, CollectionsKeepTheOrderOfTheNames) {
  std::vector<std::string> order;
  for (const auto& domain : collection("city,base,ping")) order.push_back(stem_of(domain));
  EXPECT_EQ(order, (std::vector<std::string>{"city", "base", "ping"}));

  order.clear();
  const std::vector<std::string> names = {"ping", "city"};
  // The same check for the overload that takes a vector of names instead of one comma-separated
  // text.
  for (const auto& domain : jov::make_domain_collection(*engine_, names, {})) {
    order.push_back(stem_of(domain));
  }
  EXPECT_EQ(order, names);
}

TEST_F(BuiltDomains, SameNameTwiceGivesTwoReferences) {
  const std::vector<qel::domain::Domain> domains = collection("base,base");
  ASSERT_EQ(domains.size(), 2u);
  // Each entry has a handle of its own with a count of one, so dropping one entry does not release
  // the other.
  EXPECT_NE(domains[0].ptr_, domains[1].ptr_);
  for (const auto& domain : domains) {
    EXPECT_EQ(api::Object::from_handle(domain.ptr_)->ref_count(), 1);
  }
}

TEST_F(BuiltDomains, EveryLoadGetsTheOptions) {
  const std::vector<qel::domain::Domain> domains =
      jov::make_domain_collection(*engine_, std::string("base,city"),
                                  {{"annotation_filter", ".*"}});
  ASSERT_EQ(domains.size(), 2u);
  for (const auto& domain : domains) {
    EXPECT_EQ(runtime_of(domain).options->get("annotation_filter"), ".*") << stem_of(domain);
  }
}

// "a,,b" asks for a domain with the empty name; its failure releases "a" again.
TEST_F(BuiltDomains, FailedLoadReleasesWhatWasLoaded) {
  const qel::domain::Domain held(*engine_, "base", {});
  // Bound by reference, because a copy of the shared_ptr would itself raise the count being
  // watched.
  const std::shared_ptr<norvik::DomainFacade>& facade = runtime_of(held).facade;
  // Later counts are compared with this one and not with a fixed number, so it does not matter how
  // many owners a loaded domain has.
  const long before = facade.use_count();
  // The vector is a temporary that dies at the end of this statement, so its domains are gone
  // before the count is read again.
  EXPECT_EQ(collection("base,city").size(), 2u);
  EXPECT_EQ(facade.use_count(), before);

  EXPECT_THROW(collection("base,,city"), qel::common::Exception);
  EXPECT_EQ(facade.use_count(), before);
  // Blanks are part of the name.
  EXPECT_THROW(collection("base, city"), qel::common::Exception);
  EXPECT_EQ(facade.use_count(), before);
  EXPECT_THROW(collection(","), qel::common::Exception);
}

TEST_F(BuiltDomains, DependenciesAndImportsAreAvailable) {
  EXPECT_EQ(available("base"), (std::set<std::string>{"Person", "Sentence"}));
  // City comes from the domain's own rules, Imported from its information file and Person from its
  // dependency "base". Sentence is added by make_available_concept itself: the direct
  // add_available calls in the next test do not give it.
  EXPECT_EQ(available("city"),
            (std::set<std::string>{"City", "Imported", "Person", "Sentence"}));
  EXPECT_EQ(available(""), std::set<std::string>{"Sentence"});
}

// Every domain file is read once: a cycle ends, and a domain reached twice adds nothing the
// second time.
TEST_F(BuiltDomains, EachDomainFileIsReadOnce) {
  std::set<std::string> visited;
  std::set<std::string> concepts;
  const std::vector<qel::domain::Domain> cycle = collection("ping");
  // The walk goes from "ping" to its dependency "pong", whose own dependency "ping" is already in
  // visited, and so ends with two files and two concepts.
  add_available(blackboard_, cycle[0], visited, concepts);
  EXPECT_EQ(visited, (std::set<std::string>{file("ping"), file("pong")}));
  EXPECT_EQ(concepts, (std::set<std::string>{"Ping", "Pong"}));

  // Only concepts is emptied. With visited kept, "pong" counts as read, so even a walk that starts
  // there adds nothing.
  concepts.clear();
  add_available(blackboard_, collection("pong")[0], visited, concepts);
  EXPECT_TRUE(concepts.empty());

  // Starts afresh for the diamond: "top" leads to "left" and "right", and both lead to "base",
  // which appears once.
  visited.clear();
  add_available(blackboard_, collection("top")[0], visited, concepts);
  EXPECT_EQ(visited,
            (std::set<std::string>{file("base"), file("left"), file("right"), file("top")}));
  EXPECT_EQ(concepts, (std::set<std::string>{"East", "North", "Person", "West"}));

  // Each name in the list is also reached through another or overlaps with nothing, and the result
  // is the plain union of their concepts plus Sentence.
  EXPECT_EQ(available("ping,pong,base"),
            (std::set<std::string>{"Person", "Ping", "Pong", "Sentence"}));
}

// A description without "dom_filename" still gives its concepts and its dependencies' ones.
TEST_F(BuiltDomains, DescriptionWithoutFileName) {
  const std::vector<qel::domain::Domain> domains = collection("city");
  // A reference into the loaded domain's own record, so the erase below changes what add_available
  // will read.
  json& record = *runtime_of(domains[0]).facade->dom_info;
  // Without this check the erase could remove nothing and the test would pass on an unchanged
  // record.
  ASSERT_TRUE(record["dom"].contains("dom_filename")) << record;
  record["dom"].erase("dom_filename");
  std::set<std::string> visited;
  std::set<std::string> concepts;
  add_available(blackboard_, domains[0], visited, concepts);
  EXPECT_EQ(concepts, (std::set<std::string>{"City", "Imported", "Person"}));
  EXPECT_EQ(visited, (std::set<std::string>{"", file("base")}));
}

}  // namespace
}  // namespace compiler
}  // namespace jov
