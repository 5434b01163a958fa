// Domain lexicons: facades over in-memory and stored transducers, matching on running text,
// the loaders of a domain file's lexicon rows and lexicon information, the token encoder, and
// one facade shared by several threads.
#include "runtime/language/core/lexicon_facade.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core-tlex/transducer_store.h"
#include "runtime/language/core/tests/entity_lexicon.h"
#include "runtime/language/core/tests/language_test_engine.h"
#include "util/exception.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
namespace store = tlex::serialization;
using core::LexiconFacade;
using testing::EntityEntry;
using Matches = std::vector<std::pair<int, std::string>>;

// "John" is also the start of "John Smith", so a running-text lookup can match at two lengths. A
// lookup answers with the second field, followed by "@" and the third when that is not empty:
// "Person@gender=male", but plain "Name" for "John".
const std::vector<EntityEntry>& people() {
  static const std::vector<EntityEntry> entries = {
      {"John Smith", "Person", "gender=male"},
      {"John", "Name", ""},
      {"Oslo", "City", "country=NO"},
  };
  return entries;
}

// A fresh store file per test.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The suite and test names make up the file name, so two tests of this fixture do not write to
    // the same store.
    path_ = fs::path(NORVIK_TEST_TMP_DIR) /
            (std::string(info->test_suite_name()) + "." + info->name() + ".dom");
    // A file left by an aborted run would bring its old rows along, so it goes before the store is
    // opened; the table must then exist before a test stores a row.
    fs::remove(path_);
    db_ = store::open_file(path_);
    store::create_cbf_table(db_.get());
    testing::capture_log();
  }
  void TearDown() override {
    // The handle is let go first, since some platforms refuse to delete a file that is still open.
    db_.reset();
    fs::remove(path_);
  }
  // Writes the bytes as they are, with no network behind them, so a test can plant a broken
  // lexicon or plain JSON. Storing under a name already used must replace what is read from that
  // row; the lexicon information test relies on it.
  void store_text(const std::string& row, const std::string& attributes,
                  const std::string& data) {
    store::store_binary_data(db_.get(), row, attributes, data.data(), data.size());
  }

  fs::path path_;
  store::Database db_;
};

// The range form of up() takes the start and end of the text. Each match pairs the length matched
// from the start with the answer, so "John" gives 4 and "John Smith" gives 10.
Matches matches(const LexiconFacade& lexicon, const std::string& text) {
  return lexicon.up(text.data(), text.data() + text.size());
}

TEST(LexiconFacade, InMemoryTransducerAnswersWordsAndRunningText) {
  LexiconFacade lexicon(testing::entity_network(people()), "people", "");
  EXPECT_EQ(lexicon.up("John Smith"), std::vector<std::string>{"Person@gender=male"});
  EXPECT_EQ(lexicon.up("Oslo"), std::vector<std::string>{"City@country=NO"});
  EXPECT_TRUE(lexicon.up("Smith").empty());
  // Every match from the start that ends before a space or at the end of the text.
  Matches found = matches(lexicon, "John Smith lives in Oslo ");
  // Sorting by length makes the comparison independent of the order in which matches are reported.
  // "Oslo" later in the text must not appear, because matching starts only at the first character.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Matches{{4, "Name"}, {10, "Person@gender=male"}}));
  EXPECT_EQ(matches(lexicon, "Oslo"), (Matches{{4, "City@country=NO"}}));
  // A prefix that ends inside a word is no match.
  EXPECT_TRUE(matches(lexicon, "Johnson ").empty());
  EXPECT_TRUE(matches(lexicon, "").empty());
}

// A missing input attribute means literal, while a value that is not a stream name gives not_set.
// Values are compared exactly, so a capital letter or quotation marks spoil the name, and of two
// input attributes the first counts.
TEST(LexiconFacade, InputStreamComesFromTheFirstInputAttribute) {
  const struct {
    const char* attributes;
    text_stream_type input;
  } cases[] = {
      {"", text_stream_type::literal},
      {"input=stem", text_stream_type::stem},
      {"kind=x;input=canonical", text_stream_type::canonical},
      {"input=normalized_stem;input=head", text_stream_type::normalized_stem},
      {"input=Stem", text_stream_type::not_set},
      {"input=\"stem\"", text_stream_type::not_set},
      {"input", text_stream_type::literal},  // no "=": not an attribute
  };
  for (const auto& c : cases) {
    LexiconFacade lexicon(testing::entity_network(people()), "x", c.attributes);
    EXPECT_EQ(lexicon.input, c.input) << c.attributes;
  }
  LexiconFacade lexicon(testing::entity_network(people()), "x", "a=1;input=head");
  EXPECT_EQ(lexicon.attributes, (AttributePairs{{"a", "1"}, {"input", "head"}}));
}

TEST(LexiconFacade, NullTransducerIsRefused) {
  // The constructor itself must throw, and with std::invalid_argument rather than the Exception
  // used for unreadable rows.
  EXPECT_THROW(LexiconFacade(nullptr, "x", ""), std::invalid_argument);
}

TEST_F(StoreTest, StoredRowReadsWithItsAttributes) {
  testing::store_entity_lexicon(db_, "entities_stem", people(), "input=stem");
  LexiconFacade lexicon(db_, "entities_stem");
  EXPECT_EQ(lexicon.input, text_stream_type::stem);
  EXPECT_EQ(lexicon.up("John Smith"), std::vector<std::string>{"Person@gender=male"});
}

TEST_F(StoreTest, MissingOrCorruptRowThrows) {
  store_text("entities_literal", "input=literal", "not a transducer");
  std::string truncated;
  {
    // A good network is stored and read back, and the first half of its bytes kept, giving a row
    // that begins like a real transducer but ends too soon.
    testing::store_entity_lexicon(db_, "whole", people(), "");
    const store::BinaryRow row = store::get_binary_data(db_.get(), "whole");
    truncated.assign(row.second.begin(), row.second.begin() + row.second.size() / 2);
  }
  store_text("entities_stem", "input=stem", truncated);
  // Nothing is stored as entities_head, so the loop covers garbage, a cut-off network and a
  // missing row, which must all give the same message.
  for (const char* row : {"entities_literal", "entities_stem", "entities_head"}) {
    try {
      LexiconFacade lexicon(db_, row);
      ADD_FAILURE() << row << " was read";
    } catch (const Exception& error) {
      EXPECT_EQ(std::string(error.what()), "Could not read data from stream. Row \"" +
                                               std::string(row) + "\" of " + path_.string());
    }
  }
}

// Absent rows are normal for the loader: it must neither throw nor log at any level.
TEST_F(StoreTest, EmptyStoreLoadsNoLexicon) {
  LexiconMap lexicons;
  load_lexicons(lexicons, db_);
  EXPECT_TRUE(lexicons.empty());
  EXPECT_TRUE(testing::captured_log().empty());
}

TEST_F(StoreTest, LoadLexiconsFilesRowsByTheirStreamAndLeavesBadOnesOut) {
  testing::store_entity_lexicon(db_, "entities_literal", people(), "input=literal");
  // No "input": filed under stem, read as literal input.
  testing::store_entity_lexicon(db_, "entities_stem", people(), "");
  testing::store_entity_lexicon(db_, "entities_head", people(), "input=heads");
  store_text("entities_canonical", "input=canonical", "garbage");
  testing::store_entity_lexicon(db_, "entities_component", people(), "input=component");
  // The network and its input attribute are valid, but the row name ends in no stream name, so no
  // further key may appear in the map.
  testing::store_entity_lexicon(db_, "entities_bogus", people(), "input=literal");

  LexiconMap lexicons;
  load_lexicons(lexicons, db_);
  // The keys are gathered before the lookups below, because operator[] would add an empty entry
  // for a missing one. They are compared in the map's own iteration order.
  std::vector<text_stream_type> types;
  for (const auto& [type, lexicon] : lexicons) types.push_back(type);
  EXPECT_EQ(types, (std::vector<text_stream_type>{text_stream_type::literal,
                                                  text_stream_type::stem,
                                                  text_stream_type::component}));
  // The key comes from the row name and the input stream from the attributes, so the two can
  // differ.
  EXPECT_EQ(lexicons[text_stream_type::stem]->input, text_stream_type::literal);
  EXPECT_EQ(lexicons[text_stream_type::component]->up("Oslo"),
            std::vector<std::string>{"City@country=NO"});

  const auto errors = testing::logged(wlog::kError, "entities_canonical");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(path_.string()), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("Could not read data from stream."), std::string::npos) << errors[0];
  const auto warnings = testing::logged(wlog::kWarning, "entities_head");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("\"heads\" names no text stream"), std::string::npos)
      << warnings[0];
}

TEST_F(StoreTest, LoadLexiconsKeepsLexiconsAlreadyInTheMap) {
  testing::store_entity_lexicon(db_, "entities_literal", people(), "input=literal");
  LexiconMap lexicons;
  auto earlier = std::make_shared<LexiconFacade>(
      testing::entity_network({{"Bergen", "City", ""}}), "earlier", "");
  // The earlier lexicon holds other words than the stored row, and the pointer comparison below
  // shows that the loader neither replaces nor rebuilds it.
  lexicons[text_stream_type::literal] = earlier;
  load_lexicons(lexicons, db_);
  ASSERT_EQ(lexicons.size(), 1u);
  EXPECT_EQ(lexicons[text_stream_type::literal], earlier);
}

TEST_F(StoreTest, LexiconInfoGoesUnderDomLexicons) {
  nlohmann::json info = {{"name", "people"}};
  load_lexicon_info(info, db_);
  EXPECT_EQ(info, (nlohmann::json{{"name", "people"}}));  // no row: untouched

  store_text("lexicon_info", "", R"({"entries":7,"literal":5,"stem":2})");
  // The old "lexicons" value is a string, to show that it is replaced whole by the row's object
  // while its neighbour "version" stays.
  info["dom"] = {{"lexicons", "old"}, {"version", 3}};
  load_lexicon_info(info, db_);
  EXPECT_EQ(info["dom"]["lexicons"], (nlohmann::json{{"entries", 7}, {"literal", 5},
                                                     {"stem", 2}}));
  EXPECT_EQ(info["dom"]["version"], 3);
  EXPECT_EQ(info["name"], "people");

  store_text("lexicon_info", "", "{\"entries\":");
  try {
    load_lexicon_info(info, db_);
    ADD_FAILURE() << "invalid JSON was accepted";
  } catch (const Exception& error) {
    EXPECT_EQ(std::string(error.what()), "Invalid json lexicon info recorded in " + path_.string());
  }
}

TEST_F(StoreTest, EncoderReadsItsRow) {
  auto network = testing::entity_network(people());
  store::store_fsm(*network, db_, "token_encoder", "");
  EncoderFacade encoder(db_, "token_encoder");
  ASSERT_NE(encoder.fst, nullptr);
  EXPECT_EQ(encoder.fst->NumStates(), network->NumStates());
  // A missing row leaves the encoder with a null network instead of throwing as LexiconFacade
  // does, so a caller has to check fst.
  EXPECT_EQ(EncoderFacade(db_, "no_such_row").fst, nullptr);
}

// Whole-word and running-text lookups from several threads on one facade give what one thread
// gets; the sanitizer build reports any shared matching state.
TEST(LexiconFacade, SharedByThreads) {
  std::vector<EntityEntry> entries;
  for (int i = 0; i < 200; ++i) {
    // Many words begin others, as "word1" does "word10" and "word100", so a running-text match
    // must stop exactly at the space.
    entries.push_back({"word" + std::to_string(i), "W", "n=" + std::to_string(i)});
  }
  const LexiconFacade lexicon(testing::entity_network(entries), "words", "");
  // Threads only count mismatches here; the single check is made after they have ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&lexicon, &wrong, t] {
      for (int round = 0; round < 300; ++round) {
        // 7 and 200 share no factor, so a thread meets each of the 200 words within 200 rounds.
        // The offset sets threads apart: in round 0 they ask for words 0, 13, 26 and 39.
        const int i = (round * 7 + t * 13) % 200;
        const std::string word = "word" + std::to_string(i);
        const std::string expected = "W@n=" + std::to_string(i);
        if (lexicon.up(word) != std::vector<std::string>{expected}) ++wrong;
        const std::string text = word + " tail ";
        if (lexicon.up(text.data(), text.data() + text.size()) !=
            Matches{{static_cast<int>(word.size()), expected}}) {
          ++wrong;
        }
      }
    });
  }
  // The threads hold references to the lexicon and the counter, so they must end before the count
  // is read and both go out of scope.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
