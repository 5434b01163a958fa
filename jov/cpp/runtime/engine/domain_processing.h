// Applying one loaded domain to one document: which domains already ran on it, running the
// domain's rules and the clean-up after them, and marking the concepts a caller sees.
#pragma once

#include <memory>

namespace jov {
namespace norvik {

class Blackboard;
class DomainFacade;
class OutputFilter;

// Whether the domain's .dom file is not yet among the document's processed domains.
bool needs_to_run_domain(Blackboard& document, const std::shared_ptr<DomainFacade>& domain);
// Records the domain's .dom file among the document's processed domains.
void domain_done_processing(Blackboard& document, const std::shared_ptr<DomainFacade>& domain);
// Sets "import" on every concept of the document, top level and inside sentences, deleted ones
// too, that a null filter or the filter passes.
void mark_output_concepts_as_import(Blackboard& document,
                                    const std::shared_ptr<OutputFilter>& filter);

// The rule matching of one domain and the tidying after it, provided by the matching driver.
// Until one is installed a domain adds nothing to a document.
class DomainMatcher {
 public:
  virtual ~DomainMatcher() = default;
  virtual bool domain_match_rules(Blackboard& document,
                                  const std::shared_ptr<DomainFacade>& domain) = 0;
  virtual void remove_intermediate_concepts(Blackboard& document) = 0;
  virtual void purge_deleted_concepts(Blackboard& document) = 0;
};

// Installs the matcher (null removes it) and returns the previous one. Safe to call while
// documents are processed; a document already in a call keeps the matcher it started with.
std::shared_ptr<DomainMatcher> set_domain_matcher(std::shared_ptr<DomainMatcher> matcher);
std::shared_ptr<DomainMatcher> get_domain_matcher();

// Through the installed matcher; true and no change without one.
bool domain_match_rules(Blackboard& document, const std::shared_ptr<DomainFacade>& domain);
void remove_intermediate_concepts(Blackboard& document);
void purge_deleted_concepts(Blackboard& document);

}  // namespace norvik
}  // namespace jov
