// The per-language analyzer as documents see it: its options, engine, language module and
// analyzer-wide settings, the guards that keep it alive for a document, and its debug keys.
// The analysis steps themselves belong to the engine's Analyzer, which derives from it.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "api/interfaces.h"
#include "runtime/document/profiler_interface.h"
#include "runtime/document/rule_function_types.h"
#include "util/options.h"
#include "util/string_utils.h"

namespace jov {
namespace args {

// When options has the key: its value, when not empty, split at ',' into out. Otherwise a
// non-empty default split the same way. A present but empty option adds nothing.
template <class Collection, class OptionSet>
void parse_option_collection(Collection& out, const OptionSet& options, const std::string& key,
                             std::string default_value) {
  const std::string value = options->has(key.c_str()) ? options->get(key.c_str()) : default_value;
  if (!value.empty()) jov::string::split_set(out, value, ',');
}

}  // namespace args

namespace norvik {

class Blackboard;
class EngineInterface;
class LanguageModule;

namespace instances {
class IStore;
}  // namespace instances

// Always owned by a std::shared_ptr. Immutable after construction: several threads may analyse
// with one analyzer, each with its own blackboard.
class AnalyzerBase : public std::enable_shared_from_this<AnalyzerBase>,
                     public jov::api::AnalyzerInterface {
 public:
  // Reads "dbg", "allow_plugins" (default true), the three plugin function URIs and
  // "unknown_things" (default false) from options; logs the options at debug level.
  AnalyzerBase(std::shared_ptr<EngineInterface> engine, std::shared_ptr<LanguageModule> module,
               std::shared_ptr<jov::IOptions> options);
  ~AnalyzerBase() override = default;

  // The option set's value for the key ("" when absent, or the default).
  std::string option(const char* key) const { return options->get(key); }
  std::string option(const std::string& key) const { return options->get(key.c_str()); }
  std::string option(const char* key, const char* default_value) const {
    return options->get(key, std::string(default_value));
  }
  // The configuration file name of the language data. The module must have data.
  const std::string& filename() const;

  std::shared_ptr<jov::IOptions> options;
  std::shared_ptr<EngineInterface> engine;
  std::shared_ptr<LanguageModule> language_module;
  std::shared_ptr<instances::IStore> instance_store;  // empty when the options select none
  std::set<std::string> debug_keys;                    // option "dbg"
  std::string resolve_formated_attribute_function;
  std::string set_document_date_function;
  std::string resolve_date_function;
  bool allow_plugins = true;
  // How documents of this analyzer run rule functions; set by the owner before the analyzer is
  // shared (the engine's analyzer sets the rule layer's), empty ignores them.
  FunctionRunner function_runner;
  // Makes the profiler of a document whose option "profiler" is true; set by the owner before
  // the analyzer is shared (the engine's analyzer sets the engine's), null leaves such documents
  // without one.
  profiler::ProfilerFactory profiler_factory = nullptr;
  // Makes each new document's short-term instance store (null for none); set by the owner
  // as function_runner is, empty gives documents no store.
  std::shared_ptr<instances::IStore> (*short_term_store_factory)(Blackboard& document) = nullptr;
  bool unknown_things : 1;
};

// The second owner of a document's analyzer.
struct AnalyzerGuard {
  explicit AnalyzerGuard(std::shared_ptr<AnalyzerBase> a) : analyzer(std::move(a)) {}
  std::shared_ptr<AnalyzerBase> analyzer;
};

// Attaches the analyzer to the blackboard (set_analyzer) when constructed.
struct SetAnalyzerGuard {
  SetAnalyzerGuard(std::shared_ptr<AnalyzerBase> analyzer, Blackboard* blackboard);
  std::shared_ptr<AnalyzerBase> analyzer;
  Blackboard* blackboard;
};

// A document's view of its analyzer's debug keys; the analyzer (not owned) may be null.
class dbg_options_wrapper {
 public:
  explicit dbg_options_wrapper(const AnalyzerBase* analyzer = nullptr) : analyzer_(analyzer) {}
  // True when the key is one of the analyzer's debug keys.
  bool operator[](const std::string& key) const {
    return analyzer_ != nullptr && analyzer_->debug_keys.count(key) != 0;
  }

 private:
  const AnalyzerBase* analyzer_;
};

}  // namespace norvik
}  // namespace jov
