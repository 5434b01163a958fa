// Which handler a command-line word finds: exact names, guessed short names, negations,
// positional handlers, custom handlers, and how a first-match chain combines searches.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "klim/klim.h"

namespace klim {
namespace {

using namespace core::handler::search;

// A handler list and a context over one word, as a pass sees them.
class SearchTest : public ::testing::Test {
 protected:
  template <class H>
  void add(const H& handler) {
    // A failed ASSERT returns from this helper only; the test that called it goes on with the
    // handler missing.
    ASSERT_TRUE(set_.add(handler)) << handler.name();
  }

  // The display name of what the search finds for the word ("" for nothing).
  template <class Search>
  std::string find(const std::string& word, bool dash_arguments = true) {
    // The members are rebuilt in this order because each is made from the one before: the words,
    // the arguments over them, and the context that points to the arguments. Keeping them in the
    // fixture lets them outlive the search.
    words_ = {word};
    args_ = std::make_unique<core::Args>(words_);
    Configuration configuration;
    configuration.dash_arguments = dash_arguments;
    context_ = std::make_unique<core::Context>(nullptr, configuration, args_.get(), &set_, phase_);
    // Sets how often a handler has already been used, before the search runs. counted_ stays in
    // force for later calls until a test assigns it again.
    for (const auto& [name, count] : counted_) context_->records[name].nr_parses = count;
    Search search(*context_);
    const core::handler::IHandler* found = run(set_, search);
    return found == nullptr ? "" : found->name();
  }

  std::string text_;
  std::vector<std::string> list_;
  bool on_ = false;
  core::Handlers set_;
  core::Phase phase_ = core::OptionsFirstPass;
  std::vector<std::pair<std::string, std::uint32_t>> counted_;
  std::vector<std::string> words_;
  std::unique_ptr<core::Args> args_;
  std::unique_ptr<core::Context> context_;
};

// For "-v" the search first meets --verbose, a guess by first letter, and goes on to --very, whose
// exact "-v" replaces it. For "-t" there are only guesses, --tool and then --type, so the later
// one stays.
TEST_F(SearchTest, ExactNamesWinOverGuessedOnes) {
  add(handler::Option("verbose", text_));
  add(handler::Option("tool", text_));
  add(handler::Option("type", list_));
  add(handler::Flag("--very", "-v"));
  add(handler::Toggle("stem", on_));
  EXPECT_EQ(find<Option>("--verbose"), "--verbose");
  EXPECT_EQ(find<Option>("-v"), "--very (-v)") << "a later exact short name replaces the guess";
  EXPECT_EQ(find<Option>("-t"), "--type") << "among guesses the last one visited is kept";
  EXPECT_EQ(find<Option>("-s"), "--stem");
  EXPECT_EQ(find<Option>("--no-stem"), "--stem");
  EXPECT_EQ(find<Option>("--no_stem"), "--stem");
  EXPECT_EQ(find<Option>("--no-verbose"), "") << "only toggles have a negation";
  EXPECT_EQ(find<Option>("-x"), "");
  EXPECT_EQ(find<Option>("verbose"), "");
}

// The first letter of "tool" is t, but an explicit short name turns guessing off for that handler.
TEST_F(SearchTest, GuessesOnlyForHandlersWithoutShortName) {
  add(handler::Option("tool", "x", text_));
  EXPECT_EQ(find<Option>("-t"), "");
  EXPECT_EQ(find<Option>("-x"), "--tool (-x)");
}

// The handler's name gets its dashes when it is created, whatever the setting. The setting decides
// only whether the typed word is changed too, so "--input_file" fails to match without it.
TEST_F(SearchTest, UnderscoresReadAsDashesOnlyWhenAsked) {
  add(handler::Option("input_file", text_));
  EXPECT_EQ(find<Option>("--input_file"), "--input-file");
  EXPECT_EQ(find<Option>("--input-file"), "--input-file");
  EXPECT_EQ(find<Option>("--input_file", false), "");
  EXPECT_EQ(find<Option>("--input-file", false), "--input-file");
}

TEST_F(SearchTest, PositionalTakesWordsThatAreNoOptions) {
  add(handler::Option("tool", text_));
  add(handler::Positional("first", list_));
  add(handler::Positional("second", list_));
  EXPECT_EQ(find<Positional>("a.nvk"), "first");
  EXPECT_EQ(find<Positional>("-3"), "first");
  EXPECT_EQ(find<Positional>("-0.25"), "first");
  EXPECT_EQ(find<Positional>(""), "first");
  EXPECT_EQ(find<Positional>("-x"), "");
  EXPECT_EQ(find<Positional>("--files"), "");
  EXPECT_EQ(find<Positional>("--"), "");
  // With one parse on record "first" is passed over, and the same word falls to the next
  // positional handler in the list. Once both have a count, as in the last case, nothing is found.
  counted_ = {{"first", 1}};
  EXPECT_EQ(find<Positional>("a.nvk"), "second") << "a positional handler takes one turn";
  counted_ = {{"first", 1}, {"second", 2}};
  EXPECT_EQ(find<Positional>("a.nvk"), "");
}

// "@" is matched as a prefix: it may stand alone, but "args@" does not begin with it.
TEST_F(SearchTest, CustomHandlersClaimTheirWords) {
  add(handler::Option("tool", text_));
  add(handler::ResponseFile("@"));
  EXPECT_EQ(find<Custom>("@args.txt"), "@");
  EXPECT_EQ(find<Custom>("@"), "@");
  EXPECT_EQ(find<Custom>("args@"), "");
  EXPECT_EQ(find<Custom>("--tool"), "");
}

// The result is the element inside the group, not the group itself, so the names are "--fast" and
// "files" and not "modes".
TEST_F(SearchTest, SearchesSeeIntoGroups) {
  handler::group::Interface group("modes", "Group");
  group.add(handler::Flag("--fast")).add(handler::Positional("files", list_));
  add(group);
  EXPECT_EQ(find<Option>("--fast"), "--fast");
  EXPECT_EQ(find<Positional>("a"), "files");
}

// A first-match chain reports the found handler of the last search it consulted.
TEST_F(SearchTest, FirstMatchReportsTheLastSearchConsulted) {
  add(handler::Option("tool", text_));
  add(handler::ResponseFile("@"));
  // Both calls use the same word and the same handlers; only the order of the two searches
  // differs. "-t" is merely a guess for --tool, and a guess does not stop the chain, so the custom
  // search still runs after it.
  const auto chain = [this](bool custom_first) {
    words_ = {"-t"};
    args_ = std::make_unique<core::Args>(words_);
    context_ = std::make_unique<core::Context>(nullptr, Configuration(), args_.get(), &set_,
                                               phase_);
    FirstMatch first(*context_);
    if (custom_first) {
      first.add(std::make_unique<Custom>(*context_)).add(std::make_unique<Option>(*context_));
    } else {
      first.add(std::make_unique<Option>(*context_)).add(std::make_unique<Custom>(*context_));
    }
    const core::handler::IHandler* found = run(set_, first);
    return found == nullptr ? std::string() : found->name();
  };
  EXPECT_EQ(chain(true), "--tool");
  EXPECT_EQ(chain(false), "") << "the custom search, consulted last, found nothing";
}

TEST_F(SearchTest, FirstMatchStopsAtTheFirstSearchThatStops) {
  // A custom handler claiming every word that starts with "-" hides the options after it.
  add(handler::ResponseFile("-"));
  // The short name matches "-t" exactly, so this option would be found if the chain ever reached
  // the second search.
  add(handler::Option("tool", "t", text_));
  words_ = {"-t"};
  args_ = std::make_unique<core::Args>(words_);
  context_ = std::make_unique<core::Context>(nullptr, Configuration(), args_.get(), &set_, phase_);
  FirstMatch first(*context_);
  first.add(std::make_unique<Custom>(*context_)).add(std::make_unique<Option>(*context_));
  const core::handler::IHandler* found = run(set_, first);
  // Has to be an ASSERT, since the next line uses the pointer.
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name(), "-");
}

}  // namespace
}  // namespace klim
