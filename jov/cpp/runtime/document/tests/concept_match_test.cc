// Concept::match: literal and whole-text regex comparison over own, then shared values, and
// the warning for patterns that cannot be used.
#include <gtest/gtest.h>

#include <string>

#include "runtime/document/annotation.h"
#include "runtime/document/tests/log_capture.h"

namespace jov {
namespace norvik {
namespace {

class ConceptMatch : public ::testing::Test {
 protected:
  ConceptMatch() : concept_(0, 4, "City", Attributes()) {
    concept_.add("gender", "female", own_only);
    concept_.add("type", "city", own_only);
    concept_.add("many", "one", own_only);
    concept_.add("many", "two", own_only);
    concept_.add("nul", std::string("fe\0x", 4), own_only);
    concept_.attributes.shared = std::make_shared<Attributes>();
    concept_.add("type", "capital", prefer_shared);
    testing::LogCapture::instance().take();
  }

  bool match(const char* key, const std::string& wanted) const {
    return concept_.match(AttributePair(key, wanted));
  }

  Concept concept_;
};

TEST_F(ConceptMatch, LiteralAndRegex) {
  struct Case {
    const char* key;
    const char* wanted;
    bool expected;
  };
  const Case cases[] = {
      {"gender", "\"female", true},
      {"gender", "\"male", false},
      {"gender", "\"femal", false},
      {"gender", "/fem.*", true},
      {"gender", "/fem", false},     // the whole value must match
      {"gender", "/Female", false},  // case-sensitive
      {"gender", "xfe.ale", true},   // any marker but a quote means a regex
      {"number", "/.*", false},      // a missing key never matches
      {"type", "\"capital", true},   // the shared set is searched after the own one
      {"type", "/cap.*", true},
      {"many", "\"two", true},
      {"many", "/t.*", true},
      {"nul", "\"fe", true},  // values end at their first zero byte
      {"nul", "/fe", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match(c.key, c.wanted), c.expected) << c.key << " " << c.wanted;
  }
  EXPECT_TRUE(testing::LogCapture::instance().take().empty());
}

TEST_F(ConceptMatch, DeletedConceptsStillMatchTheirValues) {
  concept_.flags.set(concept_flag::deleted);
  EXPECT_TRUE(match("gender", "\"female"));
}

TEST_F(ConceptMatch, UnusablePatternIsANonMatchAndAWarning) {
  struct Case {
    const char* wanted;
    const char* message_start;
  };
  const Case cases[] = {
      {"/fem[", "/fem[/ is not a valid regular expression: \""},
      {"", "/ is not a valid regular expression: \""},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(match("gender", c.wanted)) << c.wanted;
    const auto messages = testing::LogCapture::instance().take();
    ASSERT_EQ(messages.size(), 1u) << c.wanted;
    EXPECT_EQ(messages[0].first, wlog::kWarning);
    EXPECT_EQ(messages[0].second.rfind(c.message_start, 0), 0u) << messages[0].second;
  }
}

TEST_F(ConceptMatch, MatcherGivingUpIsANonMatch) {
  // Exponential backtracking: the regex engine gives up instead of finishing.
  concept_.add("long", std::string(40, 'x'), own_only);
  EXPECT_FALSE(match("long", "/(x+x+)+y"));
  EXPECT_FALSE(testing::LogCapture::instance().take().empty());
}

}  // namespace
}  // namespace norvik
}  // namespace jov
