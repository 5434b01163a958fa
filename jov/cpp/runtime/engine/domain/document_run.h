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

// Encodes the document for the domain, runs its "conjecture" collections into the document's
// conjecture collector (made on first use), spreads what it remembers, then runs every other
// namespace. Always true; errors of the encoder, the conjecture and the matching propagate.
// With `clear_first` the document's old ids are cleared as it is encoded
// (clear_and_encode_stream). One thread per document.
bool domain_match_rules(Blackboard& document, const std::shared_ptr<DomainFacade>& domain,
                        bool clear_first = false);
// Inside each sentence: flags every concept whose name begins with "$" to_delete, takes it out
// of the parents of the concepts within its span and out of its end marker, dropping a marker
// left without concepts. Top-level concepts are not visited.
void remove_intermediate_concepts(Blackboard& document);
// Drops deleted and to_delete parents from every concept's parents, then unlinks and deletes
// the to_delete concepts inside sentences, taking them out of their end markers (a marker left
// without concepts goes too); only-deleted and top-level concepts stay.
void purge_deleted_concepts(Blackboard& document);
// The same as remove_intermediate_concepts, then purge_deleted_concepts, then, when `mark` is
// set, mark_output_concepts_as_import with `filter` and, when `clear` is set, the clearing of
// the encoded ids (clear_encoded_stream), in one walk over the document.
void finish_domain_run(Blackboard& document, bool mark,
                       const std::shared_ptr<OutputFilter>& filter, bool clear = false);
// Sets "import" on every concept of the document, top level and inside sentences, deleted ones
// too, that a null or empty filter or the filter passes.
void mark_output_concepts_as_import(Blackboard& document,
                                    const std::shared_ptr<OutputFilter>& filter);

}  // namespace norvik
}  // namespace jov
