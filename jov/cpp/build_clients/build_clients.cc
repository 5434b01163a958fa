// The client objects and passes a build is handed by its callers.
#include "build_clients/build_clients.h"

#include <memory>
#include <string>

#include "build_clients/stem_checker.h"
#include "build_clients/unit_tests.h"
#include "compiler/build/build_sequence.h"
#include "compiler/frontend/client_factory.h"
#include "qel/analyzer.h"
#include "qel/engine.h"

namespace jov {
namespace api {
namespace {

// Fits the stem visitor to the plain function that stem_check() hands out. The root arrives
// mutable but is passed on as const, so the check cannot change the tree it reads.
void check_stems(compiler::Blackboard& blackboard, compiler::ast::node::Root& root) {
  compiler::analytics::visit(blackboard, root);
}

class ClientObjects : public compiler::ClientFactory {
 public:
  std::shared_ptr<qel::engine::Engine> make_engine(
      const compiler::ClientOptions& options) const override {
    return std::make_shared<qel::engine::Engine>(options);
  }
  std::shared_ptr<qel::analyzer::Analyzer> make_analyzer(
      const qel::engine::Engine& engine, const compiler::ClientOptions& options) const override {
    return std::make_shared<qel::analyzer::Analyzer>(engine, options);
  }
  compiler::StemCheck stem_check() const override { return &check_stems; }
};

}  // namespace

compiler::BuildServices build_services() {
  compiler::BuildServices services;
  // Only the client objects and one pass are set here; the other services keep their defaults.
  services.clients = std::make_shared<ClientObjects>();
  services.passes.statement_decorator = &compiler::make_statement_decorators;
  return services;
}

norvik::DomainCompileHook domain_compile_hook() {
  // Captures nothing and calls build_services() on each compile, so every domain file is checked
  // with client objects of its own.
  return [](const std::string& options, std::string& message) {
    return norvik::check_domain_file(options, message, build_services());
  };
}

}  // namespace api
}  // namespace jov
