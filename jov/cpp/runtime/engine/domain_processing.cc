// The processed-domain set of a document, the output marks, and the installed matcher.
#include "runtime/engine/domain_processing.h"

#include <atomic>
#include <utility>

#include "runtime/document/annotation.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/output_filter.h"
#include "runtime/engine/domain_facade.h"

namespace jov {
namespace norvik {

namespace {

// Tracks which .dom files have run on a document, marks its output concepts, and forwards rule
// matching and clean-up to one matcher shared by the whole process. The matcher sits in a
// function-local static, created on first use, and is read and replaced through atomic shared_ptr
// operations.
std::shared_ptr<DomainMatcher>& installed() {
  static std::shared_ptr<DomainMatcher> matcher;
  return matcher;
}

void mark(Concept* c, const std::shared_ptr<OutputFilter>& filter) {
  // Marks are added here and never cleared, so a second pass with a narrower filter leaves earlier
  // marks in place.
  if (c->flags.test(concept_flag::import)) return;
  if (!filter || filter->has(c->uri)) c->flags.set(concept_flag::import);
}

}  // namespace

bool needs_to_run_domain(Blackboard& document, const std::shared_ptr<DomainFacade>& domain) {
  // The key is the file path, so two facades of the same file count as one domain.
  return document.domains_run.count(domain->get_sqlite_filename()) == 0;
}

void domain_done_processing(Blackboard& document, const std::shared_ptr<DomainFacade>& domain) {
  document.domains_run.insert(domain->get_sqlite_filename());
}

void mark_output_concepts_as_import(Blackboard& document,
                                    const std::shared_ptr<OutputFilter>& filter) {
  if (!document.document) return;
  for (Annotation* a : *document.document) {
    if (a->kind == Annotation::kConcept) {
      mark(static_cast<Concept*>(a), filter);
    } else if (a->kind == Annotation::kSentence) {
      // The walk goes one level down: concepts directly in a sentence's collection are reached.
      for (Annotation* inner : static_cast<Sentence*>(a)->collection) {
        if (inner->kind == Annotation::kConcept) mark(static_cast<Concept*>(inner), filter);
      }
    }
  }
}

std::shared_ptr<DomainMatcher> set_domain_matcher(std::shared_ptr<DomainMatcher> matcher) {
  return std::atomic_exchange(&installed(), std::move(matcher));
}

std::shared_ptr<DomainMatcher> get_domain_matcher() { return std::atomic_load(&installed()); }

bool domain_match_rules(Blackboard& document, const std::shared_ptr<DomainFacade>& domain) {
  // The local copy keeps the matcher alive until the call returns, even if another thread installs
  // a new one meanwhile.
  auto matcher = get_domain_matcher();
  return matcher ? matcher->domain_match_rules(document, domain) : true;
}

void remove_intermediate_concepts(Blackboard& document) {
  if (auto matcher = get_domain_matcher()) matcher->remove_intermediate_concepts(document);
}

void purge_deleted_concepts(Blackboard& document) {
  if (auto matcher = get_domain_matcher()) matcher->purge_deleted_concepts(document);
}

}  // namespace norvik
}  // namespace jov
