// The compiler blackboard made from build options: flags, result type, and the client engine
// and analyzer a build that names a language gets from the registered factory.
#include "compiler/frontend/compiler_blackboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/options.h"

// The client layer's classes are not linked into this binary; these stand in for them.
namespace qel {
namespace engine {
// Checks what a Blackboard holds after being built from an option map: flags, result type and,
// when a language is named, an engine and an analyzer. The two qel classes only record their
// constructor arguments, so a test can read back which options went to which object. FakeFactory
// hands them out, or throws when told to. The blackboards are constructed directly, without
// BoundBuild, since these tests look at the state left by the constructor and not at parsing.
class Engine {
 public:
  explicit Engine(jov::compiler::ClientOptions options) : options(std::move(options)) {}
  jov::compiler::ClientOptions options;
};
}  // namespace engine
namespace analyzer {
class Analyzer {
 public:
  // Keeps the address of the engine, not a copy, so a test can check that the analyzer was given
  // the very engine the blackboard holds. The pointer owns nothing and is usable only while that
  // engine lives.
  Analyzer(const engine::Engine& engine, jov::compiler::ClientOptions options)
      : engine(&engine), options(std::move(options)) {}
  const engine::Engine* engine;
  jov::compiler::ClientOptions options;
};
}  // namespace analyzer
}  // namespace qel

namespace jov {
namespace compiler {
namespace {

// Does nothing when called; its address is what matters, because a test compares it with the
// blackboard's stem_check to see that the factory's function was taken over.
void check_nothing(Blackboard&, ast::node::Root&) {}

// With `fail` set only make_engine throws; make_analyzer and stem_check behave the same either
// way, so a failure seen by a test comes from the engine step.
class FakeFactory : public ClientFactory {
 public:
  explicit FakeFactory(bool fail = false) : fail_(fail) {}
  std::shared_ptr<qel::engine::Engine> make_engine(const ClientOptions& options) const override {
    if (fail_) throw std::logic_error("no such data path");
    return std::make_shared<qel::engine::Engine>(options);
  }
  std::shared_ptr<qel::analyzer::Analyzer> make_analyzer(
      const qel::engine::Engine& engine, const ClientOptions& options) const override {
    return std::make_shared<qel::analyzer::Analyzer>(engine, options);
  }
  StemCheck stem_check() const override { return &check_nothing; }

 private:
  bool fail_;
};

std::shared_ptr<IOptions> options_of(const ClientOptions& map) {
  auto options = std::make_shared<Options>();
  for (const auto& [key, value] : map) options->add(key, value);
  return options;
}

class CompilerBlackboard : public ::testing::Test {};

TEST_F(CompilerBlackboard, DefaultStateIsTheFrontEndsTestState) {
  const Blackboard blackboard;
  EXPECT_EQ(blackboard.options, nullptr);
  // The diagnostics storage exists even without options, whereas the engine, analyzer and database
  // pointers start out null.
  EXPECT_NE(blackboard.error_info, nullptr);
  EXPECT_EQ(blackboard.error_code_mask, 0u);
  EXPECT_TRUE(blackboard.disable_plugin_calls);
  EXPECT_FALSE(blackboard.strict);
  EXPECT_EQ(blackboard.result_type, kResultJson);
  EXPECT_EQ(blackboard.engine, nullptr);
  EXPECT_EQ(blackboard.analyzer, nullptr);
  EXPECT_EQ(blackboard.database, nullptr);
  EXPECT_TRUE(blackboard.inputs.queue().empty());

  // Options do not touch the mask or the plugin flag: the driver sets those.
  const Blackboard built(options_of({{"ignore_codes", "0"}, {"disable_plugin_calls", "false"}}));
  EXPECT_EQ(built.error_code_mask, 0u);
  EXPECT_TRUE(built.disable_plugin_calls);
}

TEST_F(CompilerBlackboard, OptionsTable) {
  struct Case {
    ClientOptions options;
    bool strict;
    bool raw;
    int result_type;
  };
  // Result types match exactly, including case: "Console" and the unknown "text" both end up as
  // JSON. In these rows "yes", "on", "1" and "True" switch a flag on, while "TRUE" and the empty
  // string leave it off.
  const Case cases[] = {
      {{}, false, false, kResultJson},
      {{{"result_type", "json"}}, false, false, kResultJson},
      {{{"result_type", "console"}}, false, false, kResultConsole},
      {{{"result_type", "JSON"}}, false, false, kResultJson},
      {{{"result_type", "Console"}}, false, false, kResultJson},
      {{{"result_type", "text"}}, false, false, kResultJson},
      {{{"strict", "yes"}, {"raw_lexicon_entries", "on"}}, true, true, kResultJson},
      {{{"strict", "True"}, {"raw_lexicon_entries", "TRUE"}}, true, false, kResultJson},
      {{{"strict", ""}, {"raw_lexicon_entries", "1"}}, false, true, kResultJson},
  };
  for (const Case& c : cases) {
    const Blackboard blackboard(options_of(c.options));
    EXPECT_EQ(blackboard.strict, c.strict);
    EXPECT_EQ(blackboard.raw_lexicon_entries, c.raw);
    EXPECT_EQ(blackboard.result_type, c.result_type);
    EXPECT_EQ(blackboard.engine, nullptr);
    EXPECT_TRUE(blackboard.language.empty());
  }
}

TEST_F(CompilerBlackboard, LanguageMakesEngineAndAnalyzer) {
  const auto factory = std::make_shared<FakeFactory>();
  const Blackboard blackboard(options_of({{"language", "en"}, {"durpak", "/data/a:/data/b"}}),
                              factory);
  EXPECT_EQ(blackboard.language, "en");
  ASSERT_NE(blackboard.engine, nullptr);
  ASSERT_NE(blackboard.analyzer, nullptr);
  // The options are split: the engine sees only `durpak`, and the analyzer gets the language plus
  // four switches set to "false", though the build named none of them. Comparing whole maps also
  // catches an option that leaks to the wrong side.
  EXPECT_EQ(blackboard.engine->options, (ClientOptions{{"durpak", "/data/a:/data/b"}}));
  EXPECT_EQ(blackboard.analyzer->engine, blackboard.engine.get());
  EXPECT_EQ(blackboard.analyzer->options, (ClientOptions{{"language", "en"},
                                                         {"disambiguate", "false"},
                                                         {"hmm", "false"},
                                                         {"guesser", "false"},
                                                         {"initial_lower_casing", "false"}}));
  EXPECT_EQ(blackboard.stem_check, &check_nothing);

  // An empty `durpak` is left out of the engine's options rather than passed on as an empty value,
  // and the engine is still made.
  const Blackboard no_durpak(options_of({{"language", "de"}, {"durpak", ""}}), factory);
  EXPECT_TRUE(no_durpak.engine->options.empty());
  EXPECT_EQ(no_durpak.analyzer->options.at("language"), "de");
}

TEST_F(CompilerBlackboard, EngineFailuresLeaveTheConstructor) {
  // A language without a factory gives a std::runtime_error, while the factory's own
  // std::logic_error passes through the constructor. Neither type derives from the other, so one
  // kind of failure cannot satisfy both checks.
  EXPECT_THROW(Blackboard(options_of({{"language", "en"}})), std::runtime_error);
  const auto failing = std::make_shared<FakeFactory>(true);
  EXPECT_THROW(Blackboard(options_of({{"language", "en"}}), failing), std::logic_error);
  // Without "language" nothing is asked of the factory.
  EXPECT_NO_THROW(Blackboard(options_of({{"strict", "true"}}), failing));
}

}  // namespace
}  // namespace compiler
}  // namespace jov
