// Checking purge descriptions and what the resource manager keeps of them.
#include "runtime/engine/resource_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jov {
namespace norvik {
namespace {

int64_t fixed_clock() { return 1234; }

std::string message_of(const std::string& text) {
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
    const std::string message = message_of(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(message, "") << c.text;
    } else {
      EXPECT_EQ(message.substr(0, c.error.size()), c.error) << c.text << " gave " << message;
    }
  }
}

TEST(ResourceManagerTest, KeptSettings) {
  int64_t (*saved)() = ResourceManagment::clock;
  ResourceManagment::clock = &fixed_clock;
  struct Case {
    std::string text;
    int32_t interval;
    bool languages;
    bool domains;
  };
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

}  // namespace
}  // namespace norvik
}  // namespace jov
