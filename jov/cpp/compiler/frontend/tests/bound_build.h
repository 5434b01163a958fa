// A compiler blackboard bound to the test thread's parser context for one test.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "util/options.h"

namespace jov {
namespace compiler {
namespace testing {

using BuildOptions = std::map<std::string, std::string>;

class BoundBuild {
 public:
  // `options` become the blackboard's option set; the mask accepts every code unless set.
  explicit BoundBuild(const BuildOptions& options = {},
                      std::string file = "rules.nvk")
      : blackboard_(make_options(options)), previous_(get_ctx().blackboard()) {
    blackboard_.error_code_mask = ~std::uint64_t{0};
    blackboard_.set_source_filename(std::move(file));
    get_ctx().set_blackboard(&blackboard_);
  }
  ~BoundBuild() { get_ctx().set_blackboard(previous_); }

  BoundBuild(const BoundBuild&) = delete;
  BoundBuild& operator=(const BoundBuild&) = delete;

  Blackboard& blackboard() { return blackboard_; }
  const DiagnosticsSinks& sinks() const { return blackboard_.error_info->sinks; }

 private:
  static std::shared_ptr<IOptions> make_options(const BuildOptions& map) {
    auto options = std::make_shared<Options>();
    for (const auto& [key, value] : map) options->add(key, value);
    return options;
  }

  Blackboard blackboard_;
  Blackboard* previous_;
};

}  // namespace testing
}  // namespace compiler
}  // namespace jov
