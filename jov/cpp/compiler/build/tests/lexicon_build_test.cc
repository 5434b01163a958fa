// Lexicon statements into the entity cache and the lexicon builder: bucket tables, end labels,
// pattern warnings, the rows of built domains read back by the lookup-only reader, the same rows
// for any thread count, and the temporary folder after success and failure.
#include "compiler/build/lexicon_build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/build/build_sequence.h"
#include "compiler/build/compile_driver.h"
#include "compiler/build/domain_database.h"
#include "compiler/build/result_store.h"
#include "compiler/build/tests/build_test_folder.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/diagnostics.h"
#include "core-tlex/tlex.h"
#include "core-tlex/transducer_store.h"
#include "core-tlex/word_lookup.h"
#include "util/logger.h"
#include "util/options.h"
#include "util/regex.h"

namespace jov {
namespace compiler {
namespace {

namespace fs = std::filesystem;
namespace store = tlex::serialization;
using nlohmann::json;

// What the builder logs under its own component; loggers stay registered for the process.
std::mutex log_mutex;
// The first call registers the logger, and later calls only return the same vector. The reference
// comes back without the lock held, so a caller that reads the lines must hold log_mutex, as
// logged_with does; the fixtures call it in SetUp only to have the logger in place before anything
// is built.
std::vector<std::string>& builder_log() {
  static std::vector<std::string> lines;
  static std::once_flag once;
  std::call_once(once, [] {
    wlog::add_logger({0, wlog::kDebug, [](unsigned short, const char* text) {
                        std::lock_guard<std::mutex> lock(log_mutex);
                        lines.push_back(text);
                      }});
  });
  return lines;
}

// Copies the matching lines under the lock; rfind with position 0 tests the start of the line
// only. Lines pile up across the tests of one process, so a test has to compare the count before
// and after its own step.
std::vector<std::string> logged_with(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(log_mutex);
  std::vector<std::string> found;
  for (const std::string& line : builder_log()) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

// The rows fit a cap by entry count, 1 below 500, 4 from 500, 8 from 2500 and 16 from 10000,
// lowered to the thread count where that is smaller. So 32 threads get 8 buckets for 9999 entries
// and 16 for 10000, while thread counts of 0 and -2 come through unchanged.
TEST(LexiconBuckets, CountsFollowTheTables) {
  const struct {
    int threads, entries, buckets;
  } cases[] = {{8, 499, 1},    {8, 500, 4},     {2, 600, 2},   {8, 2499, 4},  {8, 2500, 8},
               {8, 10000, 8},  {32, 10000, 16}, {32, 9999, 8}, {1, 12000, 1}, {0, 600, 0},
               {-2, 10000, -2}};
  for (const auto& c : cases) {
    EXPECT_EQ(get_nrof_buckets(c.threads, c.entries), c.buckets) << c.threads << " " << c.entries;
  }
  // The serial count fits one bucket for each full 5000 entries and at least one: 14999 / 5000
  // gives 2, 15000 / 5000 gives 3, and 0 entries still give 1.
  const std::map<int, int> serial = {{0, 1},     {4999, 1},  {5000, 1},
                                     {9999, 1},  {10000, 2}, {12000, 2},
                                     {14999, 2}, {15000, 3}};
  for (const auto& [entries, buckets] : serial) {
    EXPECT_EQ(get_nrof_buckets_st(entries), buckets) << entries;
  }
}

TEST(LexiconBuckets, SplittingKeepsOrderAndPutsLargerBucketsLast) {
  std::vector<EntryInfo> entries(10);
  std::vector<const EntryInfo*> list;
  // The list points into entries, so that vector must not grow after this loop.
  for (const EntryInfo& entry : entries) list.push_back(&entry);
  // Ten entries over three buckets leave a remainder of one, which goes to the last bucket: 3, 3,
  // 4.
  const std::vector<Bucket> three = generate_buckets(list, 3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].size(), 3u);
  EXPECT_EQ(three[1].size(), 3u);
  EXPECT_EQ(three[2].size(), 4u);
  // Joining the buckets again and comparing pointers shows that no entry is lost, doubled or
  // moved.
  std::vector<const EntryInfo*> joined;
  for (const Bucket& bucket : three) joined.insert(joined.end(), bucket.begin(), bucket.end());
  EXPECT_EQ(joined, list);
  EXPECT_TRUE(generate_buckets(list, 0).empty());
  // With fewer entries than buckets the empty buckets come first: two entries over three give 0,
  // 1, 1. Code that walks the buckets must accept an empty one.
  const std::vector<Bucket> many = generate_buckets({list[0], list[1]}, 3);
  ASSERT_EQ(many.size(), 3u);
  EXPECT_TRUE(many[0].empty());
  EXPECT_EQ(many[1].size(), 1u);
  EXPECT_EQ(many[2].size(), 1u);
}

// Leading digits count and the rest is dropped, so "12abc" gives 12. Zero, text without a number
// and a missing option fall back to the hardware count. A negative number wraps in 32 bits: "-2"
// becomes 4294967296 - 2 = 4294967294.
TEST(LexiconBuckets, ThreadCountOption) {
  const unsigned hardware = std::thread::hardware_concurrency();
  const std::map<std::string, unsigned> cases = {
      {"auto", hardware}, {"0", hardware}, {"letters", hardware}, {"3", 3u},
      {"12abc", 12u},     {"-2", 4294967294u}};
  for (const auto& [text, expected] : cases) {
    auto options = std::make_shared<Options>();
    options->add("threads", text);
    Blackboard blackboard(options);
    EXPECT_EQ(get_concurrency_number(blackboard), expected) << text;
  }
  Blackboard none{std::make_shared<Options>()};
  EXPECT_EQ(get_concurrency_number(none), hardware);
}

// The overlap scan matches a pattern only against the keys that start with its literal prefix;
// a key matched as a whole by the expression but lacking the prefix would lose its end label.
TEST(LexiconPatterns, EveryWholeMatchStartsWithTheLiteralPrefix) {
  // A quantifier that allows zero takes back the character before it, so "abc?" keeps only "ab",
  // and for the two-byte letter both bytes must go. A bar outside brackets empties the prefix,
  // while one inside a character class does not count as alternation. A prefix may be shorter than
  // possible, as "x" for an escaped dot, but never longer than what every match shares.
  const struct {
    const char* pattern;
    const char* prefix;
  } cases[] = {
      {"abc", "abc"},       {"abc?", "ab"},     {"ab*c", "a"},        {"ab+c", "ab"},
      {"ab{0,2}c", "a"},    {"ab|cd", ""},      {"a(b|c)d", "a"},     {"(ab)?c", ""},
      {"a.c", "a"},         {"x\\.y", "x"},     {"\xc3\xa9?a", ""},   {"a\xc3\xa9*b", "a"},
      {"[ab]c", ""},        {"ab[c|]?", "ab"},  {"a[|]b|c", ""},      {"a(b|c)|d", ""},
      {"ab\\|c", "ab"},     {"b$", "b"},        {".*", ""},
  };
  // Builds every string of up to four letters over the nine letters: 1 + 9 + 81 + 729 + 6561 =
  // 7381 keys. Each round extends only the keys of the round before, from..to, and the end is
  // fixed first because keys grows inside the loop.
  std::vector<std::string> keys = {""};
  const std::vector<std::string> letters = {"a", "b", "c", "d", "x", "y", ".", "|", "\xc3\xa9"};
  for (std::size_t from = 0, length = 0; length < 4; ++length) {
    const std::size_t to = keys.size();
    for (std::size_t i = from; i < to; ++i) {
      for (const std::string& letter : letters) keys.push_back(keys[i] + letter);
    }
    from = to;
  }
  for (const auto& c : cases) {
    const std::string prefix = literal_prefix(c.pattern);
    EXPECT_EQ(prefix, c.prefix) << c.pattern;
    const Regex regex = nvk_regex(c.pattern);
    // Counts the matches so that a pattern which matches none of the keys fails below instead of
    // passing with nothing checked.
    std::size_t matched = 0;
    for (const std::string& key : keys) {
      if (!regex.regex_match(key)) continue;
      ++matched;
      // compare cuts the range at the end of the key, so a key shorter than the prefix gives a
      // non-zero result and fails as it should.
      EXPECT_EQ(key.compare(0, prefix.size(), prefix), 0) << c.pattern << " " << key;
    }
    EXPECT_GT(matched, 0u) << c.pattern;
  }
}

// A domain database in a fresh folder, a result store over it and the diagnostics of the calls.
class LexiconStoreTest : public testing::BuildFolder {
 protected:
  // One thread is the default here, and a test that needs more adds the option itself before
  // open_store. The context gets a plain pointer to the blackboard, which is why TearDown has to
  // clear it.
  void SetUp() override {
    BuildFolder::SetUp();
    builder_log();
    options_ = std::make_shared<Options>();
    options_->add("threads", "1");
    blackboard_ = std::make_unique<Blackboard>(options_);
    blackboard_->error_code_mask = ~std::uint64_t{0};
    get_ctx().set_blackboard(blackboard_.get());
  }
  // Goes backwards through the set-up: the store and the database were built from the blackboard,
  // so both go first, then the context lets go of its pointer, and only then is the blackboard
  // destroyed.
  void TearDown() override {
    store_.reset();
    blackboard_->database.reset();
    get_ctx().set_blackboard(nullptr);
    blackboard_.reset();
    BuildFolder::TearDown();
  }
  fs::path dom() const { return root_ / "lex.dom"; }
  // Opens the same file anew with an empty entity cache. Pass false to keep the rows of an earlier
  // build, as an incremental build does. Whatever the previous database had not committed is lost
  // here, so call commit_and_close first if its rows matter.
  ResultStore& open_store(bool full = true) {
    store_.reset();
    // Without this reset the assignment below would construct the new database on the file while
    // the old one was still held.
    blackboard_->database.reset();
    blackboard_->database =
        std::make_shared<DomainDatabase>(*blackboard_, dom().string(), 0, full);
    store_ = std::make_unique<ResultStore>(*blackboard_);
    return *store_;
  }
  // The commit has to come before the database is released; the test of the failed build shows
  // that rows are gone without it.
  void commit_and_close() {
    blackboard_->database->commit();
    store_.reset();
    blackboard_->database.reset();
  }
  static ast::node::Lexicon lexicon(const std::vector<std::string>& entries,
                                    const std::string& uri, ast::node::PairList attributes = {}) {
    ast::node::Lexicon statement;
    statement.attributes = std::move(attributes);
    statement.annotation.uri() = uri;
    statement.line = 3;
    std::size_t line = 4;
    for (const std::string& text : entries) {
      ast::node::LexiconEntry entry;
      entry.text = text;
      entry.location.line = line++;
      statement.entries.push_back(entry);
    }
    return statement;
  }
  // "type:code:message" of every record.
  static std::vector<std::string> diagnostics() {
    std::vector<std::string> found;
    for (const auto& [file, records] : results::copy_sinks()) {
      for (const DiagnosticsInfo& record : records) {
        found.push_back(std::to_string(record.type) + ":" + std::to_string(record.code) + ":" +
                        record.message);
      }
    }
    return found;
  }
  static void clear_diagnostics() { results::sinks().clear(); }
  // Gives the texts in the order of the cache, not in the order of the statements. The table must
  // exist, since at() throws for an unknown name.
  std::vector<std::string> cached_texts(const std::string& table) const {
    std::vector<std::string> texts;
    for (const auto& [key, entry] : store_->entity_cache().at(table).entries) {
      texts.push_back(entry.text);
    }
    return texts;
  }

  // Shared with the blackboard, so an option added in a test body after SetUp still reaches the
  // store.
  std::shared_ptr<Options> options_;
  std::unique_ptr<Blackboard> blackboard_;
  std::unique_ptr<ResultStore> store_;
};

TEST_F(LexiconStoreTest, StatementsFillTheCacheOfTheirInputType) {
  ResultStore& store = open_store();
  // Without an input attribute the entries go to the literal table. The repeated "oslo" has the
  // same target and no second text, so it adds no entry.
  auto plain = lexicon({"oslo", "bergen", "oslo"}, "City");
  store.add_lexicon(plain);
  auto stem = lexicon({"walk"}, "Move", {{"input", "\"stem\""}});
  store.add_lexicon(stem);
  // add_lexicon changes the statement it is given: the quotes around the value are gone from its
  // attributes afterwards.
  EXPECT_EQ(stem.attributes, (ast::node::PairList{{"input", "stem"}}));
  auto lone = lexicon({"x"}, "Odd", {{"input", "\""}});
  store.add_lexicon(lone);  // input "" is no group of the update set
  // Another target attribute or second text makes another entry.
  auto other = lexicon({"oslo"}, "City");
  other.annotation.attributes() = {{"k", "v"}};
  other.entries[0].colon_text = "second";
  store.add_lexicon(other);
  // Naming the default input gives the same table, and this "oslo" equals the first one, so the
  // count stays at three.
  auto later = lexicon({"oslo"}, "City", {{"input", "literal"}});
  store.add_lexicon(later);

  const auto& cache = store.entity_cache();
  ASSERT_EQ(cache.count("entities_literal"), 1u);
  const EntryCache& literal = cache.at("entities_literal");
  EXPECT_EQ(literal.entries.size(), 3u);  // bergen, oslo twice (the second oslo differs)
  EXPECT_EQ(literal.entries.count("oslo"), 2u);
  EXPECT_EQ(literal.attributes, (ast::node::PairList{{"input", "literal"}}));
  EXPECT_EQ(literal.entries.find("oslo")->second.line, 4);
  ASSERT_EQ(cache.count("entities_stem"), 1u);
  EXPECT_EQ(cache.at("entities_stem").attributes, (ast::node::PairList{{"input", "stem"}}));
  EXPECT_EQ(cache.count("entities_"), 0u);
  EXPECT_NE(store.concept_table().count("City"), 0u);
  EXPECT_NE(store.capture_table().count("Move"), 0u);
  EXPECT_TRUE(diagnostics().empty());
}

// The valid input attribute beside the bad one does not save the statement: it is refused before
// its URI or any entry is stored.
TEST_F(LexiconStoreTest, ABadAttributeRegistersAndCachesNothing) {
  ResultStore& store = open_store();
  auto bad = lexicon({"oslo"}, "City", {{"input", "literal"}, {"file", "x"}});
  store.add_lexicon(bad);
  EXPECT_TRUE(store.entity_cache().empty());
  EXPECT_EQ(store.concept_table().count("City"), 0u);
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{
                               "0:0:Invalid lexicon attribute name, [file], valid values are "
                               "[input ]"}));
  // After an error nothing more is cached.
  auto good = lexicon({"oslo"}, "City");
  store.add_lexicon(good);
  EXPECT_TRUE(store.entity_cache().empty());
}

TEST_F(LexiconStoreTest, WithoutGroupsToUpdateOnlyTheWarningsRemain) {
  options_->add("update_lexicons", "none");
  ResultStore& store = open_store();
  // Seven alternatives are enough for the range warning; the table in the next test shows that six
  // are not.
  auto slow = lexicon({"a(b|c|d|e|f|g|h)"}, "X");
  store.add_lexicon(slow);
  EXPECT_TRUE(store.entity_cache().empty());
  EXPECT_EQ(diagnostics(),
            (std::vector<std::string>{"1:2:Use a range operator if possible. (b|c|d|e|f|g|h)"}));
}

// Runs without the fixture, so it sets the context itself. The blackboard is a local object, and
// the context pointer must be cleared before it goes out of scope.
TEST(LexiconPatterns, WarningsOfSlowAndMalformedPatterns) {
  Blackboard blackboard{std::make_shared<Options>()};
  blackboard.error_code_mask = ~std::uint64_t{0};
  get_ctx().set_blackboard(&blackboard);
  const std::string slow =
      "1:2:This expression be very slow as it will check tokens until the end of sentence. ";
  const std::string closures =
      "1:2:Multiple level of complex closures, this will slow down the processing on longer "
      "tokens.";
  // Closures count as nested only when one encloses another: "((a)*b)*" warns, "(a)*(b)*" does
  // not. The result is true only in the row where four warnings pile up and the summary warning
  // follows; two warnings still give false.
  const struct {
    const char* text;
    std::vector<std::string> expected;
    bool complex;
  } cases[] = {
      {"(a|b|c|d|e|f|g)", {"1:2:Use a range operator if possible. (a|b|c|d|e|f|g)"}, false},
      {"(a|b|c|d|e|f)", {}, false},
      {"a|b", {"0:0:Missing round brakets."}, false},
      {"(a|b)", {}, false},
      {"((a)*b)*", {closures}, false},
      {"(a)*(b)*", {}, false},
      {"x((.)* )*", {slow, closures}, false},
      {"x((.)* )y", {}, false},
      {"x( (.)*)+", {slow, closures}, false},
      {"((a|b|c|d|e|f|g)*(a|b|c|d|e|f|g)*)*",
       {"1:2:Use a range operator if possible. (a|b|c|d|e|f|g)*", closures,
        "1:2:Use a range operator if possible. (a|b|c|d|e|f|g)*", closures,
        "1:2:Warning Multiple warning in lexicon entry."},
       true},
      {"((a|b|c|d|e|f|g)*b)*",
       {"1:2:Use a range operator if possible. (a|b|c|d|e|f|g)*", closures}, false},
  };
  for (const auto& c : cases) {
    // The sinks outlive a call, so without this each case would also see the records of the cases
    // before it.
    results::sinks().clear();
    EXPECT_EQ(is_complex_regex_pattern(c.text, 7), c.complex) << c.text;
    std::vector<std::string> found;
    for (const auto& [file, records] : results::copy_sinks()) {
      for (const DiagnosticsInfo& record : records) {
        EXPECT_EQ(record.line, 7);
        found.push_back(std::to_string(record.type) + ":" + std::to_string(record.code) + ":" +
                        record.message);
      }
    }
    EXPECT_EQ(found, c.expected) << c.text;
  }
  results::sinks().clear();
  get_ctx().set_blackboard(nullptr);
}

TEST_F(LexiconStoreTest, EndLabelsKeepDuplicatesAndPatternsApart) {
  // Eleven keys, q0 to q9 and qq, and one pattern that matches all of them, which takes the label
  // number past 9.
  std::vector<std::string> tens;
  for (char c = '0'; c <= '9'; ++c) tens.push_back(std::string("q") + c + ":Q");
  tens.push_back("qq:Q");
  tens.push_back("q.:Q");
  // Of equal texts the first stays bare and the later ones are numbered from 1. A pattern's number
  // fits the count of keys it matches plus one, in hexadecimal: "ab.*" matches two and gets 3,
  // "q." matches eleven and gets c. An overlap is logged only where the URIs agree, so "abc" with
  // A is reported against "ab.*" with A, but "abd" with B is not.
  const struct {
    std::vector<std::string> entries;  // text:uri
    std::vector<std::string> texts;    // in cache order after the build
    std::size_t overlaps;
  } cases[] = {
      {{"abc:A", "abc:B", "abc:C"}, {"abc", "abc[#end1]", "abc[#end2]"}, 0},
      {{"abc:A", "abd:B", "ab.*:A"}, {"ab.*[#end3]", "abc", "abd"}, 1},
      {tens,
       {"q.[#endc]", "q0", "q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8", "q9", "qq"},
       11},
      {{"\"\"\"a+b\"\"\":R"}, {"a+b[#end1]"}, 0},
  };
  for (const auto& c : cases) {
    ResultStore& store = open_store();
    for (const std::string& entry : c.entries) {
      const std::size_t colon = entry.rfind(':');
      auto statement = lexicon({entry.substr(0, colon)}, entry.substr(colon + 1));
      store.add_lexicon(statement);
    }
    const std::size_t before = logged_with("Overlapping matches found in lexicons ! ").size();
    EXPECT_EQ(store.build_lexicon_no_exceptions("literal"), c.texts.size());
    EXPECT_EQ(cached_texts("entities_literal"), c.texts);
    const std::vector<std::string> lines = logged_with("Overlapping matches found in lexicons ! ");
    EXPECT_EQ(lines.size() - before, c.overlaps) << c.texts.front();
    if (c.overlaps == 1) {
      EXPECT_EQ(lines.back(), "Overlapping matches found in lexicons ! `abc=A` And `ab.*=A`");
    }
    // Entries once prepared are not prepared again.
    EXPECT_EQ(store.build_lexicon_no_exceptions("literal"), 0u);
    EXPECT_EQ(cached_texts("entities_literal"), c.texts);
  }
}

TEST_F(LexiconStoreTest, RowsAndInformationOfAFullAndAnIncrementalBuild) {
  ResultStore& first = open_store();
  auto places = lexicon({"oslo", "bergen", "new york", "paris", "rome"}, "City");
  first.add_lexicon(places);
  auto moves = lexicon({"walk", "run"}, "Move", {{"input", "stem"}});
  first.add_lexicon(moves);
  first.finalize();
  commit_and_close();
  EXPECT_EQ(row_text(dom(), "lexicon_info"), R"({"entries":7,"literal":5,"stem":2})");
  // The lambda confines the read connection to its own scope, so it has ended before the next
  // store opens the file for writing.
  const auto [attributes, unused] = [&] {
    const store::Database db = store::open_shared_db_read(dom().string());
    return store::get_binary_data(db.get(), "entities_stem");
  }();
  EXPECT_EQ(attributes, "input=stem");

  // Only the literal group is rebuilt: stem keeps its row and its count.
  options_->add("update_lexicons", "literal");
  ResultStore& second = open_store(false);
  auto fewer = lexicon({"oslo", "bergen", "rome"}, "City");
  second.add_lexicon(fewer);
  second.finalize();
  commit_and_close();
  // The total is summed over both groups, 3 rebuilt and 2 kept, although this build saw only three
  // entries.
  EXPECT_EQ(row_text(dom(), "lexicon_info"), R"({"entries":5,"literal":3,"stem":2})");

  // Every literal entry removed, one thread: the row goes in the serial mode too.
  ResultStore& third = open_store(false);
  third.finalize();
  commit_and_close();
  const std::vector<std::string> uris = rows(dom());
  EXPECT_EQ(std::count(uris.begin(), uris.end(), "entities_literal"), 0);
  EXPECT_EQ(std::count(uris.begin(), uris.end(), "entities_stem"), 1);
  EXPECT_EQ(row_text(dom(), "lexicon_info"), R"({"entries":2,"stem":2})");
}

TEST_F(LexiconStoreTest, AFailedBuildRollsTheRowsBack) {
  ResultStore& store = open_store();
  auto places = lexicon({"oslo"}, "City");
  store.add_lexicon(places);
  store.finalize();
  store_.reset();
  blackboard_->database.reset();  // no commit
  const std::vector<std::string> uris = rows(dom());
  EXPECT_EQ(std::count(uris.begin(), uris.end(), "entities_literal"), 0);
  // This row is present even though the build's rows were never committed, so it does not depend
  // on the final commit.
  EXPECT_EQ(std::count(uris.begin(), uris.end(), "sdk_version"), 1);
}

TEST_F(LexiconStoreTest, AFailingGroupLeavesNoTemporaryFileThreadedBuckets) {
  options_->add("threads", "8");
  ResultStore& store = open_store();
  std::vector<std::string> entries;
  // Starting at 1000 keeps all numbers at four digits, so text order and number order agree. With
  // the entry added below there are 601, which by the bucket table makes 4 buckets at 8 threads.
  for (int i = 0; i < 600; ++i) entries.push_back("word" + std::to_string(1000 + i));
  entries.push_back("zz(unclosed");  // the builder refuses it, in the last bucket
  auto statement = lexicon(entries, "W");
  store.add_lexicon(statement);
  // The pattern's regex is refused too: a compile error, the build goes on to the buckets.
  EXPECT_THROW(store.build_lexicons(), std::exception);
  EXPECT_TRUE(tmp_files().empty());
}

// Lookups of a stored row through the lookup-only reader the domain lexicons use.
std::vector<std::string> look_up(const fs::path& dom, const std::string& row,
                                 const std::string& word) {
  // Both the connection and the row are named locals, so the bytes handed to the reader stay in
  // place until the lookup has returned.
  const store::Database db = store::open_shared_db_read(dom.string());
  const store::BinaryRow data = store::get_binary_data(db.get(), row);
  auto tlex = tlex::TLex::read_direct(data.second.data(), data.second.size());
  // An unreadable row gives a marker and not an empty list, so a test that expects no result
  // cannot pass on a broken row.
  if (!tlex) return {"(unreadable)"};
  tlex::WordLookup lookup(tlex, nullptr);
  return lookup.up(word);
}

class LexiconDomainTest : public testing::BuildFolder {
 protected:
  void SetUp() override {
    BuildFolder::SetUp();
    builder_log();
    fs::create_directories(root_ / "rules");
  }
  // A full build of the rules folder; the rows of the domain file by URI.
  std::map<std::string, std::string> build(const std::string& threads) {
    // Leaves only the sources, so that no domain file of an earlier build is reused or picked up
    // below.
    for (const auto& entry : fs::directory_iterator(root_ / "rules")) {
      if (entry.path().extension() != ".nvk") fs::remove(entry.path());
    }
    const json options = {{"domains", (root_ / "rules").string()}, {"threads", threads}};
    const json result = json::parse(build_domain(options.dump()));
    // A missing "return" counts as failure. The check is not fatal, because a fatal one needs a
    // function that returns void; the caller then gets whatever rows were found.
    EXPECT_TRUE(result.value("return", false)) << result.dump();
    // Forgetting the old path makes a build without a domain file return an empty map instead of
    // naming the previous file.
    dom_.clear();
    for (const auto& entry : fs::directory_iterator(root_ / "rules")) {
      if (entry.path().extension() == ".dom") dom_ = entry.path();
    }
    std::map<std::string, std::string> found;
    if (dom_.empty()) return found;
    for (const std::string& uri : rows(dom_)) found[uri] = row_text(dom_, uri);
    return found;
  }
  const fs::path& dom() const { return dom_; }
  fs::path dom_;
  // Writes count generated entries plus "colour" and a second "entry1", so the literal group holds
  // count + 2 entries, the stem group one, and the total is count + 3. The two targets of "entry1"
  // test duplicates, and "colour" carries a second text.
  void write_lexicon(std::size_t count) {
    std::string text = "lexicon:{ ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) text += ", ";
      text += "entry" + std::to_string(i);
    }
    text += ", colour:second } = Thing;\nlexicon:{ entry1 } = Other;\n";
    text += "lexicon:(input=\"stem\"){ walk } = Move;\n";
    text += "rule:{<'a'>}=X1;\n";
    write("rules/lex.nvk", text);
  }
};

TEST_F(LexiconDomainTest, GeneratedLexiconsAreFoundByTheReaderThreaded) {
  for (std::size_t count : {499u, 500u, 2500u, 10000u}) {
    write_lexicon(count);
    build("8");
    const std::string last = "entry" + std::to_string(count - 1);
    EXPECT_EQ(look_up(dom(), "entities_literal", last), std::vector<std::string>{"Thing"})
        << count;
    // Both targets of the duplicate must survive the build, although they share one text.
    EXPECT_EQ(look_up(dom(), "entities_literal", "entry1"),
              (std::vector<std::string>{"Other", "Thing"}))
        << count;
    EXPECT_EQ(look_up(dom(), "entities_literal", "colour"),
              std::vector<std::string>{"second+Thing"});
    // "entry" is only the common beginning of the generated words and must not be found as a word
    // itself.
    EXPECT_TRUE(look_up(dom(), "entities_literal", "entry").empty());
    EXPECT_EQ(look_up(dom(), "entities_stem", "walk"), std::vector<std::string>{"Move"});
    const json info = json::parse(row_text(dom(), "lexicon_info"));
    EXPECT_EQ(info, (json{{"entries", count + 3}, {"literal", count + 2}, {"stem", 1}}));
    EXPECT_TRUE(tmp_files().empty()) << count;
  }
}

TEST_F(LexiconDomainTest, OneThreadAndEightThreadsWriteTheSameRows) {
  // Acyclic buckets are united through their strings; a closure makes every bucket that holds
  // it cyclic, which takes the general union.
  const struct {
    const char* patterns;
    std::vector<std::string> entry1009;
  } cases[] = {{"a.b, a(x|y)b, axb", {"Thing"}},
               {"a.b, a(x|y)b, axb, entry1(0)*9", {"Pattern", "Thing"}}};
  for (const auto& [patterns, entry1009] : cases) {
    write_lexicon(3000);
    write("rules/more.nvk", std::string("lexicon:{ ") + patterns + " } = Pattern;\n");
    const std::map<std::string, std::string> one = build("1");
    // Each build clears the folder's other files, so the lookup at the end reads the file written
    // with eight threads.
    const std::map<std::string, std::string> eight = build("8");
    // Equal sizes together with the loop over one side prove that both builds hold the same set of
    // URIs; the loop alone would miss an extra row in the second.
    ASSERT_EQ(one.size(), eight.size());
    for (const auto& [uri, data] : one) {
      ASSERT_EQ(eight.count(uri), 1u) << uri;
      EXPECT_TRUE(eight.at(uri) == data) << uri << " " << patterns;
    }
    EXPECT_EQ(one.count("entities_literal"), 1u);
    EXPECT_EQ(look_up(dom(), "entities_literal", "entry1009"), entry1009) << patterns;
  }
}

}  // namespace
}  // namespace compiler
}  // namespace jov
