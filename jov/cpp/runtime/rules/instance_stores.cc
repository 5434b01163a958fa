// The instance pass and the long-term instance store.
#include "runtime/rules/instance_stores.h"

#include <sstream>

#include <nlohmann/json.hpp>

#include "runtime/document/blackboard.h"
#include "runtime/document/plugin_calls.h"
#include "runtime/document/text_streams.h"
#include "util/exception.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace instances {

Instance::Instance(const std::string& text) {
  // An empty text holds no JSON value and would make the read below throw, so it gives an instance
  // with empty attributes instead.
  if (text.empty()) return;
  // One value from the start: the stream form does not insist on the end of the input.
  std::istringstream in(text);
  nlohmann::json value;
  in >> value;
}

std::shared_ptr<Instance> convert_string_to_instance(const std::string& text) {
  return std::make_shared<Instance>(text);
}

void apply(Blackboard* document) {
  if (document == nullptr) return;
  // The shared pointers are copied, so both stores stay alive during the pass whatever the called
  // code does to the document.
  const std::shared_ptr<IStore> short_term = document->short_term_store;
  const std::shared_ptr<IStore> long_term = document->analyzer_guard->analyzer->instance_store;
  if (!short_term && !long_term) return;
  for (Annotation* s : *document->document) {
    if (s->kind != Annotation::kSentence) continue;
    for (Annotation* a = static_cast<Sentence*>(s)->collection.first(); a != nullptr;) {
      Annotation* next = a;
      if (a->kind == Annotation::kConcept) {
        auto* c = static_cast<Concept*>(a);
        // Deleted or already linked concepts are not checked, but the walk still enters them, so
        // concepts inside them get their turn.
        if (!c->is_deleted() && !c->instance_key) {
          // Gives the place to continue from after a check: the concept's end marker, so that
          // everything nested is skipped, or the concept itself when it has no marker.
          const auto past = [c]() -> Annotation* {
            if (c->end_annotation != nullptr) return c->end_annotation;
            return c;
          };
          if (short_term && short_term->is_instance(c)) {
            short_term->check_concept(*document, c);
            // Nested concepts are skipped once a store has checked the concept, even if the check
            // gave it no identifier.
            next = past();
          }
          // The short-term store goes first; the long-term store is asked only if the concept
          // still has no identifier.
          if (!c->instance_key && long_term && long_term->is_instance(c)) {
            long_term->check_concept(*document, c);
            next = past();
          }
        }
      }
      // The link is read only after the checks, so it reflects any change they made to the list.
      a = next->next;
    }
  }
  if (short_term) short_term->close();
}

namespace long_term {

// The engine is used only to fetch the type list and is not kept. Every early return leaves types
// empty, which create_store takes as having no store.
Store::Store(const EngineInterface* engine, const std::shared_ptr<jov::IOptions>& options) {
  if (options) module = options->get(qel::analyzer::option::instance_module);
  if (module.empty()) return;
  const std::string answer = plugins::call(engine, module + "::get_instances");
  wlog::log(wlog::kRuntimeComponent, wlog::kTrace,
            [&](std::ostream& os) { os << "[INSTANCE]:" << answer; });
  nlohmann::json listed;
  // A parser error is rethrown as jov::Exception, so callers see one exception type for a
  // malformed answer.
  try {
    listed = nlohmann::json::parse(answer);
  } catch (const nlohmann::json::parse_error& e) {
    std::ostringstream message;
    message << "Invalid json option." << e.what();
    throw jov::Exception(message);
  }
  if (!listed.is_array()) {
    std::ostringstream message;
    message << " get_instances need to return a json string array.";
    throw jov::Exception(message);
  }
  for (const nlohmann::json& type : listed) {
    // Entries that are not strings are skipped silently, and duplicates collapse in the set: ["a",
    // 1, "a"] leaves one type.
    if (type.is_string()) types.insert(type.get<std::string>());
  }
  check_instance_uri = module + "::check_instance";
  get_instance_uri = module + "::get_instance";
}

// The uri has to equal a listed type exactly; there is no prefix match.
bool Store::is_instance(Concept* c) { return c != nullptr && types.count(c->uri) != 0; }

void Store::check_concept(Blackboard& document, Concept* c) {
  if (c == nullptr || c->instance_key || types.count(c->uri) == 0) return;
  // Kept in a named local because the argument below is built from a pointer to its characters,
  // which must stay valid during the plugin call.
  const std::string canonical = get_canonical(c);
  const plugins::Arguments arguments = {plugins::DataObject(plugins::do_char_ptr, canonical.c_str())};
  // The plugin sees the concept as the current match, so this has to precede the trigger.
  plugins::set_match_context(runtime::Context(&document, c));
  std::string answer = plugins::trigger(document, check_instance_uri, arguments);
  // Only the exact text "false" means no identifier. Any other answer, an empty one included,
  // becomes the key.
  if (answer == "false") {
    c->instance_key.reset();
  } else {
    c->instance_key = std::move(answer);
  }
}

std::shared_ptr<Instance> Store::get_instance(Blackboard& document, const Concept* c) {
  if (c == nullptr || !c->instance_key) return nullptr;
  const std::string& key = *c->instance_key;
  // The cache is keyed by identifier, so two concepts of a document with the same key get the same
  // Instance and thereby share its attributes.
  auto cached = document.instance_cache.find(key);
  if (cached != document.instance_cache.end()) return cached->second;
  wlog::log(wlog::kRuntimeComponent, wlog::kTrace,
            [&](std::ostream& os) { os << "[INSTANCE]:[" << get_instance_uri << "]"; });
  const plugins::Arguments arguments = {plugins::DataObject(plugins::do_char_ptr, key.c_str())};
  std::shared_ptr<Instance> instance =
      convert_string_to_instance(plugins::call(document.engine(), get_instance_uri, arguments));
  // Stored only after the conversion succeeded: when the plugin or the parser throws, nothing is
  // cached and the next request asks again.
  document.instance_cache[key] = instance;
  return instance;
}

std::shared_ptr<IStore> create_store(std::shared_ptr<EngineInterface> engine,
                                     const std::shared_ptr<jov::IOptions>& options) {
  auto store = std::make_shared<Store>(engine.get(), options);
  // Null lets the instance pass skip long-term work altogether instead of asking a store that can
  // match nothing.
  if (store->types.empty()) return nullptr;
  return store;
}

}  // namespace long_term
}  // namespace instances
}  // namespace norvik
}  // namespace jov
