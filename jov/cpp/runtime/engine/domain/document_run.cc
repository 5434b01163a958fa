// One domain's rule run over a document, the processed-domain set, the clean-up passes and the
// output marks.
#include "runtime/engine/domain/document_run.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/document/annotation.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/concept_insertion.h"
#include "runtime/document/output_filter.h"
#include "runtime/engine/domain/facade.h"
#include "runtime/rules/conjecture.h"
#include "runtime/rules/conjecture_application.h"
#include "runtime/rules/matching_driver.h"
#include "runtime/rules/token_encoder.h"
#include "util/logger.h"

namespace jov {
namespace norvik {

namespace {

constexpr char kConjecture[] = "conjecture";

bool is_intermediate(const Concept& c) { return !c.uri.empty() && c.uri.front() == '$'; }

// Every concept of the document: the top level, then inside each sentence, in list order.
template <typename Visit>
void for_each_concept(Blackboard& document, Visit&& visit) {
  if (!document.document) return;
  for (Annotation* a : *document.document) {
    if (a->kind == Annotation::kConcept) {
      visit(static_cast<Concept*>(a));
    } else if (a->kind == Annotation::kSentence) {
      for (Annotation* inner : static_cast<Sentence*>(a)->collection) {
        if (inner->kind == Annotation::kConcept) visit(static_cast<Concept*>(inner));
      }
    }
  }
}

// At an end marker: the open concepts it ends (intermediate or purged ones) leave its list and
// the open ones, and a marker left ending nothing leaves the sentence.
void close_intermediates(EndAnnotation* marker, std::vector<Concept*>& open,
                         AnnotationCollection& list) {
  for (auto o = open.begin(); o != open.end();) {
    auto listed = std::find(marker->concepts.begin(), marker->concepts.end(), *o);
    if (listed == marker->concepts.end()) {
      ++o;
      continue;
    }
    marker->concepts.erase(listed);
    o = open.erase(o);
  }
  if (marker->concepts.empty()) {
    list.unlink(marker);
    delete marker;
  }
}

// At a concept: an intermediate one opens (and is flagged to go); any other stops being a child
// of those open.
void pass_concept(Concept* c, std::vector<Concept*>& open) {
  if (is_intermediate(*c)) {
    open.push_back(c);
    c->flags.set(concept_flag::to_delete);
  } else {
    for (Concept* o : open) remove_parent(c, o);
  }
}

void remove_intermediates(AnnotationCollection& list) {
  std::vector<Concept*> open;
  Annotation* a = list.front();
  while (a != nullptr) {
    Annotation* next = a->next;
    if (a->kind == Annotation::kConcept) {
      pass_concept(static_cast<Concept*>(a), open);
    } else if (a->kind == Annotation::kEndAnnotation && !open.empty()) {
      close_intermediates(static_cast<EndAnnotation*>(a), open, list);
    }
    a = next;
  }
}

bool is_gone(const Concept* c) {
  return c->flags.test(concept_flag::deleted) || c->flags.test(concept_flag::to_delete);
}

void drop_gone_parents(Concept* c) {
  std::vector<Concept*>& parents = *c->parents;
  parents.erase(std::remove_if(parents.begin(), parents.end(), is_gone), parents.end());
}

// Marks `c` as output when it is not yet and the filter (null: every concept) passes it.
void mark_import(Concept* c, const OutputFilter* filter) {
  if (c->flags.test(concept_flag::import)) return;
  if (filter == nullptr || filter->has(c->uri)) c->flags.set(concept_flag::import);
}

}  // namespace

bool needs_to_run_domain(Blackboard& document, const std::shared_ptr<DomainFacade>& domain) {
  return document.domains_run.count(domain->get_sqlite_filename()) == 0;
}

void domain_done_processing(Blackboard& document, const std::shared_ptr<DomainFacade>& domain) {
  document.domains_run.insert(domain->get_sqlite_filename());
}

bool domain_match_rules(Blackboard& document, const std::shared_ptr<DomainFacade>& domain,
                        bool clear_first) {
  wlog::log(wlog::kRuntimeComponent, wlog::kDebug, [&](std::ostream& out) {
    out << "Component : domain match_rules" << domain->get_sqlite_filename();
  });
  if (document.document) {
    if (clear_first) {
      clear_and_encode_stream(*document.document, *domain);
    } else {
      encode_stream(*document.document, *domain);
    }
  }
  if (!document.conjecture_collector) {
    document.conjecture_collector = create_conjecture_collector(document);
  }
  for (const auto& [space, collection] : domain->rule_collections) {
    if (space == kConjecture) {
      match_ids(document, domain, collection, *document.conjecture_collector);
    }
  }
  apply_conjecture(document);
  match_ids(document, domain, all_namespace_except_conjecture);
  return true;
}

void remove_intermediate_concepts(Blackboard& document) {
  if (!document.document) return;
  for (Annotation* a : *document.document) {
    if (a->kind == Annotation::kSentence) remove_intermediates(static_cast<Sentence*>(a)->collection);
  }
}

void purge_deleted_concepts(Blackboard& document) {
  for_each_concept(document, [](Concept* c) {
    if (!c->parents) return;
    std::vector<Concept*>& parents = *c->parents;
    parents.erase(std::remove_if(parents.begin(), parents.end(), is_gone), parents.end());
  });
  if (!document.document) return;
  // A purged concept leaves its end marker too (the intermediate ones usually left it already),
  // so that no marker lists a freed concept.
  std::vector<Concept*> open;
  std::vector<Concept*> purged;
  for (Annotation* a : *document.document) {
    if (a->kind != Annotation::kSentence) continue;
    AnnotationCollection& list = static_cast<Sentence*>(a)->collection;
    open.clear();
    purged.clear();
    Annotation* inner = list.front();
    while (inner != nullptr) {
      Annotation* next = inner->next;
      if (inner->kind == Annotation::kConcept &&
          static_cast<Concept*>(inner)->flags.test(concept_flag::to_delete)) {
        auto* c = static_cast<Concept*>(inner);
        list.unlink(c);
        purged.push_back(c);
        open.push_back(c);
      } else if (inner->kind == Annotation::kEndAnnotation && !open.empty()) {
        close_intermediates(static_cast<EndAnnotation*>(inner), open, list);
      }
      inner = next;
    }
    for (Concept* c : purged) Annotation::destroy(c);
  }
}

void finish_domain_run(Blackboard& document, bool mark,
                       const std::shared_ptr<OutputFilter>& filter, bool clear) {
  if (!document.document) return;
  auto clear_sentence = [](Sentence* s) {
    s->encoded_bits.clear();
    s->extra_bits.clear();
  };
  const OutputFilter* marks = filter && !filter->names.empty() ? filter.get() : nullptr;
  // A parent may come later in the walk than its child, or in another sentence, so the gone
  // parents are dropped once every flag is final, and the purged concepts are freed only after
  // that (the parent lists still point at them until then).
  std::vector<Concept*> with_parents;
  std::vector<Concept*> purged;
  auto visit = [&](Concept* c) {
    if (c->parents && !c->parents->empty()) with_parents.push_back(c);
    if (mark) mark_import(c, marks);
    if (clear) c->encoded_id = 0;
  };
  std::vector<Concept*> open;
  for (Annotation* top : *document.document) {
    if (top->kind == Annotation::kConcept) {
      visit(static_cast<Concept*>(top));
      continue;
    }
    if (top->kind != Annotation::kSentence) {
      if (clear && top->kind == Annotation::kToken) static_cast<Token*>(top)->ids.clear();
      continue;
    }
    if (clear) clear_sentence(static_cast<Sentence*>(top));
    AnnotationCollection& list = static_cast<Sentence*>(top)->collection;
    open.clear();
    Annotation* a = list.front();
    while (a != nullptr) {
      Annotation* next = a->next;
      if (a->kind == Annotation::kToken) {
        if (clear) static_cast<Token*>(a)->ids.clear();
      } else if (clear && a->kind == Annotation::kSentence) {
        clear_sentence(static_cast<Sentence*>(a));
        clear_encoded_stream(static_cast<Sentence*>(a)->collection);
      } else if (a->kind == Annotation::kConcept) {
        auto* c = static_cast<Concept*>(a);
        pass_concept(c, open);
        if (c->flags.test(concept_flag::to_delete)) {
          // Any purged concept leaves its end marker, not only the intermediate ones.
          if (!is_intermediate(*c)) open.push_back(c);
          list.unlink(c);
          purged.push_back(c);
        } else {
          visit(c);
        }
      } else if (a->kind == Annotation::kEndAnnotation && !open.empty()) {
        close_intermediates(static_cast<EndAnnotation*>(a), open, list);
      }
      a = next;
    }
  }
  for (Concept* c : with_parents) drop_gone_parents(c);
  for (Concept* c : purged) Annotation::destroy(c);
}

void mark_output_concepts_as_import(Blackboard& document,
                                    const std::shared_ptr<OutputFilter>& filter) {
  const bool all = !filter || filter->names.empty();
  for_each_concept(document, [&](Concept* c) {
    if (c->flags.test(concept_flag::import)) return;
    if (all || filter->has(c->uri)) c->flags.set(concept_flag::import);
  });
}

}  // namespace norvik
}  // namespace jov
