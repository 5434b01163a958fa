// The matching driver: collections over sentences, passes while a sentence changes, and the
// actions run at the end of a namespace.
#include "runtime/rules/matching_driver.h"

#include <optional>
#include <ostream>

#include "runtime/document/annotation.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/concept_insertion.h"
#include "runtime/document/navigation.h"
#include "runtime/document/profiler_interface.h"
#include "runtime/rules/anaphora.h"
#include "runtime/rules/candidate_execution.h"
#include "runtime/rules/instance_stores.h"
#include "runtime/rules/rule_domain.h"
#include "util/output.h"

namespace jov {
namespace norvik {

namespace {

// Bounds run_sentence: rules that change the sentence in every pass would otherwise keep it
// looping.
constexpr int kMaxPasses = 19;
// These three must agree with the ids that cluster_name_2_id gives "anaphora", "instances" and
// "entities", since a collection takes its cluster_id from that table by name. If they drift
// apart, match_ids runs the extra steps after the wrong namespace or not at all.
constexpr unsigned kAnaphoraCluster = 5;
constexpr unsigned kInstancesCluster = 4;
constexpr unsigned kEntitiesCluster = 3;

std::string repeated(const char* piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace

// The state takes the plain addresses of the document, the adder and the profiler, so the executor
// must not be used after any of them is gone. The profiler may be null.
std::shared_ptr<ExecuteCandidates> create_matcher(
    Blackboard& document, const std::shared_ptr<const RuleDomainInterface>& domain,
    IAddConcept& adder) {
  ExecuteCandidatesBase state;
  state.blackboard = &document;
  state.domain = domain;
  state.adder = &adder;
  state.rule_trigger = document.settings.rule_trigger;
  state.rule_info = document.settings.rule_info;
  state.profiler = document.profiler.get();
  return std::make_shared<ExecuteCandidates>(std::move(state));
}

bool match_ids(Blackboard& document, const std::shared_ptr<const RuleDomainInterface>& domain,
               const std::set<std::string>& namespaces) {
  const bool insertion = document.debug_options["insertion"];
  // One executor serves the whole run, and its insertions go through the document's own collector.
  std::shared_ptr<ExecuteCandidates> executor =
      create_matcher(document, domain, *document.collector);
  // Both the analysis option and the domain's flag must allow anaphora; the instances step below
  // asks the domain's flag alone.
  const bool anaphora =
      document.option_view->get_bool(qel::analyzer::option::anaphora, true) &&
      (domain->get_flags() & kAnaphoraEnabled) != 0;
  for (const auto& [name, collection] : domain->get_rule_collections()) {
    // Written before the namespace filter, so the debug output also lists collections that are
    // then skipped.
    if (insertion) {
      output::out() << "Cluster: " << domain->name() << ":" << name << ":" << collection.group
                    << "\n"
                    << repeated(" -", 27) << "\n";
    }
    if (!namespaces.empty() && namespaces.count(name) == 0) continue;
    match_rules_on_document(document, collection, *document.document, *executor);
    // The steps below wait for the collection flagged as the last of its namespace. Their order
    // matters: anaphora or instances first, then the namespace's actions, which can thus see their
    // results, and fix_entities after those actions.
    if (!collection.last_of_namespace) continue;
    if (collection.cluster_id == kAnaphoraCluster && anaphora) {
      anaphora::apply(&document);
    } else if (collection.cluster_id == kInstancesCluster &&
               (domain->get_flags() & kInstancesEnabled) != 0) {
      instances::apply(&document);
    }
    apply_namespace_actions(collection.name, document, domain->get_concepts_by_scope());
    if (collection.cluster_id == kEntitiesCluster) fix_entities(*document.document);
  }
  // Runs once per call whatever the filter let through, even when no collection was matched.
  apply_namespace_actions("last", document, domain->get_concepts_by_scope());
  return true;
}

// Matches the one collection and nothing more: the anaphora, instances, namespace action and
// entity steps of the other overload are not run, even if the collection is flagged
// last_of_namespace.
bool match_ids(Blackboard& document, const std::shared_ptr<const RuleDomainInterface>& domain,
               const RuleCollectionBase& collection, IAddConcept& adder) {
  if (document.debug_options["insertion"]) {
    output::out() << "Cluster: " << collection.name << ":" << collection.group << "\n"
                  << repeated(" -", 37) << " \n";
  }
  std::shared_ptr<ExecuteCandidates> executor = create_matcher(document, domain, adder);
  match_rules_on_document(document, collection, *document.document, *executor);
  return true;
}

void match_rules_on_document(const Blackboard& document, const RuleCollectionBase& collection,
                             const AnnotationCollection& document_list,
                             IExecuteCandidates& executor) {
  // A collection without rules is not announced to the profiler, though it still goes through
  // match_sentence.
  if (document.profiler && !collection.rules.empty()) {
    document.profiler->init(document.current_domain.get(), collection);
  }
  match_sentence(document_list, collection, executor, run_sentence);
}

void match_sentence(const AnnotationCollection& document_list,
                    const RuleCollectionBase& collection, IExecuteCandidates& executor,
                    const SentenceRunner& run) {
  // A collection made outside a domain load may lack its index: make one for this call.
  std::optional<RuleStartIndex> own_index;
  // current_index gives null when there is no index or when its rule count differs from the
  // collection's, as with an index made for 3 rules after a fourth was added. `index` may point
  // into own_index, which therefore has to live until the last sentence is done.
  const RuleStartIndex* index = collection.current_index();
  if (index == nullptr) {
    own_index = make_rule_start_index(collection.rules);
    index = &*own_index;
  }
  // One pool serves every sentence: use_index sets it up afresh and keeps its storage.
  std::unique_ptr<RuleCandidateCollectionBase> pool;
  switch (collection.kind) {
    case kPlainCollection:
      pool = std::make_unique<RuleCandidateCollection>();
      break;
    case kPriorityGroupCollection:
      pool = std::make_unique<PriorityGroupRuleCandidateCollection>();
      break;
  }
  // A kind that the switch does not handle leaves the pool null, and the collection is passed over
  // without an error.
  if (!pool) return;
  for (Annotation* annotation : document_list) {
    if (annotation->kind != Annotation::kSentence) continue;
    Sentence* sentence = static_cast<Sentence*>(annotation);
    pool->use_index(collection.rules, *index, sentence);
    run(sentence, *pool, executor);
  }
}

void run_sentence(Sentence* sentence, RuleCandidateCollectionBase& pool,
                  IExecuteCandidates& executor) {
  // The flag is read after the executor, so at least one pass is made, and it is cleared before
  // the next pass so that it then reports only new changes. If passes 1 and 2 change the sentence
  // and pass 3 does not, there are three passes. A change in the 19th pass is not followed up, but
  // its flag is cleared too.
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    RuleCandidateCollectionBase candidates = pool.get_candidates(sentence);
    executor(candidates, sentence->collection);
    pool.recycle(candidates);
    if (!sentence->changed) break;
    sentence->changed = false;
  }
}

}  // namespace norvik
}  // namespace jov
