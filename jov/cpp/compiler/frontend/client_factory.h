// The seam through which a build gets the client engine and analyzer it analyses text with
// (stem checks, in-source tests). The client object layer sits above every compiler layer, so
// the build's caller hands a factory in; the compiler only holds the objects it gets back.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace qel {
namespace engine {
class Engine;
}  // namespace engine
namespace analyzer {
class Analyzer;
}  // namespace analyzer
}  // namespace qel

namespace jov {
namespace compiler {

class Blackboard;
namespace ast {
namespace node {
struct Root;
}  // namespace node
}  // namespace ast

// Option maps of the client objects (key -> text value).
using ClientOptions = std::map<std::string, std::string>;

// The stem check the source replays run over each root when asked for; it only records
// diagnostics. Null checks nothing.
using StemCheck = void (*)(Blackboard& blackboard, ast::node::Root& root);

// Makes the client objects of a build. Implementations must be thread-safe.
class ClientFactory {
 public:
  virtual ~ClientFactory() = default;
  // Both throw what the client layer throws when the object cannot be made.
  virtual std::shared_ptr<qel::engine::Engine> make_engine(const ClientOptions& options) const = 0;
  virtual std::shared_ptr<qel::analyzer::Analyzer> make_analyzer(
      const qel::engine::Engine& engine, const ClientOptions& options) const = 0;
  // The stem check a build with an analyzer runs; none by default.
  virtual StemCheck stem_check() const { return nullptr; }
};

}  // namespace compiler
}  // namespace jov
