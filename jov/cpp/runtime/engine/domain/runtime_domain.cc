// The runtime domain: its construction from the engine's collection, its output filter, and
// its run over a document.
#include "runtime/engine/domain/runtime_domain.h"

#include <ostream>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "runtime/document/annotation_printer.h"
#include "runtime/document/blackboard.h"
#include "runtime/engine/domain/document_run.h"
#include "runtime/engine/domain/facade.h"
#include "runtime/engine/domain/info_file.h"
#include "runtime/engine/engine.h"
#include "runtime/language/lexicon_lookup.h"
#include "runtime/rules/rule_functions.h"
#include "runtime/rules/token_encoder.h"
#include "util/exception.h"
#include "util/logger.h"
#include "util/output.h"

namespace jov {
namespace norvik {

using nlohmann::json;

namespace {

constexpr char kSentence[] = "Sentence";
constexpr char kAll[] = ".*";
constexpr char kCache[] = "cache";

[[noreturn]] void fail(const std::string& text) {
  std::ostringstream message;
  message << text;
  throw jov::Exception(message);
}

// A "concepts" value of the domain's information file: a text is one name, unsplit; an array
// gives its elements and an object its member values; null nothing; anything else one name.
void add_concepts(const json& concepts, OutputFilter& filter) {
  if (concepts.is_null()) return;
  if (concepts.is_array() || concepts.is_object()) {
    for (const json& name : concepts) filter.add(name.get<std::string>());
    return;
  }
  filter.add(concepts.get<std::string>());
}

// The names the domain itself gives; null for ".*" (every concept).
std::shared_ptr<OutputFilter> filter_of_domain(const DomainFacade& facade) {
  auto filter = std::make_shared<OutputFilter>();
  filter->add(kSentence);
  const json* concepts = nullptr;
  if (facade.dom_info && facade.dom_info->is_object()) {
    auto info = facade.dom_info->find(qel::domain::info::DOM_INFO);
    if (info != facade.dom_info->end() && info->is_object()) {
      auto found = info->find(qel::domain::info::CONCEPTS);
      if (found != info->end()) concepts = &*found;
    }
  }
  if (concepts == nullptr) {
    if (facade.output_filter) filter->names.insert(facade.output_filter->begin(),
                                                   facade.output_filter->end());
    return filter;
  }
  if (concepts->is_string() && concepts->get<std::string>() == kAll) return nullptr;
  add_concepts(*concepts, *filter);
  return filter;
}

}  // namespace

Domain::Domain(std::shared_ptr<EngineInterface> engine, const char* given,
               const std::shared_ptr<jov::IOptions>& given_options)
    : name(engine->get_domain_filename(given != nullptr ? given : "")),
      options(given_options ? given_options : std::make_shared<jov::Options>()),
      output_filter(std::make_shared<OutputFilter>()) {
  jov::wlog::log(jov::wlog::kRuntimeComponent, jov::wlog::kDebug, [&](std::ostream& out) {
    out << "load domain:" << name << " options: " << options->str();
  });
  collection = engine->get_domains(name, options->get_bool(kCache, true));
  for (const auto& [key, member] : collection) {
    auto member_facade = std::dynamic_pointer_cast<DomainFacade>(member);
    if (!member_facade) fail("Cannot find domain file " + key);
    facades_.push_back(member_facade);
    if (key == name && !facade) facade = member_facade;
  }
  if (!facade) fail("Cannot find domain file " + name);

  const char* filter_key = qel::analyzer::option::annotation_filter;
  if (options->has(filter_key)) {
    // The option's names are this domain's alone: every domain of the file shares the facade.
    const std::string text = options->get(filter_key);
    if (text == kAll) {
      output_filter = nullptr;
    } else {
      output_filter = make_output_filter(facade, text);
      output_filter->add(kSentence);
    }
  } else {
    output_filter = filter_of_domain(*facade);
  }
  if (output_filter) output_filter->build();
}

void Domain::process(Blackboard& document) const {
  try {
    run(document);
  } catch (const std::exception& error) {
    output::err() << "Domain::process:" << error.what() << "\n";
    throw;
  }
}

void Domain::run(Blackboard& document) const {
  if (needs_to_run_domain(document, facade)) {
    document.domains = collection;
    all_domains_lexicon_lookup(document);
    bool marked = false;
    bool cleared = false;
    for (std::size_t i = 0; i < facades_.size(); ++i) {
      const std::shared_ptr<DomainFacade>& member = facades_[i];
      if (!needs_to_run_domain(document, member)) continue;
      // The last member to run marks the output in its clean-up walk; any other one clears the
      // encoded ids there for the next. A later member with the same file is skipped once this
      // one is done.
      bool last = true;
      for (std::size_t j = i + 1; j < facades_.size() && last; ++j) {
        last = !needs_to_run_domain(document, facades_[j]) ||
               facades_[j]->get_sqlite_filename() == member->get_sqlite_filename();
      }
      member->touch();
      document.set_current_domain(member);
      // Ids left by an earlier run are cleared in the encoding walk.
      domain_match_rules(document, member, !cleared);
      apply_delayed_functions(document);
      if (document.debug_options["print_annotations"]) {
        std::ostream& out = output::out();
        out << "Domain: " << collection[i].first << "\n" << std::string(58, '-') << "\n";
        out.flush();
        if (document.document) RawAnnotationPrinter(&out).visit(*document.document);
      }
      finish_domain_run(document, last, output_filter, !last);
      cleared = !last;
      marked = marked || last;
      domain_done_processing(document, member);
    }
    if (!marked) mark_output_concepts_as_import(document, output_filter);
    document.json_buffer.clear();
  } else {
    mark_output_concepts_as_import(document, output_filter);
  }
  domain_done_processing(document, facade);
}

const char* Domain::info() const {
  json record = facade->dom_info ? *facade->dom_info : json::object();
  if (!collection.empty()) {
    json order = json::array();
    for (const auto& member : facades_) order.push_back(member->get_sqlite_filename());
    record[qel::domain::info::DOM][qel::domain::info::RUN_ORDER] = std::move(order);
  }
  info_text = record.dump();
  return info_text.c_str();
}

std::shared_ptr<OutputFilter> make_output_filter(const std::shared_ptr<DomainFacade>& /*domain*/,
                                                 const std::string& text) {
  return std::make_shared<OutputFilter>(make_output_filter(text, '|'));
}

json to_json(const NamespaceActions& actions) {
  json result = json::object();
  for (const auto& [action, uris] : actions) {
    json list = json::array();
    for (const std::string& uri : uris) list.push_back(uri);
    result[action] = std::move(list);
  }
  return result;
}

}  // namespace norvik
}  // namespace jov
