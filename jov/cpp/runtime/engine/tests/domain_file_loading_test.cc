// Loading domain files into facades: hand-made files, a folder compiled through the compile
// hook, and the failures of each step.
#include "runtime/engine/domain/file_loading.h"

#include <gtest/gtest.h>

#include <fst/vector-fst.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "runtime/document/annotation.h"
#include "core-tlex/transducer_store.h"
#include "format/domain_file.h"
#include "runtime/rules/tests/dom_fixture.h"
#include "testing/test_folder.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::DomWriter;
using testing::rule_id;

// Each test gets its own freshly made folder, which holds the files it loads and is also the one
// entry of the search list handed to load_domain. Tests can therefore reuse short file names
// without seeing each other's files.
class DomainLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::fresh_test_folder("domain_loading");
  }

  // The name may include a subfolder, as in "compiled/a.nvk", since missing parents are created
  // first. The unnamed stream is destroyed at the end of its statement, so the text is flushed and
  // the file closed before the path is returned.
  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = folder_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  fs::path folder_;
};

// Gives the exception's text, or an empty string if nothing was thrown, so a load that
// unexpectedly succeeds fails the comparison with the expected message. The run's own return value
// is dropped.
std::string error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST_F(DomainLoading, EmptyNameLoadsNothing) {
  DomainFacade domain("");
  // An empty name counts as success, not as a file that cannot be found: the result is true while
  // the facade stays unfilled.
  EXPECT_TRUE(load_domain(domain, {folder_.string()}, ""));
  EXPECT_FALSE(domain.dom_info);
  EXPECT_TRUE(domain.rule_collections.empty());
}

TEST_F(DomainLoading, AWholeDomain) {
  const fs::path path = folder_ / "ents.dom";
  {
    // The inner block ends the writer's life before the load opens the same file.
    DomWriter writer(path);
    writer.rule(rule_id("entities", "e1"));
    writer.rule(rule_id("entities", "e2"));
    writer.rule(rule_id("anaphora", "a1"));
    writer.version("2.4.1");
    // Person and Alias share id 3 on purpose. An id maps back to one name, and the checks below
    // expect Alias to hold 3 in both directions, with Person in neither map.
    writer.ids("uniq_concept_map", {{"Person", 3}, {"Place", 4}, {"Alias", 3}});
    // Three kinds of capture name: a plain one, one with "$" and one with "_". The listed concepts
    // further down keep "Person" and "_x" and drop "$tmp".
    writer.ids("uniq_capture_map", {{"Person", 1}, {"$tmp", 2}, {"_x", 3}});
    compiler::AttributeCollectionMap definitions;
    // The scope is taken out of the definition: it turns up in concepts_by_scope as people ->
    // Person, and of the two attributes given here one is left on the concept.
    definitions["Person"] = {{"scope", std::string("people")}, {"kind", std::string("human")}};
    writer.definitions(definitions);
    writer.commit();
  }
  // These settings drive the flags, the filter and the line-break entries. A bare string for
  // "no_crlf" is accepted like a list of one and becomes the set {"Place"}.
  write("ents.dom_info", R"({"concepts":["Person"],"anaphora":false,"instances":true,
                            "no_crlf":"Place"})");
  DomainFacade domain("ents");
  ASSERT_TRUE(load_domain(domain, {folder_.string()}, "ents"));
  // The bare name "ents" was resolved to ents.dom through the search list. Both sides are made
  // canonical so that a different spelling of the same path does not fail the test.
  EXPECT_EQ(fs::canonical(domain.sqlite_filename), fs::canonical(path));
  const json& dom = (*domain.dom_info)["dom"];
  EXPECT_EQ(dom["sdk_version"], "2.4.1");
  // The count covers all namespaces: e1 and e2 from entities plus a1 from anaphora.
  EXPECT_EQ(dom["rules"], 3);
  EXPECT_EQ(dom["concepts"], json({"Person", "_x"}));
  EXPECT_EQ((*domain.dom_info)["dom_info"]["instances"], true);
  // The settings said no anaphora, but the namespace holds rules.
  EXPECT_EQ(domain.flags, kAnaphoraEnabled | kInstancesEnabled);
  EXPECT_EQ(domain.no_crlf_entries, (std::set<std::string>{"Place"}));
  EXPECT_EQ(domain.concept_names, (std::map<unsigned, std::string>{{3, "Alias"}, {4, "Place"}}));
  EXPECT_EQ(domain.concept_ids, (std::map<std::string, unsigned>{{"Alias", 3}, {"Place", 4}}));
  EXPECT_EQ(domain.concepts_by_scope,
            (std::map<std::string, std::set<std::string>>{{"people", {"Person"}}}));
  EXPECT_EQ(domain.concept_definitions["Person"].attributes.size(), 1u);
  ASSERT_TRUE(domain.output_filter);
  // The "concepts" setting decides the filter here, not the capture names: "_x" is absent although
  // it was captured. "Sentence" is added without being listed.
  EXPECT_EQ(domain.output_filter->names, (std::set<std::string>{"Person", "Sentence"}));
  ASSERT_TRUE(domain.token_encoder);
  // No encoder row was written, so the encoder object exists but holds no network. Code using it
  // has to test fst as well as the pointer, and the interface below returns null for both network
  // and tables.
  EXPECT_EQ(domain.token_encoder->fst, nullptr);
  EXPECT_EQ(count_rule(domain), 3u);
  // The value -1 marks a facade that was not loaded, as the folder test shows for a compile that
  // leaves no file.
  EXPECT_NE(domain.build_time.load(), -1);
  const RuleDomainInterface& rules = domain;
  // Two more than the domain without settings in the next test, which has neither anaphora nor
  // instances enabled.
  EXPECT_EQ(rules.get_rule_collections().size(), 4u);  // entities, instances, unknown, anaphora
  EXPECT_EQ(rules.name(), "ents");
  EXPECT_EQ(rules.get_encoder_network(), nullptr);
  EXPECT_EQ(rules.get_encoder_tables(), nullptr);
}

TEST_F(DomainLoading, WithoutDomInfoTheCaptureNamesFilter) {
  {
    DomWriter writer(folder_ / "d.dom");
    writer.version();
    writer.ids("uniq_capture_map", {{"Thing", 1}, {"$tmp", 2}});
    writer.commit();
  }
  DomainFacade domain("d");
  // Here the domain is given by its full path instead of a name to look up. With no settings file
  // beside it, the filter falls back to the capture names, leaving out "$tmp".
  ASSERT_TRUE(load_domain(domain, {folder_.string()}, (folder_ / "d.dom").string()));
  ASSERT_TRUE(domain.output_filter);
  EXPECT_EQ(domain.output_filter->names, (std::set<std::string>{"Thing"}));
  EXPECT_EQ((*domain.dom_info)["dom"]["rules"], 0);
  EXPECT_EQ(domain.rule_collections.size(), 2u);

  {
    DomWriter writer(folder_ / "bare.dom");
    writer.version();
    writer.commit();
  }
  DomainFacade bare("bare");
  ASSERT_TRUE(load_domain(bare, {folder_.string()}, (folder_ / "bare.dom").string()));
  // With neither settings nor capture names there is no filter object at all, which differs from a
  // filter that has no names.
  EXPECT_FALSE(bare.output_filter);
}

TEST_F(DomainLoading, FilesThatCannotBeLoaded) {
  {
    // The rule is there but writer.version() is not called, so the missing version alone causes
    // the refusal.
    DomWriter writer(folder_ / "old.dom");
    writer.rule(rule_id("grammar", "g"));
    writer.commit();
  }
  DomainFacade old("old");
  const std::string old_path = (folder_ / "old.dom").string();
  EXPECT_EQ(error_of([&] { load_domain(old, {folder_.string()}, old_path); }),
            "Corrupt Domain file, Could not find version nr. \"" + old_path + "\"");

  // Two hundred letters lack the header that an SQLite file starts with, so the file exists but
  // cannot be read as a database.
  const std::string junk = write("junk.dom", std::string(200, 'j'));
  DomainFacade not_database("junk");
  EXPECT_EQ(error_of([&] { load_domain(not_database, {folder_.string()}, junk); }),
            "\"" + junk + "\" is not a domain file");
  // The path is recorded before the contents are accepted, so it remains set on the facade after
  // the failed load.
  EXPECT_EQ(not_database.sqlite_filename, junk);

  DomainFacade nowhere("nowhere");
  EXPECT_EQ(error_of([&] { load_domain(nowhere, {folder_.string()}, "nowhere"); }),
            "Domain file not found. nowhere");
}

TEST_F(DomainLoading, BadSettings) {
  const std::string dom = (folder_ / "s.dom").string();
  {
    DomWriter writer(dom);
    writer.version();
    writer.commit();
  }
  write("s.dom_info", R"({"anaphora":"yes"})");
  DomainFacade domain("s");
  // The JSON library's own message reaches the caller unchanged, without the file name. A wrong
  // type is an error and is not converted: "yes" does not pass for true.
  EXPECT_EQ(error_of([&] { load_domain(domain, {folder_.string()}, dom); }),
            "[json.exception.type_error.302] type must be boolean, but is string");
  // One bad element spoils the list, even after a valid one.
  write("s.dom_info", R"({"no_crlf":["a",2]})");
  DomainFacade numbers("s");
  EXPECT_EQ(error_of([&] { load_domain(numbers, {folder_.string()}, dom); }),
            "[json.exception.type_error.302] type must be string, but is number");
  // A null "no_crlf" reads like an absent one. The anaphora setting is enough to set its flag
  // although this domain has no rules; in the whole-domain test it was the rules that set it.
  write("s.dom_info", R"({"no_crlf":null,"anaphora":true})");
  DomainFacade none("s");
  EXPECT_TRUE(load_domain(none, {folder_.string()}, dom));
  EXPECT_TRUE(none.no_crlf_entries.empty());
  EXPECT_EQ(none.flags, kAnaphoraEnabled);
}

TEST_F(DomainLoading, FolderDomainsCompileFirst) {
  const fs::path rules = folder_ / "rules";
  fs::create_directories(rules);
  std::string seen_options;
  // The hook receives its options as JSON text and reports through its result, 0 for success, and
  // the message it fills in. This one stands in for the compiler by writing domain.dom into the
  // folder, where the loader then looks.
  DomainCompileHook compile = [&](const std::string& options, std::string&) {
    seen_options = options;
    DomWriter writer(rules / "domain.dom");
    writer.rule(rule_id("grammar", "g"));
    writer.version();
    writer.commit();
    return 0;
  };
  DomainFacade domain(rules.string());
  ASSERT_TRUE(load_domain(domain, {folder_.string()}, rules.string(), compile));
  // Parsed before comparing, so key order and spacing do not matter. The search list's entry
  // arrives as "durpak" and the folder to compile as "domains".
  EXPECT_EQ(json::parse(seen_options),
            json({{"durpak", folder_.string()}, {"domains", rules.string()}}));
  EXPECT_EQ(domain.sqlite_filename, (rules / "domain.dom").string());
  EXPECT_EQ(count_rule(domain), 1u);

  // The domain.dom of the successful compile is still in the folder, yet a non-zero result ends
  // the load with the compiler's message instead of falling back to that older file.
  compile = [](const std::string&, std::string& message) {
    message = "x.nvk:1:2: error";
    return 1;
  };
  DomainFacade broken(rules.string());
  EXPECT_EQ(error_of([&] { load_domain(broken, {folder_.string()}, rules.string(), compile); }),
            "Cannot build domain:" + rules.string() + ":\nx.nvk:1:2: error");

  // A compile that writes nothing leaves no file to load.
  compile = [](const std::string&, std::string&) { return 0; };
  // A new folder is needed, because the one above already holds a domain.dom that would be found
  // and loaded.
  const fs::path empty = folder_ / "empty";
  fs::create_directories(empty);
  DomainFacade missing(empty.string());
  // This case returns false, whereas a name that matches nothing throws "Domain file not found."
  EXPECT_FALSE(load_domain(missing, {folder_.string()}, empty.string(), compile));
  EXPECT_EQ(missing.build_time.load(), -1);
}

TEST_F(DomainLoading, FolderOfRuleSourcesThroughTheCompiler) {
  const fs::path rules = folder_ / "compiled";
  fs::create_directories(rules);
  write("compiled/a.nvk", "rule:{<'a'>}=X1;\n");
  DomainFacade domain(rules.string());
  // No hook is passed, so the load uses the built-in compiler on the rule source.
  ASSERT_TRUE(load_domain(domain, {folder_.string()}, rules.string()));
  EXPECT_EQ(count_rule(domain), 1u);
  EXPECT_FALSE((*domain.dom_info)["dom"]["sdk_version"].get<std::string>().empty());
  EXPECT_EQ((*domain.dom_info)["dom"]["concepts"], json({"X1"}));
  ASSERT_TRUE(domain.output_filter);
  EXPECT_EQ(domain.output_filter->names, (std::set<std::string>{"X1"}));
  ASSERT_FALSE(domain.rule_collections.empty());
  // The single rule sits in the last collection; front() relies on that collection not being
  // empty.
  const auto& rule = domain.rule_collections.back().second.rules.front();
  ASSERT_TRUE(domain.token_encoder && domain.token_encoder->fst);
  // The rule layer's view reads the loaded network and the tables made once with it.
  const RuleDomainInterface& view = domain;
  // Compares addresses: the interface hands out the facade's own network, not a copy, so the
  // pointer is tied to the encoder's lifetime.
  EXPECT_EQ(view.get_encoder_network(), domain.token_encoder->fst.get());
  ASSERT_NE(view.get_encoder_tables(), nullptr);
  EXPECT_EQ(view.get_encoder_tables(), domain.token_encoder_tables);
  // A sentence holding no id of the rule does not make it a candidate.
  Sentence empty(0, 1);
  EXPECT_FALSE(rule->is_candidate(&empty));
}

// A domain the compiler built, then damaged the ways a disk or a careless copy damages one:
// each is refused naming the file and the row, none loads with something silently missing.
TEST_F(DomainLoading, DamagedRowsOfABuiltDomainAreNamed) {
  const fs::path rules = folder_ / "built";
  fs::create_directories(rules);
  // One lexicon and one rule, so that the built file has both an "entities_" row and a "rule_" row
  // to damage.
  write("built/a.nvk", "lexicon:{ London, Paris } = City;\nrule:{<'a'>}=X1;\n");
  {
    DomainFacade domain(rules.string());
    ASSERT_TRUE(load_domain(domain, {folder_.string()}, rules.string()));
  }
  const fs::path built = rules / "domain.dom";
  std::string rule_row;
  std::string lexicon_row;
  {
    const tlex::serialization::Database db = tlex::serialization::open_file(built);
    tlex::serialization::foreach_rule(
        db,
        [&](const tlex::serialization::RuleRow& row) {
          // rfind with position 0 can match at the start alone, which makes it a prefix test. The
          // rows are found this way because the compiler picks the full names.
          if (row.first.rfind("rule_", 0) == 0) rule_row = row.first;
          if (row.first.rfind("entities_", 0) == 0) lexicon_row = row.first;
          return true;
        },
        "%");
  }
  // Without these checks an empty name would let the cases below damage some other row or none.
  ASSERT_FALSE(rule_row.empty());
  ASSERT_FALSE(lexicon_row.empty());

  struct Case {
    std::string row;
    const char* damage;  // "delete", or the bytes written over the row
    std::string says;
  };
  // Deleted rows must be reported as missing, overwritten ones as unreadable or not JSON. In the
  // encoder bytes the second hex escape ends before "r", which is no hex digit, giving bytes 1 and
  // 2 followed by "random".
  const std::vector<Case> cases = {
      {"token_encoder", "delete", "row \"token_encoder\" is missing"},
      {"uniq_concept_map", "delete", "row \"uniq_concept_map\" is missing"},
      {"uniq_capture_map", "delete", "row \"uniq_capture_map\" is missing"},
      {"uniq_capture_map", "{\"cut", "row \"uniq_capture_map\" is not JSON"},
      {"token_encoder", "\x01\x02random", "row \"token_encoder\" cannot be read"},
      {rule_row, "delete", "row \"" + rule_row + "\" is missing"},
      {rule_row, "random bytes", "row \"" + rule_row + "\" cannot be read"},
      {lexicon_row, "", "row \"" + lexicon_row + "\" cannot be read"},
      {lexicon_row, "random bytes", "row \"" + lexicon_row + "\" cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row + " " + c.damage);
    const fs::path copy = folder_ / "copy.dom";
    // Starts again from the undamaged build each time; otherwise one case's damage would hide the
    // next one's.
    fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
    {
      const tlex::serialization::Database db = tlex::serialization::open_file(copy);
      // Converted to std::string because comparing two char pointers would compare addresses, not
      // text.
      if (std::string(c.damage) == "delete") {
        ASSERT_TRUE(tlex::serialization::delete_binary_data(db.get(), c.row));
      } else {
        const std::string bytes = c.damage;
        tlex::serialization::store_binary_data(db.get(), c.row, "", bytes.data(), bytes.size());
      }
    }
    DomainFacade domain("copy");
    const std::string error =
        error_of([&] { load_domain(domain, {folder_.string()}, copy.string()); });
    EXPECT_NE(error.find("Domain file \"" + copy.string() + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }

  // The rule's network and its bitset's damaged inside, past what a glance at the row shows:
  // each refused naming the row, whichever reader the row goes through.
  struct Inside {
    const char* what;
    // Either edits the network, which is then written as the store writes it, or the bytes as
    // written (given the network's state count).
    std::function<void(fst::StdVectorFst&)> edit_network;
    // Each entry fills one of the two functions and passes nullptr for the other, which leaves it
    // empty and testable as false in the loop below.
    std::function<void(std::string&, std::int64_t)> edit_bytes;
  };
  // Adds `add` to the header's start state (field 0) or state count (field 1).
  const auto add_to_field = [](std::string& bytes, std::size_t field, std::int64_t add) {
    // For the type texts "vector" and "standard" the walk goes 4 + (4 + 6) + (4 + 8) = 26, then 16
    // more to 42 for the start state and 50 for the state count.
    std::size_t at = 4;  // the magic number, then the type and arc type texts
    for (int text = 0; text < 2; ++text) {
      std::int32_t length = 0;
      // Copied with memcpy because the offsets need not be aligned: in that example the second
      // length lies at 14.
      std::memcpy(&length, bytes.data() + at, sizeof length);
      at += sizeof length + static_cast<std::size_t>(length);
    }
    at += 4 + 4 + 8 + 8 * field;  // version, flags, properties
    std::int64_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    value += add;
    std::memcpy(bytes.data() + at, &value, sizeof value);
  };
  // Adding the state count N to a start s gives at least N, while valid states end at N - 1. The
  // arc to N + 3 is out of range in the same way. The arc edits attach to state 0, so the network
  // must have one.
  const std::vector<Inside> insides = {
      {"cut in half", nullptr, [](std::string& b, std::int64_t) { b.resize(b.size() / 2); }},
      {"cut by a byte", nullptr, [](std::string& b, std::int64_t) { b.pop_back(); }},
      {"a state more than written", nullptr,
       [&](std::string& b, std::int64_t) { add_to_field(b, 1, 1); }},
      {"a start beyond the states", nullptr,
       [&](std::string& b, std::int64_t states) { add_to_field(b, 0, states); }},
      {"an arc to a missing state",
       [](fst::StdVectorFst& n) { n.AddArc(0, fst::StdArc(1, 1, 0, n.NumStates() + 3)); }, nullptr},
      {"the library's no-label",
       [](fst::StdVectorFst& n) { n.AddArc(0, fst::StdArc(-1, 1, 0, 0)); }, nullptr},
      {"a weight that is no number",
       [](fst::StdVectorFst& n) { n.AddArc(0, fst::StdArc(1, 1, NAN, 0)); }, nullptr},
  };
  // Seven kinds of damage on two rows make fourteen loads. The message must name the damaged row
  // itself, so trouble in the bitset's row is not reported under the rule's.
  for (const std::string& row : {rule_row, domain_file::bitset_row_of(rule_row)}) {
    for (const Inside& inside : insides) {
      SCOPED_TRACE(row + ": " + inside.what);
      const fs::path copy = folder_ / "inside.dom";
      fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
      {
        const tlex::serialization::Database db = tlex::serialization::open_file(copy);
        // Read before the edit, so that the row's other part, whole.first, is stored back
        // unchanged and the network bytes are all that differ.
        const tlex::serialization::BinaryRow whole =
            tlex::serialization::get_binary_data(db.get(), row);
        // Read while still intact: it is either the network to edit or the source of the state
        // count for the byte edits.
        tlex::NetworkPtr network = tlex::serialization::get_fsm(db, row);
        ASSERT_NE(network, nullptr);
        if (inside.edit_network) {
          inside.edit_network(*network);
          tlex::serialization::store_fsm(*network, db, row, whole.first);
        } else {
          std::string bytes(whole.second.begin(), whole.second.end());
          inside.edit_bytes(bytes, network->NumStates());
          tlex::serialization::store_binary_data(db.get(), row, whole.first, bytes.data(),
                                                 bytes.size());
        }
      }
      DomainFacade domain("inside");
      const std::string error =
          error_of([&] { load_domain(domain, {folder_.string()}, copy.string()); });
      EXPECT_NE(error.find("Domain file \"" + copy.string() + "\" is damaged: row \"" + row +
                           "\" cannot be read"),
                std::string::npos)
          << error;
    }
  }

  // Without the completion mark: the remains of a stopped build are refused; a whole domain of
  // an older build, which wrote no mark, still loads.
  const fs::path copy = folder_ / "unmarked.dom";
  fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
  {
    const tlex::serialization::Database db = tlex::serialization::open_file(copy);
    tlex::serialization::delete_binary_data(db.get(), "_COMPLETE_");
  }
  DomainFacade older("unmarked");
  // The mark's absence alone is no ground for refusal, since all the rows are still there.
  EXPECT_TRUE(load_domain(older, {folder_.string()}, copy.string()));
  EXPECT_EQ(count_rule(older), 1u);
  {
    const tlex::serialization::Database db = tlex::serialization::open_file(copy);
    // Empties the file, then puts back a version and a busy mark. The version is needed so that
    // the load gets past the missing-version error and the refusal comes from the unfinished
    // build.
    tlex::serialization::delete_binary_data_like(db.get(), "%");
    const std::string version = "3.1.0";
    tlex::serialization::store_binary_data(db.get(), "sdk_version", "", version.data(),
                                           version.size());
    tlex::serialization::store_binary_data(db.get(), "_BUSY_", "", "{}", 2);
  }
  DomainFacade stopped("unmarked");
  const std::string error =
      error_of([&] { load_domain(stopped, {folder_.string()}, copy.string()); });
  EXPECT_EQ(error, "Domain file \"" + copy.string() +
                       "\" is incomplete: the build that wrote it did not finish; build it again");
}

}  // namespace
}  // namespace norvik
}  // namespace jov
