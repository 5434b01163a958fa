// The state of one document during one analysis call: its annotations, its options seen over
// the analyzer's, its language and lookup chains, the domain being run, and the caches, stores
// and buffers the analysis steps, the rule runtime and the printers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "api/interfaces.h"
#include "runtime/document/analyzer_base.h"
#include "runtime/document/annotation.h"
#include "runtime/document/engine_interface.h"
#include "runtime/document/lookup_cache.h"
#include "runtime/document/option_views.h"
#include "runtime/document/rule_function_types.h"
#include "runtime/document/text_streams.h"
#include "runtime/language/core/lookup_chain_descriptors.h"
#include "runtime/language/core/morph_chain.h"
#include "runtime/language/core/offset_table.h"
#include "util/growing_buffer.h"
#include "util/regex.h"

namespace jov {
namespace norvik {

class DomainInterface;
class IAddConcept;
class LanguageModule;
class MementoStore;
class SharedReadings;
class TokenizerFacade;

namespace instances {
class Instance;
class IStore;
}  // namespace instances

namespace plugins {
class PluginCollection;
}  // namespace plugins

namespace profiler {
class ProfilerInterface;
}  // namespace profiler

namespace core {
namespace hmm {
class EngineInterface;
}  // namespace hmm
}  // namespace core

// Key type of the keyed-store entry that holds the seven text streams of the document.
struct annotation_stream_info_key {
  using type = stream_collection_type;
  static constexpr const char* key = "asi";
};

// Created per analysed input and held through a shared pointer by its result handle. The
// blackboard owns every member; the annotations belong to `document` and the sentence
// collections.
//
// The analysed text is the blackboard's own copy (keep_input_text), so a result outlives the
// caller's bytes and never writes into them. `input_text` points to `input_length` readable
// bytes for as long as the blackboard lives; readers never go past `input_length`.
//
// Not thread-safe: a blackboard and everything it owns belong to one thread at a time. The
// engine, analyzer, language data, domains and regexes it points to are shared and only read.
class Blackboard : public jov::api::BlackboardInterface {
 public:
  // Builds the state for the analyzer and the call options; the input text is stored later, by
  // the analyzer's generate step. With the option "profiler" true the analyzer's profiler
  // factory makes the document's profiler. Throws std::bad_weak_ptr for a null analyzer.
  Blackboard(std::shared_ptr<AnalyzerBase> analyzer,
             const std::shared_ptr<jov::IOptions>& options);
  // Lets the plugins release the document (their errors are swallowed), then destroys the
  // members in reverse order: the keyed store, caches and collectors before the annotations,
  // the annotations before the options and the analyzer.
  ~Blackboard() override;
  Blackboard(const Blackboard&) = delete;
  Blackboard& operator=(const Blackboard&) = delete;

  // The "id" option when not empty, else the decimal djb2 hash (5381, h = h * 33 + byte,
  // modulo 2^64) of the input up to its first NUL byte or input_length bytes, whichever comes
  // first; 5381 without input.
  std::string id() const;
  // The byte offset of code point cp through the offset table (the text length from the
  // number of code points on); jov::Exception "unkown unicode offset mapping" before the
  // table exists.
  unsigned get_byte_offset(unsigned cp) const;
  // Copies `length` bytes at `text` (one allocation), makes the copy the input text and
  // returns it; the splitter may rewrite the copy in place. An earlier copy is replaced.
  char* keep_input_text(const char* text, size_t length);
  // True the first time a name is asked, false afterwards.
  bool can_run_lexicon(const std::string& name) const;
  // The allow-plugins setting of the analyzer given at construction.
  bool allow_plugins() const;
  // The rule-function runner of the analyzer given at construction; never null.
  const FunctionRunner* function_runner() const;
  // The engine of the attached analyzer; null before set_analyzer.
  EngineInterface* engine() const { return engine_ptr.get(); }

  // Attaches an analyzer: its engine, then its language module (set_languge_module).
  void set_analyzer(std::shared_ptr<AnalyzerBase> analyzer);
  // Drops `analyzer`; the guard still holds the analyzer given at construction.
  void release_analyzer() { analyzer.reset(); }
  // Switches the document language: the module of the new language is loaded first (through
  // the engine, with the call options overridden by the new "language") and its lookup chains
  // built; only then are the call option "language", `language`, `language_genitive` and the
  // module committed. When loading or building throws, the document is left as it was. Nothing
  // happens when the language is already the document's. Throws jov::Exception without engine.
  void set_language(const std::string& language);
  // Installs a language module and rebuilds the lookup chains, tokenizer and pattern regexes.
  // Everything is built before anything is replaced, so a throw leaves the document as it was.
  // A null module clears the tokenizer and the regexes only.
  void set_languge_module(const std::shared_ptr<LanguageModule>& module);
  // Makes the domain current; with rule information on, merges the domain's rule source file
  // map from its ".dom_inc" cache (a missing cache is skipped; read errors escape).
  void set_current_domain(const std::shared_ptr<DomainInterface>& domain);
  // The rule id with its source file: "file:/" + file + the id from its first ':' on, when the
  // part before the first ':' has a source file and short rule information is off; else the id.
  std::string full_rule_name(const std::string& rule_id) const;
  // Appends the value to the metadata array under the key (metadata becomes an object).
  void set_metadata(const std::string& key, const nlohmann::json& value);

  // The keyed-store entry of a key type (Key::key text, Key::type value), made on first use.
  // The store is its only owner; each key text must be used with one value type only.
  template <class Key>
  typename Key::type& operator[](const Key&) {
    std::shared_ptr<void>& slot = store[Key::key];
    if (!slot) slot = std::make_shared<typename Key::type>();
    return *static_cast<typename Key::type*>(slot.get());
  }

  // Members, in the order of their destruction reversed.
  std::shared_ptr<EngineInterface> engine_ptr;  // set by set_analyzer
  std::shared_ptr<AnalyzerBase> analyzer;
  std::shared_ptr<AnalyzerGuard> analyzer_guard;  // the analyzer given at construction
  std::shared_ptr<jov::IOptions> call_options;
  std::shared_ptr<OptionAnywhere> option_view;
  dbg_options_wrapper debug_options;
  BlackboardOptions settings;
  // The readings the document's tokens borrow (made by the analysis): destroyed after them.
  std::shared_ptr<SharedReadings> shared_readings;
  std::shared_ptr<AnnotationCollection> document;
  std::string language;
  std::shared_ptr<LanguageModule> language_module;
  DomainCollection domains;
  std::shared_ptr<DomainInterface> current_domain;
  std::shared_ptr<TokenizerFacade> tokenizer;
  std::shared_ptr<IAddConcept> collector;
  std::shared_ptr<IAddConcept> conjecture_collector;
  SentenceTable sentences;
  GrowingBuffer json_buffer;  // the last result text printed
  // Asked for by a caller that takes the result text and nothing else: the printer then lets
  // the sentences go as it writes them (ReleaseAsPrinted).
  bool release_as_printed = false;
  // json_buffer holds the document's last result text: printing again gives it as it is.
  bool result_text_final = false;
  std::string json_metadata_buffer;
  DelayedFunctions delayed_functions;
  std::shared_ptr<jov::Regex> abbreviations;
  std::shared_ptr<jov::Regex> apostrophes;
  std::shared_ptr<jov::Regex> measures;
  std::shared_ptr<profiler::ProfilerInterface> profiler;
  std::shared_ptr<instances::IStore> short_term_store;  // empty when none
  std::map<std::string, std::shared_ptr<instances::Instance>> instance_cache;
  std::shared_ptr<void> anaphora_store;
  std::shared_ptr<core::hmm::EngineInterface> hmm_store;
  std::shared_ptr<LookupCache> lookup_cache;
  std::deque<OnDotEndingCandidate> dot_candidates;
  std::string language_genitive;
  std::shared_ptr<OffsetTable> offset_table;
  std::map<std::string, std::string> document_properties;
  std::set<std::string> domains_run;
  mutable std::set<std::string> lexicons_run;
  const char* input_text = nullptr;  // see the class comment
  bool plugin_document_opened = false;
  std::set<std::string> published_properties;
  size_t input_length = 0;
  std::shared_ptr<MementoStore> mementos;
  std::map<std::string, std::string> rule_files;  // rule source id -> source file name
  std::shared_ptr<nlohmann::json> metadata;
  std::shared_ptr<plugins::PluginCollection> plugins;
  std::shared_ptr<core::MorphData> morph_data;
  NamedLookupChains named_lookups;
  std::map<std::string, std::shared_ptr<void>> store;

 private:
  std::string input_copy_;  // what keep_input_text copied
  struct LanguageState;
  LanguageState build_language_state(const std::shared_ptr<LanguageModule>& module);
  void commit(LanguageState& state);
};

}  // namespace norvik
}  // namespace jov
