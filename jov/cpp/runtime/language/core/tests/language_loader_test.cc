// Loading a language description: the test language whole, its chains over the document cache,
// and the messages of malformed descriptions.
#include "runtime/language/core/language_loader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "runtime/language/core/language_files.h"
#include "runtime/language/core/lookup_chain_descriptors.h"
#include "runtime/language/core/morph_chain.h"
#include "runtime/language/core/tests/language_test_engine.h"
#include "util/exception.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Strings = std::vector<std::string>;
using testing::MapCache;
using testing::TestLanguageEngine;

// Loads language descriptions and checks what reaches the language data: chain descriptors, named
// chains, pattern regexes, tokenizer rules, token map and log lines. SetUp prepares the test
// language in a folder for each test, and describe writes a further description beside it, so that
// short names in that text resolve to the test language's files. load_error turns a load into the
// text of its exception, which lets malformed descriptions be compared as a table. One test goes a
// step further, building lookup chains from the descriptors over a shared cache and looking words
// up in them.
class LanguageLoader : public ::testing::Test {
 protected:
  // A folder per test: the tests may run in parallel processes.
  void SetUp() override {
    folder_ = testing::prepare_english(
        fs::path(NORVIK_TEST_TMP_DIR) /
        (std::string("loader_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }

  // A description of the given text beside the test language's files.
  fs::path describe(const std::string& text) {
    // Each call overwrites the same file, so the expected messages can all name one path, and only
    // the latest description exists at a time.
    const fs::path file = folder_ / "broken.language";
    std::ofstream(file) << text;
    return file;
  }
  // Gives the message of the exception that the load throws, or "(no error)" when it succeeds.
  // Standard output is captured during the load and must be released on both paths, because
  // googletest allows only one capture at a time.
  std::string load_error(const std::string& text) {
    const fs::path file = describe(text);
    try {
      ::testing::internal::CaptureStdout();
      core::load_language_data(engine_, file, "broken", {});
      ::testing::internal::GetCapturedStdout();
    } catch (const std::exception& e) {
      ::testing::internal::GetCapturedStdout();
      return e.what();
    }
    return "(no error)";
  }

  fs::path folder_;
  TestLanguageEngine engine_;
};

TEST_F(LanguageLoader, TestLanguage) {
  // The capture starts before the load, since the trace lines checked at the end of the test are
  // written while loading.
  testing::capture_log();
  // The engine is asked for the bare name "english" and finds the description through these
  // folders.
  engine_.data_paths = {folder_};
  ::testing::internal::CaptureStdout();
  std::shared_ptr<LanguageModule> module = engine_.get_language_module("english");
  ::testing::internal::GetCapturedStdout();
  const LanguageModuleData& data = *module->data;
  const std::string file = (folder_ / "english.language").string();
  EXPECT_EQ(data.filename, file);
  // The name of the data is the full path of the description, not the "english" that was asked
  // for.
  EXPECT_EQ(data.name, file);
  EXPECT_EQ(data.last_write_time_stamp, testing::modification_seconds(file));
  // The value has to come from the description, because a description without this field leaves
  // header detection on.
  EXPECT_FALSE(data.detect_headers);
  EXPECT_EQ(data.get_config_option("sentyziser"), "norvik");
  EXPECT_EQ(data.get_config_option("tokenizer_locale"), "");

  ASSERT_EQ(data.lookup_descriptors.size(), 3u);
  const core::MorphDataDescriptor& plain = data.lookup_descriptors[0];
  EXPECT_EQ(plain.kind, jov::tlex::kLookupPlain);
  EXPECT_EQ(plain.lexicon_path, (folder_ / "english.morph").string());
  // The first link looks words up as they are, the second through a converter. Both read the same
  // file, so they must share one transducer object and not load it twice.
  EXPECT_EQ(plain.converter, nullptr);
  EXPECT_NE(data.lookup_descriptors[1].converter, nullptr);
  EXPECT_EQ(plain.lexicon, data.lookup_descriptors[1].lexicon);  // one transducer per file
  EXPECT_EQ(data.lookup_descriptors[2].kind, jov::tlex::kLookupCompoundV3);
  // The descriptor points into the config and holds no copy of its entry. The config must
  // therefore outlive the descriptors, and its chain list must not grow or shrink while they are
  // in use.
  EXPECT_EQ(data.lookup_descriptors[2].entry, &(*data.config)["morph_chain"][2]);
  // After the load the config holds the same full path as the descriptor, so a later reader of the
  // config need not search again. The guesser path below follows the same rule.
  EXPECT_EQ((*data.config)["morph_chain"][0]["file"], plain.lexicon_path);
  ASSERT_EQ(data.not_found_descriptors.size(), 1u);
  const core::MorphDataDescriptor& guesser = data.not_found_descriptors[0];
  EXPECT_EQ(guesser.kind, jov::tlex::kLookupGuesser);
  EXPECT_EQ(guesser.guesser_path, (folder_ / "english_guess.morph").string());
  EXPECT_EQ((*data.config)["not_found"][0]["guesser"], guesser.guesser_path);
  EXPECT_EQ(guesser.additional_properties, "+Guessed");
  ASSERT_EQ(data.named_lookup_descriptors.size(), 2u);
  EXPECT_EQ(data.named_lookup_descriptors.at("places").at(0).additional_properties, "+Prop+Geo");
  EXPECT_EQ(data.named_lookup_descriptors.at("shapes").at(0).kind, jov::tlex::kLookupIcu);
  EXPECT_EQ(data.postagger, nullptr);

  ASSERT_NE(module->get_abbreviations(), nullptr);
  EXPECT_TRUE(module->get_abbreviations()->regex_match("e.g."));
  EXPECT_FALSE(module->get_abbreviations()->regex_match("eg."));
  // Both calls must give the same object, which shows that the regex is not compiled anew for each
  // request.
  EXPECT_EQ(module->get_abbreviations(), module->get_abbreviations());
  EXPECT_TRUE(module->get_apostrophes()->regex_match("Smith's"));
  EXPECT_TRUE(module->get_measures()->regex_match("12.5"));
  EXPECT_TRUE(module->get_measures()->regex_match("km"));

  ASSERT_NE(data.tokenizer_rules, nullptr);
  EXPECT_TRUE(fs::exists(folder_ / "english.rules_cache"));
  // One token code can carry several labels, so this is a multimap. Equal keys keep the order in
  // which they were inserted, which makes the order of the three labels of 100 part of the check.
  const std::multimap<int32_t, std::string> token_map = {
      {100, "+Num"}, {100, "digits"},      {100, "+Num-Card"}, {200, "word"},
      {500, "+Punct"}, {501, "+Punct-Sent"}};
  EXPECT_EQ(data.token_map, token_map);

  EXPECT_EQ(testing::logged(jov::wlog::kTrace, "Tokenizer file: "),
            Strings({"[Language] Tokenizer file: \"" + (folder_ / "english.rules").string() +
                     "\""}));
  EXPECT_EQ(testing::logged(jov::wlog::kTrace, "-- morph_chain file: ").size(), 5u);
}

TEST_F(LanguageLoader, ChainsOverTheDocumentCache) {
  engine_.data_paths = {folder_};
  ::testing::internal::CaptureStdout();
  std::shared_ptr<LanguageModule> module = engine_.get_language_module("english");
  ::testing::internal::GetCapturedStdout();
  const LanguageModuleData& data = *module->data;
  // Declared before the chains, which are given its address, so that it is destroyed after them.
  MapCache cache;
  core::MorphData morph;
  // The two chains are kept apart: one for known words, one for guesses at words that were not
  // found.
  morph.chain = create_lookup_chain_from_descriptors(data.lookup_descriptors, &cache);
  morph.guess_chain = create_lookup_chain_from_descriptors(data.not_found_descriptors, &cache);
  NamedLookupChains named = create_named_lookup_from_descriptors(data.named_lookup_descriptors,
                                                                 &cache);
  // first asks only the first link, others asks the links after it, and lookup covers the whole
  // chain. The first link knows "walks", so lookup and first agree here.
  EXPECT_EQ(morph.lookup("walks"), Strings({"walk+V-Pres"}));
  EXPECT_EQ(morph.first("walks"), Strings({"walk+V-Pres"}));
  // "Walks" is known only to the lower-casing second link.
  EXPECT_TRUE(morph.first("Walks").empty());
  EXPECT_EQ(morph.others("Walks"), Strings({"walk+V-Pres"}));
  EXPECT_EQ(morph.lookup("Walks"), Strings({"walk+V-Pres"}));
  EXPECT_FALSE(morph.lookup("football").empty());  // the compound link
  // A word that no link knows gives an empty list, not an error. Guesses are asked for with a call
  // of their own, guess.
  EXPECT_TRUE(morph.lookup("zzz").empty());
  // The link's additional properties are appended to the analysis: "Paris+Nn" and "+Prop+Geo" give
  // "Paris+Nn+Prop+Geo".
  EXPECT_EQ(core::lookup_chain(named.at("places"), "Paris"), Strings({"Paris+Nn+Prop+Geo"}));
  EXPECT_TRUE(core::lookup_chain(named.at("places"), "walk").empty());
  // The words found would be the same without a cache, so its use has to be checked separately.
  EXPECT_FALSE(cache.entries.empty());

  core::MorphData no_guesser;  // the analyser option "guesser" false builds no guess chain
  // Chains that were never set behave like empty ones: each of these calls returns an empty list.
  EXPECT_TRUE(no_guesser.guess("walkk").empty());
  EXPECT_TRUE(no_guesser.first("walk").empty());
  EXPECT_TRUE(no_guesser.others("walk").empty());
}

TEST_F(LanguageLoader, MissingSectionsLeaveFeaturesOff) {
  testing::capture_log();
  const fs::path file = describe("{}");
  // An empty object is the smallest description that loads; each section is optional.
  std::shared_ptr<LanguageModuleData> data = core::load_language_data(engine_, file, "bare", {});
  EXPECT_TRUE(data->lookup_descriptors.empty());
  EXPECT_TRUE(data->named_lookup_descriptors.empty());
  EXPECT_TRUE(data->detect_headers);
  EXPECT_EQ(data->tokenizer_rules, nullptr);
  EXPECT_EQ(data->abbreviation_regex(), nullptr);
  // Without a "tokenizer_mapper" section the language takes over the engine's own token map.
  EXPECT_EQ(data->token_map, engine_.token_map);
  // A missing morph chain is a warning and not an error. The message quotes the path and then the
  // whole description, here "{}".
  EXPECT_EQ(testing::logged(jov::wlog::kWarning, "morph_chain"),
            Strings({"Missing morph_chain file in \"" + file.string() + "\"{}"}));

  // An existing but empty list gives no regex either; an empty chain loads.
  std::ofstream(folder_ / "empty.abbrev");
  data = core::load_language_data(
      engine_, describe(R"({"abbreviations": "empty.abbrev", "morph_chain": [],
                            "property_chain": [[{"file": "english.morph"}]]})"),
      "bare", {});
  EXPECT_EQ(data->abbreviation_regex(), nullptr);
  EXPECT_TRUE(data->lookup_descriptors.empty());
  // A "property_chain" written as a list names its chains by position, so the first one is "0";
  // here it holds no links.
  EXPECT_EQ(data->named_lookup_descriptors.at("0").size(), 0u);
}

TEST_F(LanguageLoader, UnreadablePostaggerIsLeftOut) {
  // Unlike a corrupt morph file in a chain, which fails the load, a postagger that cannot be read
  // is dropped and the rest of the language still loads.
  std::ofstream(folder_ / "broken.postagger") << "not a transducer";
  testing::capture_log();
  std::shared_ptr<LanguageModuleData> data =
      core::load_language_data(engine_, describe(R"({"postagger": "broken.postagger"})"), "x", {});
  EXPECT_EQ(data->postagger, nullptr);

  // The same section with a readable transducer does give a postagger, so the null above comes
  // from the content of the file.
  testing::write_lexicon(folder_ / "good.postagger", {"a:b"});
  data = core::load_language_data(engine_, describe(R"({"postagger": "good.postagger"})"), "x",
                                  {});
  EXPECT_NE(data->postagger, nullptr);
}

TEST_F(LanguageLoader, MalformedDescriptions) {
  const std::string broken = (folder_ / "broken.language").string();
  const std::string quoted = "\"" + broken + "\"";
  const std::string folder = folder_.string();
  const std::string mapper_head =
      "Invalid config file format in the tokenizer_mapper :\n - file:" + quoted +
      "\n - Format : \"tokenizer_mapper\" : ";
  // The two texts differ by one comma near the end, so they must not be merged. This one is for a
  // row that is not a list, has no label, or does not start with a non-negative integer, such as
  // [-1, "a"]. The next is for a label that is not a string, such as the 5 in [100, "a", 5].
  const std::string shape = mapper_head + "[ [int,string,...,string],[int,string,...,string] ]";
  const std::string text = mapper_head + "[ [int,string,...,string],[int,string...,string] ]";
  struct Case {
    std::string description;
    std::string message;
  };
  // Messages are compared in full, blanks and quotes included. The file "." exists but is a
  // folder, so it counts as not found. In the last row only the apostrophe list is reported: the
  // number given for "sentyziser" passes the load, because such an option is checked when it is
  // read.
  const Case cases[] = {
      {"{ not json", "Invalid json input file:" + quoted + "\n{ not json"},
      {"{} // comment", "Invalid json input file:" + quoted + "\n{} // comment"},
      {R"({"detect_headers": "no"})",
       "Invalid type for the field 'detect_headers' for the language [broken] in " + quoted +
           "\n" + R"({"detect_headers": "no"})"},
      {R"({"morph_chain": "english.morph"})",
       "Deprecated Config use new format.english.morphex: { \"file\": \"english.morph\" , "
       "\"lookup\" : \"plain\" , \"transform\" : \"none\" } in " + quoted},
      {R"({"morph_chain": ["english.morph"]})",
       "Deprecated Config use new format.english.morphex: { \"file\": \"english.morph\" , "
       "\"lookup\" : \"plain\" , \"transform\" : \"none\" } in " + quoted},
      {R"({"not_found": [3]})", "invalid config file format for  in " + quoted},
      {R"({"morph_chain": [{"file": "nowhere.morph"}]})", "Cannot find morph file:[nowhere.morph]"},
      {R"({"morph_chain": [{"file": "."}]})", "Cannot find morph file:[.]"},
      {R"({"morph_chain": [{"file": "english.morph", "guesser": "no.morph"}]})",
       "Cannot find guesser morph file:[no.morph]"},
      {R"({"morph_chain": [{"file": "english.morph", "lookup": "compound"}]})",
       "invalid config file format, unknown lookup type. supported types are "
       "[plain,compound,compound_v2,compound_v3,compound_numbers,reverse] and not:compound in " +
           quoted},
      {R"({"morph_chain": [{"file": "english.morph", "lookup": "guesser"}]})",
       "Missing 'guesser' morph file in the language config file in " + quoted},
      {R"({"morph_chain": [{"file": "english.morph", "transform": "lower"}]})",
       "invalid config file format, unknown transformer type. supported types are [tolower] "
       "and not:lower in " + quoted},
      {R"({"property_chain": {"p": [{"file": "english.morph", "properties": 3}]}})",
       "invalid config file format, properties should be string:3 in " + quoted},
      {R"({"morph_chain": [{"file": 3}]})",
       "[json.exception.type_error.302] type must be string, but is number in " + quoted},
      // An entry without "file": the description is named.
      {R"({"morph_chain": [{"lookup": "plain"}]})",
       "morph file not found :(get_tlex)[] in " + quoted + ": a chain entry has no \"file\""},
      {R"({"property_chain": {"p": [{"guesser": "english.morph", "lookup": "guesser"}]}})",
       "morph file not found :(get_tlex)[] in " + quoted + ": a chain entry has no \"file\""},
      {R"({"morph_chain": [{"file": "english.rules"}]})",
       "Invalid/Corrupt morph file:(get_fst)[" + folder + "/english.rules]"},
      {R"({"tokenizer_mapper": [[100]]})", shape},
      {R"({"tokenizer_mapper": [["a", 100]]})", shape},
      {R"({"tokenizer_mapper": [[-1, "a"]]})", shape},
      {R"({"tokenizer_mapper": [7]})", shape},
      {R"({"tokenizer_mapper": [[100, "a", 5]]})", text},
      {R"({"tokenizer": "nowhere.rules"})",
       "Missing tokenizer file: [broken] nowhere.rules in " + quoted},
      {R"({"tokenizer": 3})",
       "[json.exception.type_error.302] type must be string, but is number in " + quoted},
      {R"({"abbreviations": "english.language"})",
       "Could not load abbreviation invalid expression: "},
      // A description is an object; lists are regular files of bounded size.
      {"[1,2,3]", "Invalid json input file:" + quoted +
                      "\n - a language description is a JSON object"},
      {R"("english.morph")", "Invalid json input file:" + quoted +
                                 "\n - a language description is a JSON object"},
      {R"({"abbreviations": "/dev/zero"})", "Not a regular file: /dev/zero"},
      {R"({"measure": ")" + folder + R"("})", "Not a regular file: " + folder},
      {R"({"sentyziser": 3, "apostrophe": ["x"]})",
       "[json.exception.type_error.302] type must be string, but is array in " + quoted},
  };
  for (const Case& c : cases) {
    // One engine serves all the cases, so a failed load must leave nothing behind that changes the
    // next message.
    const std::string error = load_error(c.description);
    if (c.message.back() == ' ') {  // only the start of the message is fixed
      // With position 0, rfind can match only at the start of the text, which makes it a test for
      // a prefix.
      EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.description << "\n" << error;
    } else {
      EXPECT_EQ(error, c.message) << c.description;
    }
  }
}

// A value of the wrong JSON type stays the JSON library's type error, named after the file.
TEST_F(LanguageLoader, TypeErrorKeepsItsKind) {
  const fs::path file = describe(R"({"hmm": 7})");
  try {
    core::load_language_data(engine_, file, "broken", {});
    ADD_FAILURE() << "no error";
  } catch (const json::type_error& e) {
    // The loader adds the file name to the end of the text but must keep the exception type and
    // id, so that callers can still catch it as a type error.
    EXPECT_EQ(e.id, 302);
    EXPECT_EQ(std::string(e.what()),
              "[json.exception.type_error.302] type must be string, but is number in \"" +
                  file.string() + "\"");
  }
}

// A list above the size bound is refused before a byte of it is read (a sparse file).
TEST_F(LanguageLoader, PatternTheAnalysisRefusesIsALoadError) {
  const fs::path list = folder_ / "bad.abbrev";
  // The unescaped "]" is on the third line. Lines are counted from 1, so the message ends in ":3"
  // after the path.
  std::ofstream(list) << "Mr\\.\nDr\\.\nx]y\n";
  const std::string error = load_error(R"({"abbreviations": "bad.abbrev"})");
  EXPECT_EQ(error, "Could not load abbreviation invalid expression: invalid expression ] need to "
                   "be escaped.:" + list.string() + ":3");
}

TEST_F(LanguageLoader, HugeListIsRefused) {
  const fs::path huge = folder_ / "huge.abbrev";
  std::ofstream(huge) << "a";
  // Growing the file this way writes no data, so the test needs neither the time nor the disk
  // space of a real list. The size is one byte over the bound, the smallest that must be refused.
  fs::resize_file(huge, core::kMaxListFileBytes + 1);
  EXPECT_EQ(load_error(R"({"abbreviations": "huge.abbrev"})"),
            "File larger than 268435456 bytes: " + huge.string());
  // Cut back to its single "a", the same file loads, so the size alone was the reason for the
  // refusal.
  fs::resize_file(huge, 1);
  EXPECT_EQ(load_error(R"({"abbreviations": "huge.abbrev"})"), "(no error)");
}

TEST_F(LanguageLoader, TokenizerMapperRows) {
  // Entries that are already there must survive: the rows add labels to a code and replace none.
  core::TokenMap map = {{100, "+Num"}, {200, "old"}};
  core::add_tokenizer_mapper(
      map, json::parse(R"({"tokenizer_mapper": [[100, "a", "b"], [50, "c"], [100, "d"]]})"),
      "x.language");
  // The map is ordered by code, so 50 comes first although its row was second. Code 100 keeps
  // "+Num", then gets "a" and "b" from the first row and "d" from the third, in that order.
  const core::TokenMap expected = {{50, "c"},   {100, "+Num"}, {100, "a"},
                                   {100, "b"},  {100, "d"},    {200, "old"}};
  EXPECT_EQ(map, expected);
  // A description without the section leaves the map as it is; it neither clears it nor throws.
  core::add_tokenizer_mapper(map, json::object(), "x.language");
  EXPECT_EQ(map, expected);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
