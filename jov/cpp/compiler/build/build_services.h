// What a build gets from its callers instead of from process-wide registries: the client
// objects it analyses text with (stem check included) and the passes it runs besides the
// syntax checks.
#pragma once

#include <functional>
#include <memory>

#include "compiler/frontend/client_factory.h"

namespace jov {
namespace compiler {

class DomainBuilderInterface;

// Makes a new pass for one build attempt.
using PassFactory = std::function<std::shared_ptr<DomainBuilderInterface>(Blackboard&)>;

// The passes the sequence runs besides the syntax checks. An empty builder or detector makes a
// pass that does nothing; an empty test pass makes a build asked for "unit_test" fail.
struct PassFactories {
  // The result store ("Build").
  PassFactory builder;
  // The lexicon change detector ("Detect lexicon changes"); see ChangedLexicons.
  PassFactory detect_incremental_changes;
  // The in-source tests ("test").
  PassFactory statement_decorator;
};

// The result store and the lexicon change detector; no test pass (that one analyses text with
// the client objects, which sit above the compiler).
PassFactories standard_pass_factories();

// What the caller of build_domain hands in; the build keeps nothing of it afterwards.
struct BuildServices {
  // Makes the engine and analyzer of a build with a "language" and gives its stem check; a build
  // with a "language" and no factory fails.
  std::shared_ptr<const ClientFactory> clients;
  PassFactories passes = standard_pass_factories();
};

}  // namespace compiler
}  // namespace jov
