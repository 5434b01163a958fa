// The client objects and passes a build gets through the compiler's seams.
#include "api/build_clients.h"

#include <memory>
#include <mutex>

#include "api/stem_checker.h"
#include "api/unit_tests.h"
#include "compiler/build/build_sequence.h"
#include "compiler/frontend/client_factory.h"
#include "qel/analyzer.h"
#include "qel/engine.h"

namespace jov {
namespace api {
namespace {

// Gives the stem visit the plain function form that stem_check() returns the address of.
void check_stems(compiler::Blackboard& blackboard, compiler::ast::node::Root& root) {
  compiler::analytics::visit(blackboard, root);
}

// Holds no state: each call makes a new shared engine or analyser from the options it is given.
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

// Concurrent callers wait until the first has finished registering. If registration throws, the
// flag stays unset and the next call tries again.
void register_build_clients() {
  static std::once_flag once;
  std::call_once(once, [] {
    compiler::set_client_factory(std::make_shared<ClientObjects>());
    // The current set is read, changed in one member and written back, so factories registered
    // earlier for other passes are kept.
    compiler::PassFactories factories = compiler::get_pass_factories();
    factories.statement_decorator = &compiler::make_statement_decorators;
    compiler::set_pass_factories(factories);
  });
}

}  // namespace api
}  // namespace jov
