// The blackboard: construction, language and domain switching, names and metadata.
#include "runtime/document/blackboard.h"

#include <sstream>

#include <nlohmann/json.hpp>

#include "format/domain_cache.h"
#include "runtime/document/concept_insertion.h"
#include "runtime/document/domain_interface.h"
#include "runtime/document/memento.h"
#include "runtime/document/plugin_calls.h"
#include "runtime/language/core/language_map.h"
#include "runtime/language/core/language_module.h"
#include "util/exception.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace {

// Holds the working state of one document: built from an analyzer and the call options, later
// given an engine, a language module and a current domain, and asked for ids, offsets, rule names
// and metadata. Language changes take two steps, build_language_state making everything that can
// fail and commit moving it into the members. set_analyzer and set_language both end in that pair;
// set_language also loads the new module through the engine, so an analyzer with an engine must be
// attached first. Two analyzer references exist: the replaceable one, and the guard's, which stays
// as given at construction.
std::shared_ptr<AnalyzerBase> require(std::shared_ptr<AnalyzerBase> analyzer) {
  if (!analyzer) throw std::bad_weak_ptr();
  return analyzer;
}

// The call options with "language" answered by a language not yet committed, so the module
// can be loaded before the document changes.
class LanguageOverride : public jov::IOptions {
 public:
  LanguageOverride(std::shared_ptr<jov::IOptions> options, std::string language)
      : options_(std::move(options)), language_(std::move(language)) {}

  using jov::IOptions::get;
  // Overriding one get hides the base overloads, hence the using line above. The language answer
  // ignores the default, and without call options other keys return it.
  std::string get(const char* key, std::string default_value) const override {
    if (is_language(key)) return language_;
    return options_ ? options_->get(key, std::move(default_value)) : default_value;
  }
  bool has(const char* key) const override {
    return is_language(key) || (options_ && options_->has(key));
  }
  std::string str() const override {
    nlohmann::json value = nlohmann::json::object();
    if (options_) {
      // Parsing with exceptions off yields a discarded value for bad text, which is not an object,
      // so the result then starts from an empty object. With language "fr", {"id":"7"} becomes
      // {"id":"7","language":"fr"}.
      nlohmann::json parsed = nlohmann::json::parse(options_->str(), nullptr, false);
      if (parsed.is_object()) value = std::move(parsed);
    }
    value[qel::analyzer::option::language] = language_;
    return value.dump();
  }

 private:
  static bool is_language(const char* key) {
    return std::string(key) == qel::analyzer::option::language;
  }

  std::shared_ptr<jov::IOptions> options_;
  std::string language_;
};

}  // namespace

// Everything a language module brings to the document, built before anything is replaced.
struct Blackboard::LanguageState {
  // Null here makes commit clear the tokenizer and regexes and leave the lookup chains alone.
  std::shared_ptr<LanguageModule> module;
  std::shared_ptr<core::MorphData> morph_data;
  NamedLookupChains named_lookups;
  std::shared_ptr<TokenizerFacade> tokenizer;
  std::shared_ptr<jov::Regex> abbreviations;
  std::shared_ptr<jov::Regex> apostrophes;
  std::shared_ptr<jov::Regex> measures;
};

// The null check runs in the first initialiser because the later ones and the body dereference the
// analyzer. The parameter is moved from there, so everything after it reads the member.
Blackboard::Blackboard(std::shared_ptr<AnalyzerBase> a,
                       const std::shared_ptr<jov::IOptions>& options)
    : analyzer(require(std::move(a))),
      analyzer_guard(std::make_shared<AnalyzerGuard>(analyzer)),
      call_options(options),
      option_view(std::make_shared<OptionAnywhere>(this)),
      debug_options(analyzer.get()),
      settings(this),
      document(std::make_shared<AnnotationCollection>()),
      lookup_cache(std::make_shared<LookupCache>()) {
  if (analyzer->engine) plugins = analyzer->engine->get_plugins_ptr();
  wlog::log(wlog::kRuntimeComponent, wlog::kTrace, [&](std::ostream& os) {
    os << "[Blackboard] Options" << (call_options ? call_options->str() : std::string());
  });
  if (analyzer->profiler_factory != nullptr &&
      option_view->get_bool(qel::analyzer::option::profiler, false)) {
    profiler = analyzer->profiler_factory();
  }
  // An explicit option wins; the language module's value is used only when the option view has
  // none.
  if (!option_view->has(qel::analyzer::option::detect_headers)) {
    const std::shared_ptr<LanguageModule>& module = analyzer->language_module;
    if (module && module->data) settings.detect_headers = module->data->detect_headers;
  }
  // Both calls receive this blackboard, so they wait for the body, when all members are
  // constructed.
  collector = create_collector(this);
  if (analyzer->short_term_store_factory) short_term_store = analyzer->short_term_store_factory(*this);
}

Blackboard::~Blackboard() {
  try {
    plugins::release_document(*this);
  } catch (...) {
    // A destructor must not throw; the plugin has already reported its error.
  }
}

std::string Blackboard::id() const {
  const std::string given = option_view->get(qel::analyzer::option::document_id);
  if (!given.empty()) return given;
  uint64_t h = 5381;
  if (input_text != nullptr) {
    // The input "a" gives 5381 * 33 + 97 = 177670. The cast keeps bytes above 127 positive where
    // char is signed; without it the ids of non-ASCII texts would differ between platforms.
    for (size_t i = 0; i < input_length && input_text[i] != '\0'; ++i) {
      h = h * 33 + static_cast<unsigned char>(input_text[i]);
    }
  }
  return std::to_string(h);
}

char* Blackboard::keep_input_text(const char* text, size_t length) {
  // With length 0 the text pointer is not read, so it may be null; input_text still ends up
  // non-null, pointing at an empty string.
  if (length == 0) {
    input_copy_.clear();
  } else {
    input_copy_.assign(text, length);
  }
  input_text = input_copy_.data();
  input_length = length;
  return input_copy_.data();
}

unsigned Blackboard::get_byte_offset(unsigned cp) const {
  if (!offset_table) {
    std::ostringstream message;
    message << "unkown unicode offset mapping";
    throw jov::Exception(message);
  }
  return from_unicode_2_utf8_offset(offset_table.get(), cp);
}

bool Blackboard::can_run_lexicon(const std::string& name) const {
  // Asking is also marking: insert reports true only for a new name, so call this just when the
  // lexicon will really be run. The set is mutable to allow that from a const method.
  return lexicons_run.insert(name).second;
}

// Read through the guard, so the answer survives release_analyzer and does not follow
// set_analyzer.
bool Blackboard::allow_plugins() const { return analyzer_guard->analyzer->allow_plugins; }

const FunctionRunner* Blackboard::function_runner() const {
  return &analyzer_guard->analyzer->function_runner;
}

void Blackboard::set_analyzer(std::shared_ptr<AnalyzerBase> a) {
  // Assigned before the module is installed, because build_language_state reads the guesser option
  // from this analyzer.
  analyzer = std::move(a);
  engine_ptr = analyzer ? analyzer->engine : nullptr;
  set_languge_module(analyzer ? analyzer->language_module : nullptr);
}

SetAnalyzerGuard::SetAnalyzerGuard(std::shared_ptr<AnalyzerBase> a, Blackboard* b)
    : analyzer(std::move(a)), blackboard(b) {
  blackboard->set_analyzer(analyzer);
}

Blackboard::LanguageState Blackboard::build_language_state(
    const std::shared_ptr<LanguageModule>& module) {
  LanguageState state;
  state.module = module;
  if (!module) return state;
  state.morph_data = std::make_shared<core::MorphData>();
  if (const std::shared_ptr<LanguageModuleData>& data = module->data) {
    // The chains are built with a raw pointer to the document's cache. The header declares
    // lookup_cache before morph_data and named_lookups, so the cache is destroyed after them; keep
    // that order.
    core::ILookupCache* cache = lookup_cache.get();
    state.morph_data->chain = create_lookup_chain_from_descriptors(data->lookup_descriptors, cache);
    state.named_lookups =
        create_named_lookup_from_descriptors(data->named_lookup_descriptors, cache);
    // The guesser is the analyzer's choice, not the call's.
    const AnalyzerBase* owner = analyzer ? analyzer.get() : analyzer_guard->analyzer.get();
    if (owner->options->get_bool(qel::analyzer::option::guesser, true)) {
      state.morph_data->guess_chain =
          create_lookup_chain_from_descriptors(data->not_found_descriptors, cache);
    }
    state.morph_data->postagger = data->postagger;
  }
  state.tokenizer = module->get_tokenizer();
  state.abbreviations = module->get_abbreviations();
  state.apostrophes = module->get_apostrophes();
  state.measures = module->get_measures();
  return state;
}

// Only moves and one string copy happen here, after all building has succeeded.
void Blackboard::commit(LanguageState& state) {
  language_module = std::move(state.module);
  tokenizer = std::move(state.tokenizer);
  abbreviations = std::move(state.abbreviations);
  apostrophes = std::move(state.apostrophes);
  measures = std::move(state.measures);
  if (!language_module) return;
  // Fills the language only while it is unset; set_language has already stored its own by this
  // point.
  if (language.empty()) language = language_module->language;
  morph_data = std::move(state.morph_data);
  named_lookups = std::move(state.named_lookups);
}

void Blackboard::set_languge_module(const std::shared_ptr<LanguageModule>& module) {
  LanguageState state = build_language_state(module);
  commit(state);
}

void Blackboard::set_language(const std::string& lang) {
  if (lang == language) return;
  if (!engine_ptr) {
    std::ostringstream message;
    message << "Cannot switch the document to the language " << lang << ": it has no engine";
    throw jov::Exception(message);
  }
  auto options = std::make_shared<LanguageOverride>(call_options, lang);
  LanguageState state = build_language_state(engine_ptr->get_language_module(options));
  // Computed before the first change to the document, so that a throw here leaves nothing half
  // switched.
  std::string genitive = jov::language::get_genitive_form(lang);
  if (call_options) call_options->add(qel::analyzer::option::language, lang);
  language = lang;
  language_genitive = std::move(genitive);
  commit(state);
}

void Blackboard::set_current_domain(const std::shared_ptr<DomainInterface>& domain) {
  current_domain = domain;
  if (!settings.rule_info || !domain) return;
  const auto files = compiler::read_rule_file_map(domain->get_sqlite_filename());
  // insert keeps the existing file for a rule source id already in the map, so the first domain to
  // name an id wins.
  rule_files.insert(files.begin(), files.end());
}

std::string Blackboard::full_rule_name(const std::string& rule_id) const {
  if (settings.rule_info_short) return rule_id;
  // With "ab" mapped to "x.dom", "ab:7" becomes "file:/x.dom:7". Without a colon the whole id is
  // looked up and nothing is appended.
  const size_t colon = rule_id.find(':');
  auto it = rule_files.find(rule_id.substr(0, colon));
  if (it == rule_files.end()) return rule_id;
  std::string name = "file:/" + it->second;
  if (colon != std::string::npos) name.append(rule_id, colon, std::string::npos);
  return name;
}

void Blackboard::set_metadata(const std::string& key, const nlohmann::json& value) {
  if (!metadata) metadata = std::make_shared<nlohmann::json>();
  nlohmann::json& data = *metadata;
  if (data.is_object()) {
    auto it = data.find(key);
    // Only an existing array is extended; a value of another kind under the key is replaced below
    // by a new one-element array.
    if (it != data.end() && it->is_array()) {
      it->push_back(value);
      return;
    }
  }
  // Null turns into an object on the first keyed access, but other non-object values would throw
  // there, so they are replaced first.
  if (!data.is_object() && !data.is_null()) data = nlohmann::json::object();
  data[key] = nlohmann::json::array({value});
}

}  // namespace norvik
}  // namespace jov
