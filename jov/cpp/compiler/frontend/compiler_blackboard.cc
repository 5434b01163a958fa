// Construction of the compiler blackboard from build options, and the client factory registry.
#include "compiler/frontend/compiler_blackboard.h"

#include <mutex>
#include <stdexcept>

#include "compiler/frontend/build_options.h"
#include "util/options.h"

namespace jov {
namespace compiler {

namespace {

std::mutex& factory_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const ClientFactory>& registered_factory() {
  static std::shared_ptr<const ClientFactory> factory;
  return factory;
}

// The analyzer of a build only looks words up: no tagging, no guessing, the case kept.
ClientOptions analyzer_options(const std::string& language) {
  return {{"language", language},
          {"disambiguate", "false"},
          {"hmm", "false"},
          {"guesser", "false"},
          {"initial_lower_casing", "false"}};
}

}  // namespace

void set_client_factory(std::shared_ptr<const ClientFactory> factory) {
  std::lock_guard<std::mutex> lock(factory_mutex());
  registered_factory() = std::move(factory);
}

std::shared_ptr<const ClientFactory> get_client_factory() {
  std::lock_guard<std::mutex> lock(factory_mutex());
  return registered_factory();
}

Blackboard::Blackboard() : error_info(std::make_shared<results::ApiErrorInfo>()) {}

Blackboard::Blackboard(std::shared_ptr<IOptions> opts)
    : options(std::move(opts)), error_info(std::make_shared<results::ApiErrorInfo>()) {
  namespace option = qel::compiler::option;
  if (!options) return;
  if (options->has(option::language)) {
    language = options->get(option::language);
    const std::string durpak = options->get(option::durpak);
    ClientOptions engine_options;
    if (!durpak.empty()) engine_options[option::durpak] = durpak;
    const std::shared_ptr<const ClientFactory> factory = get_client_factory();
    if (!factory) {
      throw std::runtime_error("Cannot analyse text in language \"" + language +
                               "\" during the build: no client engine is available");
    }
    engine = factory->make_engine(engine_options);
    if (engine) analyzer = factory->make_analyzer(*engine, analyzer_options(language));
    if (!engine || !analyzer) {
      throw std::runtime_error("The client factory made no engine or analyzer for language \"" +
                               language + "\"");
    }
    stem_check = factory->stem_check();
  }
  strict = options->get_bool(option::strict, false);
  raw_lexicon_entries = options->get_bool(option::raw_lexicon_entries, false);
  const std::string type = options->get(option::result_type, option::result_type_default);
  if (type == "console") result_type = kResultConsole;
}

Blackboard::~Blackboard() = default;

}  // namespace compiler
}  // namespace jov
