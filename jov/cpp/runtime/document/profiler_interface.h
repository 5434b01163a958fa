// The rule profiler a document may carry: timing and hit counts per rule.
#pragma once

#include <memory>
#include <string>

namespace jov {
namespace norvik {

class Concept;
class DomainInterface;
class RuleCollectionBase;

namespace profiler {

// Belongs to one document: one thread at a time.
class ProfilerInterface {
 public:
  // Prepares the profile of a collection's rules.
  virtual void init(DomainInterface* domain, const RuleCollectionBase& rules) = 0;
  // Time one run of a rule.
  virtual void start(const std::string& rule) = 0;
  virtual void stop(const std::string& rule) = 0;
  // Counts one concept made by the rule.
  virtual void hit(const std::string& rule, const Concept* c) = 0;
  // The report text, kept by the profiler until the next report or its destruction.
  virtual const std::string& report() const = 0;
  virtual void clear() = 0;
  virtual ~ProfilerInterface() = default;
};

// Makes the profiler of a new document; the layer that implements the profiler supplies it.
using ProfilerFactory = std::shared_ptr<ProfilerInterface> (*)();

}  // namespace profiler
}  // namespace norvik
}  // namespace jov
