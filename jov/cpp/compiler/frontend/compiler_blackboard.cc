// Construction of the compiler blackboard from build options and the build's client factory.
#include "compiler/frontend/compiler_blackboard.h"

#include <stdexcept>

#include "compiler/frontend/build_options.h"
#include "util/options.h"

namespace jov {
namespace compiler {

namespace {

// The analyzer of a build only looks words up: no tagging, no guessing, the case kept.
ClientOptions analyzer_options(const std::string& language) {
  return {{"language", language},
          {"disambiguate", "false"},
          {"hmm", "false"},
          {"guesser", "false"},
          {"initial_lower_casing", "false"}};
}

}  // namespace

Blackboard::Blackboard() : error_info(std::make_shared<results::ApiErrorInfo>()) {}

Blackboard::Blackboard(std::shared_ptr<IOptions> opts,
                       const std::shared_ptr<const ClientFactory>& factory)
    : options(std::move(opts)), error_info(std::make_shared<results::ApiErrorInfo>()) {
  namespace option = qel::compiler::option;
  // `opts` has been moved from, so all reads go through the member. Without options the flags keep
  // the defaults given in the class.
  if (!options) return;
  if (options->has(option::language)) {
    language = options->get(option::language);
    const std::string durpak = options->get(option::durpak);
    ClientOptions engine_options;
    // An empty value is left out, so the factory receives an empty map rather than a blank
    // setting.
    if (!durpak.empty()) engine_options[option::durpak] = durpak;
    if (!factory) {
      throw std::runtime_error("Cannot analyse text in language \"" + language +
                               "\" during the build: no client engine is available");
    }
    engine = factory->make_engine(engine_options);
    // The analyzer is made from the engine by reference, so a null engine must skip this call;
    // either null then ends in the same exception.
    if (engine) analyzer = factory->make_analyzer(*engine, analyzer_options(language));
    if (!engine || !analyzer) {
      throw std::runtime_error("The client factory made no engine or analyzer for language \"" +
                               language + "\"");
    }
    // Set only on the path that made an analyzer; a build without a language keeps the null check.
    stem_check = factory->stem_check();
  }
  strict = options->get_bool(option::strict, false);
  raw_lexicon_entries = options->get_bool(option::raw_lexicon_entries, false);
  const std::string type = options->get(option::result_type, option::result_type_default);
  // The comparison is exact and case-sensitive: "Console" or an unknown word leaves result_type at
  // kResultJson without a report.
  if (type == "console") result_type = kResultConsole;
}

Blackboard::~Blackboard() = default;

}  // namespace compiler
}  // namespace jov
