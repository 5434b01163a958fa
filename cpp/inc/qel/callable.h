// A processing step of a client pipeline: analyzers and domains implement it, pipelines chain
// it, each step taking the result of the one before.
#pragma once

#include <string>

#include "qel/object.h"

namespace qel {
namespace analyzer {
class Results;
}  // namespace analyzer

namespace common {

class CallableInterface {
 public:
  // Processes a text. The default, an empty result (a Results of a null handle), is defined
  // with qel::analyzer::Results.
  virtual analyzer::Results operator()(const std::string& document,
                                       const Options& options) const;
  // Processes an existing result.
  virtual analyzer::Results operator()(analyzer::Results document) const = 0;
  virtual ~CallableInterface() = default;
};

}  // namespace common
}  // namespace qel
