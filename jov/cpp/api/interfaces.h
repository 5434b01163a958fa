// Empty interfaces through which the runtime accepts handle objects without knowing their
// layout: the analyzer, the document (blackboard) and the domain.
#pragma once

namespace jov {
namespace api {

class AnalyzerInterface {
 public:
  virtual ~AnalyzerInterface() = default;
};

class BlackboardInterface {
 public:
  virtual ~BlackboardInterface() = default;
};

class DomainInterface {
 public:
  virtual ~DomainInterface() = default;
};

}  // namespace api
}  // namespace jov
