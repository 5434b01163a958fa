// Domain information files, domain file resolution and the concept lists of domains, over
// files written in the test's scratch folder.
#include "runtime/engine/domain/info_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "format/compiler_tables.h"
#include "format/domain_file_store.h"
#include "testing/scoped_env.h"
#include "util/exception.h"
#include "testing/test_folder.h"

namespace jov {
namespace norvik {
namespace core {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Names = std::vector<std::string>;

// Gives each test a fresh folder, so a file such as d.dom_info written by one test cannot be
// picked up by another that uses the same name.
class DomainInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::fresh_test_folder("domain_info");
  }

  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = folder_ / name;
    fs::create_directories(path.parent_path());
    // Binary mode keeps control characters and line ends byte for byte. The temporary stream
    // closes at the end of the statement, so the file is complete when its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // A domain file whose capture-name table holds `captures`.
  std::string write_dom(const std::string& name, const Names& captures) {
    const fs::path path = folder_ / name;
    fs::create_directories(path.parent_path());
    domain_file::Writer writer(path.string());
    compiler::Id2Info table;
    unsigned id = 1;
    // Ids count up from 1 in list order; a capture given twice would keep the later id.
    for (const auto& capture : captures) table[capture].id = id++;
    writer.put_object(domain_file::kCaptureMapRow, table);
    writer.commit();
    return path.string();
  }

  // The filter must not be null, since it is dereferenced here; tests that expect a null filter
  // compare the pointer itself.
  static Names names(const std::shared_ptr<OutputFilter>& filter) {
    return Names(filter->begin(), filter->end());
  }

  fs::path folder_;
};

// Returns the message of the exception `run` throws, or an empty string when it throws nothing, so
// a comparison with an expected message also fails if the call succeeds. Exceptions not derived
// from std::exception pass through.
std::string error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST_F(DomainInfo, BlankFileIsANullDocumentButNotValidForTheRecord) {
  const std::string info = write("d.dom_info", " \n\t\r\x0B\x0C \x01");
  // Callers pass the name of the domain file; the information file is looked for beside it, with
  // the extension exchanged.
  const auto document = load_dom_info((folder_ / "d.dom").string());
  ASSERT_TRUE(document);
  EXPECT_TRUE(document->is_null());
  EXPECT_TRUE(names(get_dom_info_concepts((folder_ / "d.dom").string())).empty());
  json record;
  // The search from position 0 only checks how the message begins, because the JSON library's own
  // text follows.
  EXPECT_EQ(error_of([&] { add_dom_info_from_file(info, record); })
                .rfind("Invalid dom_info file." + info + ", invalid json:", 0),
            0u);
  // Without an information file the result is a null pointer, while a blank file gives a pointer
  // to a null document.
  EXPECT_FALSE(load_dom_info((folder_ / "none.dom").string()));
  write("bad.dom_info", "{oops");
  EXPECT_EQ(error_of([&] { load_dom_info((folder_ / "bad").string()); }),
            "Invalid json config file :" + (folder_ / "bad.dom_info").string());
  // A number beyond a double is the JSON library's range error, not its parse error.
  const std::string huge = write("huge.dom_info", "{\"n\":1e999}");
  EXPECT_EQ(error_of([&] { load_dom_info((folder_ / "huge").string()); }),
            "Invalid json config file :" + huge);
  EXPECT_EQ(error_of([&] { add_dom_info_from_file(huge, record); })
                .rfind("Invalid dom_info file." + huge + ", invalid json:", 0),
            0u);
  EXPECT_EQ(error_of([&] { add_dom_info_from_file((folder_ / "gone.dom_info").string(), record); }),
            "dom_info file not found." + (folder_ / "gone.dom_info").string());
}

TEST_F(DomainInfo, ConceptNamesInEveryShape) {
  struct Case {
    const char* concepts;  // the member's JSON, or null for no member
    Names file_form;
    // `file_form` is what comes from reading by file name, `record_form` what comes from a filled
    // record. The record form adds "Sentence" as soon as the member exists, even if it is null or
    // empty, and adds nothing when the member is absent.
    Names record_form;
  };
  // A string is split at commas, an array loses its repeated "x", and an object gives its values
  // rather than its keys. Results are in byte order, so "$kept" precedes "Sentence" while "a"
  // follows it.
  const Case cases[] = {
      {"\"a,b\"", {"a", "b"}, {"Sentence", "a", "b"}},
      {"\"\"", {}, {"Sentence"}},
      {nullptr, {}, {}},
      {"null", {}, {"Sentence"}},
      {"[\"x\",\"y\",\"x\"]", {"x", "y"}, {"Sentence", "x", "y"}},
      {"{\"k2\":\"v2\",\"k1\":\"v1\"}", {"v1", "v2"}, {"Sentence", "v1", "v2"}},
      {"\"$kept\"", {"$kept"}, {"$kept", "Sentence"}},
  };
  for (const Case& c : cases) {
    // A null `concepts` still gives a valid document, one with an unrelated member, so that row
    // tests the absent member and not a blank file.
    const std::string text =
        c.concepts ? std::string("{\"concepts\":") + c.concepts + "}" : "{\"other\":1}";
    const std::string info = write("d.dom_info", text);
    EXPECT_EQ(names(get_dom_info_concepts((folder_ / "d.dom").string())), c.file_form) << text;
    auto record = std::make_shared<json>();
    add_dom_info_from_file(info, *record);
    EXPECT_EQ(names(get_dom_info_concepts(record)), c.record_form) << text;
  }
  // One element that is not a string fails the whole list; the "x" before it is not returned.
  write("n.dom_info", "{\"concepts\":[\"x\",1]}");
  EXPECT_EQ(error_of([&] { get_dom_info_concepts((folder_ / "n.dom").string()); }),
            "[json.exception.type_error.302] type must be string, but is number");
  // A null record and a record that is not an object both give an empty filter rather than an
  // error or a null pointer.
  EXPECT_TRUE(names(get_dom_info_concepts(std::shared_ptr<json>())).empty());
  EXPECT_TRUE(names(get_dom_info_concepts(std::make_shared<json>(json::array()))).empty());
}

TEST_F(DomainInfo, RecordNamesTheDomainFile) {
  const std::string info = write("sub/d.dom_info", "{\"x\":1}");
  json record;
  // The record starts without a domain name, so the name is derived from the information file:
  // sub/d.dom_info gives sub/d.dom.
  add_dom_info_from_file(info, record);
  EXPECT_EQ(record["dom"]["dom_info_filename"], info);
  EXPECT_EQ(record["dom"]["dom_filename"], (folder_ / "sub/d.dom").string());
  EXPECT_EQ(record["dom_info"], json({{"x", 1}}));

  // A name already in the record wins over the one derived from the information file, and only its
  // extension is forced: a/b.txt becomes a/b.dom, not sub/d.dom.
  json other = {{"dom", {{"dom_filename", "a/b.txt"}}}};
  add_dom_info_from_file(info, other);
  EXPECT_EQ(other["dom"]["dom_filename"], "a/b.dom");
  json kept = {{"dom", {{"dom_filename", "a/b.dom"}}}};
  add_dom_info_from_file(info, kept);
  EXPECT_EQ(kept["dom"]["dom_filename"], "a/b.dom");

  json number = {{"dom", {{"dom_filename", 3}}}};
  EXPECT_THROW(add_dom_info_from_file(info, number), json::type_error);
  // A record that is itself a string cannot take members, so the JSON library's own error comes
  // through unchanged.
  json text = "text";
  EXPECT_EQ(error_of([&] { add_dom_info_from_file(info, text); }),
            "[json.exception.type_error.305] cannot use operator[] with a string argument with "
            "string");
}

TEST_F(DomainInfo, DomainFoldersAndResolvedFiles) {
  const fs::path rules = folder_ / "rules";
  fs::create_directories(rules);
  // For a folder the names are built as domain.dom and domain.dom_info inside it, although neither
  // file exists yet; the missing information reads as null.
  json record = get_domain_info(rules.string(), {});
  EXPECT_EQ(record["dom"]["dom_filename"], (rules / "domain.dom").string());
  EXPECT_EQ(record["dom"]["dom_info_filename"], (rules / "domain.dom_info").string());
  EXPECT_TRUE(record["dom_info"].is_null());
  write("rules/domain.dom_info", "{\"concepts\":\"A\"}");
  EXPECT_EQ(get_domain_info(rules.string(), {})["dom_info"], json({{"concepts", "A"}}));

  const fs::path data = folder_ / "data";
  write_dom("data/ents.dom", {"A"});
  write("data/ents.dom_info", "{\"concepts\":\"Z\"}");
  // The bare name "ents" is not an existing path, so it is looked up in the given folders with the
  // .dom extension added.
  record = get_domain_info("ents", {data});
  // Both sides are made canonical, so the test does not depend on how the search spells the path
  // it found.
  EXPECT_EQ(fs::canonical(record["dom"]["dom_filename"].get<std::string>()),
            fs::canonical(data / "ents.dom"));
  EXPECT_EQ(record["dom_info"], json({{"concepts", "Z"}}));
  EXPECT_EQ(fs::canonical(get_domain_filename("ents", {data})), fs::canonical(data / "ents.dom"));

  // A resolved file of another kind carries no domain information.
  const std::string language = write("data/xx.language", "{}");
  // This file sits where the information of xx would be, so the null below shows that it is not
  // read for a .language file.
  write("data/xx.dom_info", "{\"concepts\":\"Z\"}");
  record = get_domain_info(language, {data});
  EXPECT_EQ(record["dom"]["dom_filename"], language);
  EXPECT_TRUE(record["dom_info"].is_null());

  EXPECT_EQ(error_of([&] { get_domain_info("nowhere", {data}); }),
            "Domain file not found. nowhere");
  // An existing name comes back as it is, whatever it is.
  EXPECT_EQ(get_domain_filename(language, {}), language);
  EXPECT_EQ(get_domain_filename(rules.string(), {}), rules.string());
}

TEST_F(DomainInfo, ConceptListsHideInternalCaptureNames) {
  // Names starting with "$", "_" or "::nvk::" are hidden. A "$" further inside, as in "x$y", or a
  // single leading colon does not count.
  const std::string dom = write_dom("d.dom", {"$a", "_b", "::nvk::c", "x$y", "Good", ":nvk::d"});
  EXPECT_EQ(get_domain_concepts(dom, true), (Names{":nvk::d", "Good", "x$y"}));
  EXPECT_EQ(get_domain_concepts(dom, false).size(), 6u);
  // Hiding applies only to the capture names of the domain file: "$info" comes from the
  // information file and stays even when internal names are left out.
  write("d.dom_info", "{\"concepts\":[\"$info\"]}");
  EXPECT_EQ(get_domain_concepts(dom, true), (Names{"$info", ":nvk::d", "Good", "x$y"}));
  EXPECT_EQ(names(get_output_filter(dom)), (Names{"$info", ":nvk::d", "Good", "x$y"}));

  const std::string bare = write_dom("bare.dom", {"$only"});
  // When hiding leaves no name, the filter is a null pointer and not an empty filter.
  EXPECT_EQ(get_output_filter(bare), nullptr);
  // Not a database: the names found so far stand.
  const std::string junk = write("junk.dom", "this is no database at all, not even close....");
  write("junk.dom_info", "{\"concepts\":\"J\"}");
  EXPECT_EQ(get_domain_concepts(junk, true), (Names{"J"}));
  // A file that is absent is an error, unlike one that exists but cannot be read as a database.
  EXPECT_EQ(error_of([&] { get_domain_concepts((folder_ / "missing.dom").string(), true); }),
            "Cannot open domain file:" + (folder_ / "missing.dom").string());
}

TEST_F(DomainInfo, DomainListUnitesTheDomainsOnTheDefaultDataFolder) {
  const fs::path data = folder_ / "durpak";
  write_dom("durpak/one.dom", {"A", "_hidden", "B"});
  write_dom("durpak/two.dom", {"Ignored"});
  // In a domain list these concepts replace the captures of two.dom, so "Ignored" does not show
  // up; "B" also comes from one.dom and appears once.
  write("durpak/two.dom_info", "{\"concepts\":\"B,C\"}");
  // The call takes no folder argument, so both variables have to be set before it for the names to
  // be found in this test's folder.
  test_support::ScopedEnv root("NORVIK_ROOT", folder_.string());
  test_support::ScopedEnv durpak("NORVIK_DURPAK", data.string());
  EXPECT_EQ(get_domain_list_concepts("one,two", true), (Names{"A", "B", "C"}));
  EXPECT_EQ(get_domain_list_concepts(std::string("one"), false), (Names{"A", "B", "_hidden"}));
  // A single unknown name fails the whole request, although "one" could be resolved.
  EXPECT_EQ(error_of([&] { get_domain_list_concepts("one,none", true); }),
            "Domain file not found. none");
}

}  // namespace
}  // namespace core
}  // namespace norvik
}  // namespace jov
