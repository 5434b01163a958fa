// Checking purge descriptions and what the resource manager keeps of them.
#include "runtime/engine/resource_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/engine/domain/facade.h"
#include "runtime/engine/domain/store.h"
#include "runtime/engine/engine.h"
#include "runtime/language/core/language_module.h"
#include "util/options.h"
#include "testing/test_folder.h"

namespace jov {
namespace norvik {
namespace {

// A constant time lets the test check exactly what the manager stores in last_check when it is
// built.
int64_t fixed_clock() { return 1234; }

// Returns the message of the exception the constructor throws, or an empty string when the text is
// accepted. The engine may be null because only the description is read here.
std::string manager_error(const std::string& text) {
  try {
    ResourceManagment manager(nullptr, text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ResourceManagerTest, RefusedDescriptions) {
  struct Case {
    std::string text;
    std::string error;  // a prefix of the message; empty: accepted
  };
  // The JSON library walks object keys in sorted order, which decides the error reported when
  // there are several: "domains" comes before "other", and "max" before "top". An array gives its
  // index as the key, "[0]", and a plain value such as 5 gives an empty one. null and [] have
  // nothing to walk and pass. A limit of 2.5 passes because it is a number, while the string "2"
  // does not.
  const std::vector<Case> cases = {
      {"{}", ""},
      {"null", ""},
      {"[]", ""},
      {R"({"languages":null})", ""},
      {R"({"languages":{"top":2.5}})", ""},
      {R"({"domains":{"top":5,"life_time":600},"interval":60})", ""},
      {"5", "Unkown section [] in purge info option:"},
      {"[1]", "Unkown section [0] in purge info option:"},
      {R"({"language":{}})", "Unkown section [language] in purge info option:"},
      {R"({"languages":{"top":"2"}})", "Purge [languages][top] should be a integer."},
      {R"({"domains":{"life_time":null}})", "Purge [domains][life_time] should be a integer."},
      {R"({"languages":{"max":1}})", "Unkown section in [languages][max]  in purge info option:"},
      {R"({"languages":5})", "Unkown section in [languages][]  in purge info option:"},
      {R"({"other":1,"domains":{"bad":1}})",
       "Unkown section in [domains][bad]  in purge info option:"},
      {R"({"languages":{"top":"x","max":1}})",
       "Unkown section in [languages][max]  in purge info option:"},
      {R"({"interval":"30"})", "[json.exception.type_error.302] type must be number, but is string"},
      {R"({"interval":null})", "[json.exception.type_error.302] type must be number, but is null"},
      {"", "[json.exception.parse_error.101]"},
      {"{} x", "[json.exception.parse_error.101]"},
  };
  for (const Case& c : cases) {
    const std::string message = manager_error(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(message, "") << c.text;
    } else {
      // Compared as a prefix because the library's parse errors continue with position details.
      EXPECT_EQ(message.substr(0, c.error.size()), c.error) << c.text << " gave " << message;
    }
  }
}

TEST(ResourceManagerTest, KeptSettings) {
  // The clock is a static shared by every manager, so it is saved here and put back at the end for
  // the tests that follow.
  int64_t (*saved)() = ResourceManagment::clock;
  ResourceManagment::clock = &fixed_clock;
  struct Case {
    std::string text;
    int32_t interval;
    bool languages;
    bool domains;
  };
  // Without an interval the value is -1. Fractions are cut toward zero, so 30.9 gives 30 and -2.5
  // gives -2; true counts as 1. 4294967297 is 2^32 + 1, of which the low 32 bits leave 1. A
  // section that is present but null is still kept as a non-null pointer.
  const std::vector<Case> cases = {
      {"{}", -1, false, false},
      {R"({"interval":30.9})", 30, false, false},
      {R"({"interval":-2.5})", -2, false, false},
      {R"({"interval":true})", 1, false, false},
      {R"({"interval":4294967297})", 1, false, false},
      {R"({"languages":null,"domains":{"top":1},"interval":60})", 60, true, true},
  };
  for (const Case& c : cases) {
    ResourceManagment manager(nullptr, c.text);
    EXPECT_EQ(manager.interval, c.interval) << c.text;
    EXPECT_EQ(manager.languages != nullptr, c.languages) << c.text;
    EXPECT_EQ(manager.domains != nullptr, c.domains) << c.text;
    EXPECT_EQ(manager.last_check, 1234);
  }
  ResourceManagment manager(nullptr, R"({"domains":{"top":5}})");
  ASSERT_NE(manager.domains, nullptr);
  EXPECT_EQ(*manager.domains, nlohmann::json::parse(R"({"top":5})"));
  ResourceManagment::clock = saved;
}

// Kept at namespace scope because the clock is a plain function pointer and cannot carry state of
// its own.
int64_t now_seconds = 1000;
int64_t test_clock() { return now_seconds; }

// An engine whose caches the tests fill by hand, under a clock they set.
class PurgeTest : public ::testing::Test {
 protected:
  // The clock is replaced before the engine or a manager is built, because a manager takes its
  // last_check from the clock at construction. The time is set back to 1000 as an earlier test may
  // have moved it.
  void SetUp() override {
    saved_ = ResourceManagment::clock;
    ResourceManagment::clock = &test_clock;
    now_seconds = 1000;
    root_ = test_support::fresh_test_folder("purge");
    std::filesystem::create_directories(root_ / "durpak");
    std::filesystem::create_directories(root_ / "data");
    auto set = std::make_shared<jov::Options>();
    set->add("root_path", root_.string());
    // "durpak" may list several folders separated by ':'.
    set->add("durpak", (root_ / "durpak").string() + ":" + (root_ / "data").string());
    engine_ = std::make_shared<Engine>(set);
  }
  void TearDown() override { ResourceManagment::clock = saved_; }

  // Entries named by their last-access times.
  void add_languages(const std::vector<long>& times) {
    for (long at : times) {
      auto data = std::make_shared<LanguageModuleData>("L" + std::to_string(at));
      data->last_access = at;
      engine_->language_cache[data->filename] = data;
    }
  }
  void add_domains(const std::vector<long>& times) {
    for (long at : times) {
      auto facade = std::make_shared<DomainFacade>("D" + std::to_string(at));
      facade->touch(at);
      engine_->domain_store->domains[facade->name()] = facade;
    }
  }
  // Names come in the cache's own key order, not in the order of insertion, and the expected lists
  // are written that way.
  std::vector<std::string> languages() const {
    std::vector<std::string> names;
    for (const auto& item : engine_->language_cache) names.push_back(item.first);
    return names;
  }
  std::vector<std::string> domains() const {
    std::vector<std::string> names;
    for (const auto& item : engine_->domain_store->domains) names.push_back(item.first);
    return names;
  }

  int64_t (*saved_)() = nullptr;
  std::filesystem::path root_;
  std::shared_ptr<Engine> engine_;
};

using Names = std::vector<std::string>;

TEST_F(PurgeTest, OneOffPurges) {
  struct Case {
    std::string description;
    std::vector<long> times;
    Names languages_left;
    Names domains_left;
  };
  // The clock stands at 1000. "top" keeps the most recently used entries: of 10, 40, 30 and 20 a
  // top of 2 leaves 30 and 40. "life_time" 60 drops an entry whose age has reached 60, so 940 goes
  // and 941 stays. With top 3 and life_time 30 the size pass leaves 950, 990 and 995, then the age
  // pass drops 950, which is 50 old. A cache without its own section is left alone.
  const std::vector<Case> cases = {
      {"{}", {10, 40}, {"L10", "L40"}, {"D10", "D40"}},
      {R"({"languages":{"top":2}})", {10, 40, 30, 20}, {"L30", "L40"}, {"D10", "D20", "D30", "D40"}},
      {R"({"domains":{"top":2}})", {10, 40, 30, 20}, {"L10", "L20", "L30", "L40"}, {"D30", "D40"}},
      {R"({"languages":{"top":5},"domains":{"top":3}})", {10, 40, 30}, {"L10", "L30", "L40"},
       {"D10", "D30", "D40"}},
      {R"({"languages":{"top":0},"domains":{"top":0}})", {10, 40}, {}, {}},
      {R"({"domains":{"life_time":60}})", {900, 939, 940, 941}, {"L900", "L939", "L940", "L941"},
       {"D941"}},
      {R"({"languages":{"life_time":60}})", {-1, 999}, {"L999"}, {"D-1", "D999"}},
      // The size pass first, then the age pass over what it left.
      {R"({"domains":{"top":2,"life_time":60}})", {900, 950, 990, 995}, {"L900", "L950", "L990", "L995"},
       {"D990", "D995"}},
      {R"({"domains":{"top":3,"life_time":30}})", {900, 950, 990, 995}, {"L900", "L950", "L990", "L995"},
       {"D990", "D995"}},
      {R"({"domains":null})", {10}, {"L10"}, {"D10"}},
      // Limits are read as unsigned: -1 is no limit at all.
      {R"({"domains":{"top":-1,"life_time":-1}})", {-1, 10}, {"L-1", "L10"}, {"D-1", "D10"}},
  };
  for (const Case& c : cases) {
    // One engine serves all the cases, so both caches are emptied before they are filled again.
    engine_->language_cache.clear();
    engine_->domain_store->domains.clear();
    add_languages(c.times);
    add_domains(c.times);
    // Despite its name, this engine call applies the "languages" section as well as "domains".
    ASSERT_TRUE(engine_->purge_domains(c.description)) << c.description;
    EXPECT_EQ(languages(), c.languages_left) << c.description;
    EXPECT_EQ(domains(), c.domains_left) << c.description;
  }
}

TEST_F(PurgeTest, PeriodicPurgesShareOneWindow) {
  // Built at 1000, so the window starts there. A top of 0 empties a cache, which makes it plain
  // whether a purge ran.
  ResourceManagment manager(engine_.get(), R"({"interval":30,"languages":{"top":0},"domains":{"top":0}})");
  add_languages({10, 20});
  add_domains({10, 20});
  now_seconds = 1010;
  // 10 seconds have passed, less than the interval of 30, so nothing is removed.
  manager.purge_languages(true);
  EXPECT_EQ(languages().size(), 2u);
  now_seconds = 1031;
  // 31 seconds have passed, so the purge runs and moves last_check to 1031.
  manager.purge_languages(true);
  EXPECT_TRUE(languages().empty());
  EXPECT_EQ(manager.last_check, 1031);
  now_seconds = 1036;
  // Only 5 seconds after the languages purge. Both caches share one last_check, so the domains
  // have to wait although they were never purged.
  manager.purge_domains(true);
  EXPECT_EQ(domains().size(), 2u);
  // A one-off purge ignores the window and leaves it where it was.
  manager.purge_domains(false);
  EXPECT_TRUE(domains().empty());
  EXPECT_EQ(manager.last_check, 1031);
}

TEST_F(PurgeTest, IntervalChecks) {
  // Without an interval the periodic check is false however late it is, while a one-off request
  // passes regardless.
  ResourceManagment never(engine_.get(), "{}");
  EXPECT_FALSE(never.has_interval());
  EXPECT_FALSE(never.perform_interval_checks(true, 5000));
  EXPECT_TRUE(never.perform_interval_checks(false, 5000));
  add_domains({10});
  never.purge_domains(true);
  EXPECT_EQ(domains(), Names{"D10"});

  // An interval of 0 is a real interval: at 1000 the elapsed 0 seconds already reach it, and again
  // on a repeat. At 999 the elapsed time is -1, so the check fails and last_check does not move
  // back.
  ResourceManagment every(engine_.get(), R"({"interval":0})");
  EXPECT_TRUE(every.has_interval());
  EXPECT_TRUE(every.requires_purging(1000));
  EXPECT_TRUE(every.requires_purging(1000));
  EXPECT_FALSE(every.requires_purging(999));
  EXPECT_EQ(every.last_check, 1000);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
