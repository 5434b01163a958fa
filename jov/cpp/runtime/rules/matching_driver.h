// Running a loaded domain's rule collections over a document: per sentence a pool of candidate
// rules, passes while the sentence changes, and the actions bound to the end of a namespace.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "runtime/rules/candidate_pools.h"

namespace jov {
namespace norvik {

class AnnotationCollection;
class Blackboard;
class ExecuteCandidates;
class IAddConcept;
class RuleDomainInterface;
class Sentence;

// Runs the domain's collections whose namespace is in `namespaces` (all when it is empty),
// then the namespace action "last". Always true; errors propagate.
bool match_ids(Blackboard& document, const std::shared_ptr<const RuleDomainInterface>& domain,
               const std::set<std::string>& namespaces);
// Runs one collection, inserting through `adder`. Always true.
bool match_ids(Blackboard& document, const std::shared_ptr<const RuleDomainInterface>& domain,
               const RuleCollectionBase& collection, IAddConcept& adder);

std::shared_ptr<ExecuteCandidates> create_matcher(
    Blackboard& document, const std::shared_ptr<const RuleDomainInterface>& domain,
    IAddConcept& adder);

void match_rules_on_document(const Blackboard& document, const RuleCollectionBase& collection,
                             const AnnotationCollection& document_list,
                             IExecuteCandidates& executor);

using SentenceRunner =
    std::function<void(Sentence*, RuleCandidateCollectionBase&, IExecuteCandidates&)>;
void match_sentence(const AnnotationCollection& document_list,
                    const RuleCollectionBase& collection, IExecuteCandidates& executor,
                    const SentenceRunner& run);

// At most 19 passes while the sentence's changed flag is set; the flag is left clear.
void run_sentence(Sentence* sentence, RuleCandidateCollectionBase& pool,
                  IExecuteCandidates& executor);

}  // namespace norvik
}  // namespace jov
