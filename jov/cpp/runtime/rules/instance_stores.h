// Entity instances: the store interface, the instance record, the pass that links a document's
// concepts to instances, and the long-term store that asks a plugin module for identifiers.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "runtime/document/annotation.h"
#include "runtime/document/attributes.h"
#include "qel/option_keys.h"
#include "util/options.h"

namespace jov {
namespace norvik {

class Blackboard;
class EngineInterface;

namespace instances {

// One entity; the concepts of the instance share its attribute set.
class Instance {
 public:
  Instance() = default;
  // Reads one JSON value from the start of a non-empty text (what follows it is ignored) and
  // throws nlohmann's parse error when there is none; the value is not kept.
  explicit Instance(const std::string& text);

  SharedAttributes attributes;
};

// A new instance made from the text, as the constructor above.
std::shared_ptr<Instance> convert_string_to_instance(const std::string& text);

// A store of instances, held through shared pointers.
class IStore {
 public:
  // Whether the concept's uri is one of the store's types.
  virtual bool is_instance(Concept* c) = 0;
  // Links the concept to an instance.
  virtual void check_concept(Blackboard& document, Concept* c) = 0;
  // The concept's instance, or null.
  virtual std::shared_ptr<Instance> get_instance(Blackboard& document, const Concept* c) = 0;
  // Ends the pass over a document.
  virtual void close() {}
  virtual ~IStore() = default;
};

// The pass over a document: every live concept without a long-term identifier that the
// document's short-term store, then its analyzer's long-term store, takes is checked; the
// concepts inside a checked concept are skipped. Nothing without either store. Plugin errors
// pass through. Not thread-safe: it changes the document.
void apply(Blackboard* document);

namespace long_term {

// The analyzer's store: the plugin module of "instance_module" lists the types
// (module + "::get_instances", a JSON array of strings), gives a concept its identifier
// (module + "::check_instance" on its canonical text; "false" gives none) and an identifier
// its instance (module + "::get_instance", cached per document). Read-only after construction:
// one store serves the documents of all threads, each document on one thread.
class Store : public IStore {
 public:
  // Without "instance_module" the store has no types and calls nothing. Throws jov::Exception
  // "Invalid json option." + the parser's message for an answer that is not JSON, and
  // " get_instances need to return a json string array." for one that is not an array;
  // plugin errors pass through.
  Store(const EngineInterface* engine, const std::shared_ptr<jov::IOptions>& options);

  bool is_instance(Concept* c) override;
  // Nothing for a concept that has an identifier or is of another type.
  void check_concept(Blackboard& document, Concept* c) override;
  // Null for a concept without identifier; the plugin's answer must be JSON (else nlohmann's
  // parse error).
  std::shared_ptr<Instance> get_instance(Blackboard& document, const Concept* c) override;

  std::string module;
  std::string get_instance_uri;
  std::string check_instance_uri;
  std::set<std::string> types;
};

// The store for the analyzer's engine and options when it handles some type, else null.
// Throws as the store's constructor.
std::shared_ptr<IStore> create_store(std::shared_ptr<EngineInterface> engine,
                                     const std::shared_ptr<jov::IOptions>& options);

}  // namespace long_term
}  // namespace instances
}  // namespace norvik
}  // namespace jov
