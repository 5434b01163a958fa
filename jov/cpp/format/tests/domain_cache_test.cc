// Tests of the incremental-build cache's names and of the lexicon hash record.
#include "format/domain_cache.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "core-tlex/transducer_store.h"

namespace jov {
namespace compiler {
namespace {

// These names find the rows and files of earlier builds again, so a change to them makes existing
// caches unreachable. The suffix follows the whole name, extension included: "b.dom" becomes
// "b.dom_inc".
TEST(DomainCache, Names) {
  EXPECT_EQ(cache_database_name("a/b.dom"), "a/b.dom_inc");
  EXPECT_EQ(cache_database_name("/x/domain"), "/x/domain_inc");
  EXPECT_EQ(lexicon_hash_uri("/src/a_b.nvk"), "uniq_lexicon_hash/src/a_b.nvk");
  EXPECT_STREQ(uniq_id_2_filename_map, "uniq_id_2_filename_map");
}

TEST(HashInfoType, TextForms) {
  HashInfoType hashes;
  std::ostringstream empty;
  hashes.ostream(empty);
  EXPECT_EQ(empty.str(), "{}");

  // Inserted before "literal" but written after it, because both forms follow key order. The
  // stream operator's form ends each pair with ";", the last one too.
  hashes["stem"] = 18446744073709551615u;
  hashes["literal"] = 3;
  std::ostringstream json, text;
  hashes.ostream(json);
  text << hashes;
  EXPECT_EQ(json.str(), "{\"literal\":3,\"stem\":18446744073709551615}");
  EXPECT_EQ(text.str(), "literal:3;stem:18446744073709551615;");
}

TEST(HashInfoType, Reader) {
  struct Case {
    const char* text;
    std::map<std::string, std::uint64_t> hashes;
  };
  // An empty object is a valid record and drops the old hashes; a text in place of a number, an
  // array or null keeps them.
  const Case cases[] = {
      {"{\"literal\":3,\"stem\":18446744073709551615}",
       {{"literal", 3}, {"stem", 18446744073709551615u}}},
      {"{}", {}},
      {"{\"literal\":\"3\"}", {{"old", 1}}},
      {"[1]", {{"old", 1}}},
      {"null", {{"old", 1}}},
  };
  for (const Case& c : cases) {
    HashInfoType hashes;
    hashes["old"] = 1;
    std::istringstream in(c.text);
    hashes.istream(in);
    const std::map<std::string, std::uint64_t> got(hashes.begin(), hashes.end());
    EXPECT_EQ(got, c.hashes) << c.text;
  }
  // Broken JSON is not treated like a wrong shape: it throws.
  HashInfoType hashes;
  std::istringstream broken("{\"a\":");
  EXPECT_THROW(hashes.istream(broken), nlohmann::json::parse_error);
}

// Each source file has its own row, so a file without one reads as an empty record and not as an
// error.
TEST(HashInfoType, CacheRows) {
  using namespace jov::tlex::serialization;
  Database db = open_file(":memory:");
  ASSERT_TRUE(create_cbf_table(db.get()));
  HashInfoType hashes;
  hashes["literal"] = 42;
  store_object(db.get(), lexicon_hash_uri("a.nvk"), hashes, "");
  EXPECT_EQ(get_object<HashInfoType>(db.get(), lexicon_hash_uri("a.nvk")), hashes);
  EXPECT_EQ(get_binary_data(db.get(), lexicon_hash_uri("a.nvk")).first, "");
  EXPECT_TRUE(get_object<HashInfoType>(db.get(), lexicon_hash_uri("b.nvk")).empty());
}

}  // namespace
}  // namespace compiler
}  // namespace jov
