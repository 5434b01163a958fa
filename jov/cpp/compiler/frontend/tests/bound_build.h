// A compiler blackboard bound to the test thread's parser context for one test, and a source
// text bound as the start of parsing.
#pragma once

#include <iterator>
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
  // `clients` makes the engine and analyzer of a build with "language".
  explicit BoundBuild(const BuildOptions& options = {},
                      std::string file = "rules.nvk",
                      const std::shared_ptr<const ClientFactory>& clients = nullptr)
      : blackboard_(make_options(options), clients), previous_(get_ctx().blackboard()) {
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

// A source bound to the thread's context; ranges are taken from it by byte offsets.
class Source {
 public:
  explicit Source(std::string text) : text_(std::move(text)) {
    get_ctx().reset(begin(), get_ctx().blackboard(), nullptr);
  }
  pos_iterator_type begin() const { return pos_iterator_type(text_.data()); }
  // The range [from, to); `to` defaults to the end of the text.
  source_range range(std::size_t from, std::size_t to = std::string::npos) const {
    if (to == std::string::npos) to = text_.size();
    return source_range(std::next(begin(), from), std::next(begin(), to));
  }
  // The range of the first occurrence of `part`.
  source_range range_of(const std::string& part) const {
    const std::size_t at = text_.find(part);
    return range(at, at + part.size());
  }

 private:
  std::string text_;
};

}  // namespace testing
}  // namespace compiler
}  // namespace jov
