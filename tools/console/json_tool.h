// The json tool: each input's result document as JSON text on standard output, on the calling
// thread.
#pragma once

#include "tool.h"

namespace app {
namespace tool {
namespace json {

class Tool : public ITool {
 public:
  using ITool::ITool;
  bool operator()(jov::InputPool& pool, norvik_console::Options& options,
                  const EngineOptions& engine_options) override;
};

}  // namespace json
}  // namespace tool
}  // namespace app
