// Tokenizer rule cache files: compiling, writing, reading back, rebuilding, and the statuses of
// the test language's rules.
#include "runtime/language/core/tokenizer_cache.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/language/core/compiled_rules.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/core/tests/language_test_engine.h"
#include "util/exception.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
using jov::norvik::testing::capture_log;
using jov::norvik::testing::logged;

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string image_bytes(const LanguageModuleData& data) {
  return std::string(reinterpret_cast<const char*>(data.tokenizer_rules),
                     static_cast<std::size_t>(data.tokenizer_rules_size));
}

constexpr std::size_t kTrailerSize = 24;

// The image part of a cache file, checked to be followed by a trailer of the right length.
std::string cached_image(const fs::path& file) {
  const std::string bytes = read_bytes(file);
  EXPECT_GE(bytes.size(), kTrailerSize);
  if (bytes.size() < kTrailerSize) return bytes;
  EXPECT_EQ(bytes.substr(bytes.size() - kTrailerSize, 8), "nvkrbbi1");
  return bytes.substr(0, bytes.size() - kTrailerSize);
}

class TokenizerCache : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(NORVIK_TEST_TMP_DIR) /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    rules_ = folder_ / "english.rules";
    fs::copy_file(jov::norvik::testing::language_test_data() / "english.rules", rules_);
    cache_ = rules_.string() + "_cache";
  }
  void TearDown() override {
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
  }

  // check_tokenizer_cache_file on new data; true when the rules were compiled. The notice of
  // a compilation goes to standard error: standard output may be carrying a JSON result.
  bool check(LanguageModuleData& data) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    try {
      check_tokenizer_cache_file(rules_, "english", data);
    } catch (...) {
      ::testing::internal::GetCapturedStderr();
      ::testing::internal::GetCapturedStdout();
      throw;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    EXPECT_TRUE(err.empty() ||
                err == "Optimizing the english tokenizer file, this will take a while ...\n")
        << err;
    return !err.empty();
  }

  void write_rules(const std::string& text) { std::ofstream(rules_, std::ios::binary) << text; }

  fs::path folder_;
  fs::path rules_;
  std::string cache_;
};

TEST_F(TokenizerCache, WrittenOnceThenRead) {
  capture_log();
  LanguageModuleData compiled("english");
  EXPECT_TRUE(check(compiled));
  ASSERT_NE(compiled.tokenizer, nullptr);
  ASSERT_NE(compiled.tokenizer_rules, nullptr);
  EXPECT_FALSE(compiled.owns_tokenizer_rules);
  uint32_t length = 0;
  EXPECT_EQ(compiled.tokenizer->iterator->getBinaryRules(length), compiled.tokenizer_rules);
  EXPECT_EQ(static_cast<int32_t>(length), compiled.tokenizer_rules_size);
  EXPECT_EQ(cached_image(cache_), image_bytes(compiled));
  EXPECT_EQ(logged(jov::wlog::kInfo, "Write cached"),
            std::vector<std::string>({"[Tokenizer] Write cached : " + cache_}));
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }

  LanguageModuleData cached("english");
  EXPECT_FALSE(check(cached));
  EXPECT_TRUE(cached.owns_tokenizer_rules);
  EXPECT_EQ(cached.tokenizer, nullptr);
  EXPECT_EQ(image_bytes(cached), image_bytes(compiled));
  EXPECT_EQ(logged(jov::wlog::kTrace, "Read cached"),
            std::vector<std::string>({"[Tokenizer] Read cached : " + cache_}));
  const std::vector<std::string> checks = logged(jov::wlog::kTrace, "Check : ");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].rfind("[Tokenizer] Check : \"" + rules_.string() + "\":", 0), 0u)
      << checks[0];

  // The short form compiles nothing while the cache is usable.
  ::testing::internal::CaptureStdout();
  create_tokenizer_cache_file(rules_.string());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(TokenizerCache, RebuildsARejectedOrStaleCache) {
  std::ofstream(cache_, std::ios::binary) << "not a rule image";
  LanguageModuleData garbage("english");
  EXPECT_TRUE(check(garbage));
  EXPECT_EQ(cached_image(cache_), image_bytes(garbage));
  const std::string first_image = read_bytes(cache_);
  ASSERT_EQ(first_image.size(), image_bytes(garbage).size() + kTrailerSize);

  std::ofstream(cache_, std::ios::binary | std::ios::trunc);  // empty
  LanguageModuleData empty("english");
  EXPECT_TRUE(check(empty));
  EXPECT_EQ(read_bytes(cache_), first_image);

  // Rules changed after the cache was written: the cache is rebuilt from them.
  write_rules("$Letter = [\\p{L}];\n!!forward;\n$Letter+ {200};\n[^\\p{L}];\n");
  fs::last_write_time(cache_, fs::last_write_time(rules_) - std::chrono::seconds(10));
  LanguageModuleData stale("english");
  EXPECT_TRUE(check(stale));
  EXPECT_NE(read_bytes(cache_), first_image);
  EXPECT_EQ(cached_image(cache_), image_bytes(stale));
  LanguageModuleData fresh("english");
  EXPECT_FALSE(check(fresh));
}

// A damaged cache newer than its rules (a flipped byte anywhere, a cut, a bare image without
// its trailer) never reaches ICU: it is rebuilt, with a warning naming the file.
TEST_F(TokenizerCache, DamagedCacheIsRebuilt) {
  LanguageModuleData compiled("english");
  ASSERT_TRUE(check(compiled));
  const std::string good = read_bytes(cache_);
  std::vector<std::string> damaged;
  for (std::size_t offset = 0; offset < good.size(); offset += good.size() / 23 + 1) {
    std::string flipped = good;
    flipped[offset] = static_cast<char>(flipped[offset] ^ 0x10);
    damaged.push_back(flipped);
  }
  damaged.push_back(good.substr(0, good.size() - 1));
  damaged.push_back(good.substr(0, good.size() - kTrailerSize));
  damaged.push_back(good + "x");
  // The trailer of an empty image, which matches it: still no image.
  damaged.push_back(std::string("nvkrbbi1") + std::string(8, '\0') +
                    "\x25\x23\x22\x84\xe4\x9c\xf2\xcb");
  for (const std::string& bytes : damaged) {
    std::ofstream(cache_, std::ios::binary | std::ios::trunc) << bytes;
    capture_log();
    LanguageModuleData data("english");
    EXPECT_TRUE(check(data));
    EXPECT_EQ(read_bytes(cache_), good);
    EXPECT_EQ(logged(jov::wlog::kWarning, "Damaged"),
              std::vector<std::string>(
                  {"[Tokenizer] Damaged cache file, rebuilt from the rules : " + cache_}));
  }
}

TEST_F(TokenizerCache, Failures) {
  LanguageModuleData data("english");
  write_rules("$Letter = [\\p{L}];\n!!forward;\n$Letter+ {200;\n");
  try {
    check(data);
    ADD_FAILURE() << "no exception";
  } catch (const jov::Exception& e) {
    const std::string text = e.what();
    const std::string head = "Loading regex parser :\n - file:" + rules_.string() + "\n - line:3:";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_GT(text.size(), head.size()) << text;
  }
  EXPECT_FALSE(fs::exists(cache_));

  write_rules("");
  capture_log();
  check_tokenizer_cache_file(rules_, "english", data);
  EXPECT_EQ(data.tokenizer_rules, nullptr);
  EXPECT_FALSE(fs::exists(cache_));
  // Kept, but said, naming the file.
  EXPECT_EQ(logged(jov::wlog::kWarning, "is empty"),
            std::vector<std::string>({"[Tokenizer] The tokenizer file " + rules_.string() +
                                      " of [english] is empty: its rules are not used"}));

  fs::remove(rules_);
  try {
    check_tokenizer_cache_file(rules_, "english", data);
    ADD_FAILURE() << "no exception";
  } catch (const jov::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Missing tokenizer file: [english] " + rules_.string());
  }

  fs::create_directory(cache_);  // exists, but cannot be read as a file
  EXPECT_THROW(
      {
        try {
          check_tokenizer_cache_file(rules_, "english", data);
        } catch (const std::runtime_error& e) {
          EXPECT_EQ(std::string(e.what()), "can not read tokenizer cache file." + cache_);
          throw;
        }
      },
      std::runtime_error);
}

// Runs the check in a child process without the right to write to the folder (as "nobody"
// when the tests run as root, since root may write anywhere).
TEST_F(TokenizerCache, UnwritableFolderKeepsTheCompiledImage) {
  if (::geteuid() == 0) {
    // "nobody" must reach the folder: a tree checked out under a private folder (mode 0700)
    // keeps it out of every folder below.
    for (fs::path p = fs::absolute(folder_).parent_path(); !p.empty() && p != p.root_path();
         p = p.parent_path()) {
      if ((fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none) {
        GTEST_SKIP() << "\"nobody\" cannot reach " << p;
      }
    }
  }
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec |
                               fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  const auto run = [&] {
    if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(3);
    capture_log();
    LanguageModuleData data("english");
    check_tokenizer_cache_file(rules_, "english", data);
    if (data.tokenizer_rules == nullptr) std::_Exit(4);
    for (const std::string& line : logged(jov::wlog::kWarning, "")) std::cerr << line << "\n";
    std::_Exit(fs::exists(cache_) ? 5 : 0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
              "\\[Tokenizer\\] Can not write cache file : .*english.rules_cache");
  EXPECT_FALSE(fs::exists(cache_));
}

// The statuses the test language's rules give; the tokenizer turns them into readings.
TEST_F(TokenizerCache, RuleStatuses) {
  LanguageModuleData data("english");
  check(data);
  UErrorCode status = U_ZERO_ERROR;
  icu::RuleBasedBreakIterator iterator(data.tokenizer_rules,
                                       static_cast<uint32_t>(data.tokenizer_rules_size), status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  const std::string text =
      "Mr. Smith's dog ran 12 km, 5kg, e.g. to \"a@b.com\" (twice)!\nOK; 3,5";
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  iterator.setText(unicode);
  std::vector<std::pair<std::string, int>> tokens;
  int32_t begin = iterator.first();
  for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE;
       begin = end, end = iterator.next()) {
    if (iterator.getRuleStatus() == 0) continue;
    std::string piece;
    unicode.tempSubStringBetween(begin, end).toUTF8String(piece);
    tokens.emplace_back(piece, iterator.getRuleStatus());
  }
  const std::vector<std::pair<std::string, int>> expected = {
      {"Mr", 200},  {".", 501},     {"Smith's", 200}, {"dog", 200},    {"ran", 200},
      {"12", 100},  {"km", 200},    {",", 502},       {"5kg", 700},    {",", 502},
      {"e.g.", 510},   {"to", 200},
      {"\"", 503},  {"a@b.com", 520}, {"\"", 503},    {"(", 504},      {"twice", 200},
      {")", 505},   {"!", 501},     {"\n", 101},      {"OK", 200},     {";", 500},
      {"3,5", 100},
  };
  EXPECT_EQ(tokens, expected);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
