// The domain behind a domain handle: a domain with the domains it depends on, in run order, the
// concepts it returns, and their run over an analysed document.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "runtime/document/engine_interface.h"
#include "runtime/document/navigation.h"
#include "runtime/document/output_filter.h"
#include "util/export.h"
#include "util/options.h"

namespace jov {
namespace norvik {

class Blackboard;
class DomainFacade;

// Built once, then only read (but for info_text): several threads may process their own
// documents with one domain at once, since every per-document state lives in the document.
class Domain {
 public:
  // Resolves `name` through the engine, takes its collection (the option "cache", default
  // true, decides whether the engine stores it) and settles the output filter. The engine is
  // not kept. Throws jov::Exception "Domain file not found. " + name or "Cannot find domain
  // file " + file, the engine's and the loader's errors, and the JSON library's type error for
  // a "concepts" name that is not a string.
  Domain(std::shared_ptr<EngineInterface> engine, const char* name,
         const std::shared_ptr<jov::IOptions>& options);
  virtual ~Domain() = default;

  // Runs every member domain that has not run on the document yet, in run order, then marks
  // the concepts the filter passes as output. A std::exception is written to standard error
  // with "Domain::process:" and rethrown; the document keeps what was done.
  void process(Blackboard& document) const;
  // The domain's information record with "dom"."run_order", as compact JSON text valid until
  // the next call. Not to be called on one domain from two threads at once.
  const char* info() const;

  std::string name;
  std::shared_ptr<DomainFacade> facade;
  mutable std::string info_text;
  std::shared_ptr<jov::IOptions> options;
  DomainCollection collection;
  // The concept names returned; null returns every concept. The domain's own: the facade,
  // shared by every domain of its file, is never written.
  std::shared_ptr<OutputFilter> output_filter;

 private:
  void run(Blackboard& document) const;

  std::vector<std::shared_ptr<DomainFacade>> facades_;  // of collection, in its order
};

// The names of the text split at '|' only (a ',' is part of a name), built. The domain is not
// used. Throws the regex error for a name that is not a valid pattern.
std::shared_ptr<OutputFilter> make_output_filter(const std::shared_ptr<DomainFacade>& domain,
                                                 const std::string& text);

// {action: [uri, ...]}, the uris in their set order. Exported for programs and plugins; the
// library itself does not call it.
NORVIK_EXPORT nlohmann::json to_json(const NamespaceActions& actions);

}  // namespace norvik
}  // namespace jov
