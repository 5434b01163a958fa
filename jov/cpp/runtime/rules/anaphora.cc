// Anaphora resolution over the calls recorded in a document.
#include "runtime/rules/anaphora.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "runtime/document/blackboard.h"
#include "runtime/document/concept_insertion.h"
#include "runtime/document/navigation.h"
#include "runtime/document/text_streams.h"
#include "util/exception.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {
namespace anaphora {
namespace {

// Resolves anaphora calls to earlier concepts in the document. A handler only records each call in
// a store kept by the document; apply later sorts the calls by where their captures begin and
// works through them in groups with the same begin. For each group, mark_candidate gathers scored
// concepts from a window of sentences, and apply_cluster filters them, picks one winner and places
// a concept with its uri and attributes over the anaphor. The store's candidate list carries the
// group between these two steps, so it has to be emptied before the next group starts.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (true) {
    const size_t at = text.find(separator, from);
    // The piece after the last separator is kept even when empty, so n separators give n + 1
    // parts: "-2:0" gives "-2" and "0", and an empty text gives one empty part.
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// The (key, value) pairs of every own attribute under the key, its value split at the first ':'.
std::vector<std::pair<std::string, std::string>> required_pairs(const Concept* anaphor) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const AttributePair& pair : anaphor->attributes.own) {
    if (pair.first != "required") continue;
    const std::string& value = to_string(pair.second);
    const size_t colon = value.find(':');
    if (colon == std::string::npos) {
      // Without a colon the key gets an empty value, so calculate_relevancy then wants the
      // attribute present and equal to the empty string. With more than one colon the rest stays
      // in the value: "a:b:c" gives "a" and "b:c".
      pairs.emplace_back(value, std::string());
    } else {
      pairs.emplace_back(value.substr(0, colon), value.substr(colon + 1));
    }
  }
  return pairs;
}

// Hands the sentence's concepts to the visitor in collection order, leaving out deleted ones. The
// visitor returns true to go on and false to stop the walk.
void walk_concepts(Sentence* sentence, const std::function<bool(Concept*)>& visit) {
  for (Annotation* a : sentence->collection) {
    if (a->kind != Annotation::kConcept) continue;
    auto* c = static_cast<Concept*>(a);
    if (c->is_deleted()) continue;
    if (!visit(c)) return;
  }
}

// Gives null as soon as the neighbour is not a sentence, so a walk over sentences ends there
// instead of skipping to a sentence further off.
Sentence* previous_sentence(Sentence* s) {
  Annotation* before = s->prev;
  if (before == nullptr || before->kind != Annotation::kSentence) return nullptr;
  return static_cast<Sentence*>(before);
}

Sentence* next_sentence(Sentence* s) {
  Annotation* after = s->next;
  if (after == nullptr || after->kind != Annotation::kSentence) return nullptr;
  return static_cast<Sentence*>(after);
}

// The start of the window after the "except" concepts, or -1.
int32_t barrier_of(const std::string& except, Sentence* end_sentence) {
  if (except.empty()) return -1;
  const std::vector<std::string> names = split(except, ':');
  // The pass keeps pointers to the strings in names, so that list must stay alive and unchanged
  // while the pass is used.
  TresPass pass;
  for (const std::string& name : names) pass.add(name, -1, -1);
  int32_t barrier = -1;
  Sentence* s = end_sentence;
  // Looks at the window's last sentence first and then at the one before it, no further.
  for (int walked = 0; s != nullptr && walked < 2 && barrier < 0; ++walked) {
    walk_concepts(s, [&](Concept* c) {
      auto item = std::find_if(pass.items.begin(), pass.items.end(),
                               [&](const TresPassItem& i) { return *i.name == c->uri; });
      if (item == pass.items.end()) return true;
      const int32_t u = c->begin;
      const int32_t v = c->end;
      if (u < pass.lower || v > pass.upper) {
        const bool encloses = std::any_of(pass.items.begin(), pass.items.end(), [&](const TresPassItem& i) {
          return i.begin != -1 && i.begin >= u && i.end <= v;
        });
        // A concept reaching outside the bounds keeps the earlier finds only when it covers one of
        // them. For "A:B", A at 10 to 12 followed by B at 8 to 14 completes the list; B at 20 to
        // 25 instead makes the pass forget A and start again from B.
        if (!encloses) {
          for (TresPassItem& i : pass.items) i.begin = i.end = -1;
          pass.lower = 2147483647;
          pass.upper = -1;
        }
      }
      item->begin = u;
      item->end = v;
      pass.lower = std::min(pass.lower, u);
      pass.upper = std::max(pass.upper, v);
      // An unseen item has begin -1, which lies below lower, so this holds only once all names
      // have been found within the current bounds.
      const bool all = std::all_of(pass.items.begin(), pass.items.end(), [&](const TresPassItem& i) {
        return i.begin >= pass.lower && i.end <= pass.upper;
      });
      if (all && pass.lower != -1) {
        // The barrier is the end of the whole sentence, not of the concept found, so candidates
        // beginning anywhere in this sentence or before it are shut out.
        barrier = s->end;
        return false;
      }
      return true;
    });
    s = previous_sentence(s);
  }
  return barrier;
}

}  // namespace

void TresPass::add(const std::string& name, int32_t begin, int32_t end) {
  for (TresPassItem& item : items) {
    if (*item.name == name) {
      item.begin = begin;
      item.end = end;
      lower = std::min(lower, begin);
      upper = std::max(upper, end);
      return;
    }
  }
  // The name must outlive the pass: callers pass their own list's texts.
  items.push_back(TresPassItem{-1, -1, &name});
}

// Captures with the same begin count as equal, which puts them next to each other for apply but in
// no fixed order. Both captures are read, so neither may be null.
bool SortReferents::operator()(const runtime::Context& a, const runtime::Context& b) const {
  return a.capture->begin < b.capture->begin;
}

// Equal scores for the same begin are left unordered here; apply_cluster settles those ties
// itself.
bool SortCandidates::operator()(const CandidateInfo& a, const CandidateInfo& b) const {
  if (a.anaphor->begin != b.anaphor->begin) return a.anaphor->begin < b.anaphor->begin;
  return a.relevancy > b.relevancy;
}

// Nothing is resolved at this point. The stored context keeps its raw pointers, so the capture and
// the document must still exist when apply runs.
std::string Handler::operator()(const runtime::Context& context) const {
  if (context.document != nullptr) get_store(*context.document)->calls.push_back(context);
  return "return : true ";
}

Store* get_store(Blackboard& document) {
  if (!document.anaphora_store) document.anaphora_store = std::make_shared<Store>();
  // The cast is unchecked, so the field may hold nothing but a Store. The document keeps ownership
  // and callers must not delete the result.
  return static_cast<Store*>(document.anaphora_store.get());
}

void apply(Blackboard* document) {
  if (document == nullptr) return;
  Store* store = get_store(*document);
  std::sort(store->calls.begin(), store->calls.end(), SortReferents());
  int32_t previous = -1;
  // The loop holds references into the list of calls, so nothing run from inside it may record
  // another call.
  for (const runtime::Context& call : store->calls) {
    // A new begin offset closes the group before it. With calls at 5, 5 and 20, both calls at 5
    // fill one candidate list, which is resolved when 20 comes up.
    if (call.capture->begin != previous) {
      apply_cluster(document);
      store->candidates.clear();
      previous = call.capture->begin;
    }
    mark_candidate(call);
  }
  // No later call closes the last group, so it is resolved here.
  apply_cluster(document);
}

bool mark_candidate(const runtime::Context& context) {
  Concept* anaphor = context.capture;
  Blackboard* document = context.document;
  if (anaphor == nullptr || document == nullptr) return false;
  const Attributes& own = anaphor->attributes.own;
  const std::vector<std::string> scope = split(get_value(own, "scope"), ':');
  // An empty scope splits into one part and is rejected like one with two colons.
  if (scope.size() != 2) {
    std::ostringstream message;
    message << "Anaphora attribute scope is not valid.";
    throw jov::Exception(message);
  }
  const int from = std::stoi(scope[0]);
  const int to = std::stoi(scope[1]);
  Sentence* sentence = context.sentence != nullptr ? context.sentence->sentence : nullptr;
  Sentence* start = move_to_sentence(*document, sentence, from);
  Sentence* end = move_to_sentence(*document, sentence, to);
  // A start lying at or behind the end of the last sentence is turned away, since the walk below
  // goes forward only and would never meet its end sentence.
  if (start == nullptr || end == nullptr || start->begin >= end->end) return false;
  const int32_t barrier = barrier_of(get_value(own, "except"), end);
  const std::string& uri = get_value(own, "concept");
  Store* store = get_store(*document);
  for (Sentence* s = start; s != nullptr; s = s == end ? nullptr : next_sentence(s)) {
    walk_concepts(s, [&](Concept* c) {
      // The uri must match exactly. A barrier of -1 holds nothing back.
      if (c->uri != uri || c->begin < barrier) return true;
      const std::pair<bool, double> scored = calculate_relevancy(anaphor, c);
      // Only concepts beginning before the anaphor qualify, which also keeps the anaphor from
      // becoming its own referent. A negative score does not exclude a candidate.
      if (scored.first && c->begin < anaphor->begin) {
        store->candidates.push_back(CandidateInfo{anaphor, c, scored.second});
      }
      return true;
    });
  }
  return true;
}

std::pair<bool, double> calculate_relevancy(Concept* anaphor, Concept* candidate) {
  for (const auto& [key, value] : required_pairs(anaphor)) {
    if (!candidate->attributes.has_attribute(key) ||
        !jov::string::iequals(candidate->attributes.get_attribute(key), value)) {
      return {false, 0};
    }
  }
  // Rules are tried in order, and the first whose value matches adds its weight and ends the
  // scoring. Each differing value under a rule's key costs 0.1 on the way. With rules
  // "number:pl:1" and "gender:male:2", a candidate with number sg and gender male gets -0.1 + 2 =
  // 1.9.
  double relevancy = 0;
  for (const AttributePair& rule : anaphor->attributes.own) {
    if (rule.first != "relevancy") continue;
    const std::vector<std::string> parts = split(to_string(rule.second), ':');
    if (parts.size() < 3) continue;
    const std::string& key = parts[0];
    const std::string& value = parts[1];
    const auto score = [&](const Attributes& attributes) {
      for (const AttributePair& pair : attributes) {
        if (pair.first != key) continue;
        // Letter case counts here, unlike in the test of required values.
        if (to_string(pair.second) == value) {
          std::istringstream weight(parts[2]);
          double w = 0;
          // A weight that is not a number reads as 0, but the rule still counts as matched and
          // ends the scoring.
          weight >> w;
          relevancy += w;
          return true;
        }
        relevancy -= 0.1;
      }
      return false;
    };
    if (score(candidate->attributes.own)) return {true, relevancy};
    if (candidate->attributes.shared && score(*candidate->attributes.shared)) {
      return {true, relevancy};
    }
  }
  return {true, relevancy};
}

void filter_invalid_required_attributes(std::vector<CandidateInfo>& candidates) {
  if (candidates.empty()) return;
  const auto pairs = required_pairs(candidates.front().anaphor);
  if (pairs.empty()) return;
  // Letter case is ignored as calculate_relevancy ignores it, so a lone candidate and one of
  // several are judged alike.
  const auto invalid = [&](const CandidateInfo& info) {
    // One differing value is enough for removal: with "gender:male" required, own values male and
    // female remove the candidate. A candidate without an own attribute under the key stays.
    for (const AttributePair& own : info.candidate->attributes.own) {
      for (const auto& [key, value] : pairs) {
        if (own.first == key && !jov::string::iequals(to_string(own.second), value)) return true;
      }
    }
    return false;
  };
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(), invalid),
                   candidates.end());
}

void filter_no_referent_attributes(std::vector<CandidateInfo>& candidates) {
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [](const CandidateInfo& info) {
                                    return info.candidate->attributes.get_attribute("_ana") ==
                                           "no_referent";
                                  }),
                   candidates.end());
}

void apply_cluster(Blackboard* document) {
  if (document == nullptr) return;
  Store* store = get_store(*document);
  std::vector<CandidateInfo>& candidates = store->candidates;
  if (candidates.empty()) return;
  // A lone candidate skips this filter, having met the required values in calculate_relevancy, but
  // still goes through the one for "no_referent".
  if (candidates.size() > 1) filter_invalid_required_attributes(candidates);
  filter_no_referent_attributes(candidates);
  if (candidates.empty()) return;
  std::sort(candidates.begin(), candidates.end(), SortCandidates());
  const auto sentence_begin = [document](const Concept* c) -> int64_t {
    SentenceInfo* s = get_sentence(*document, static_cast<unsigned>(c->begin));
    return s != nullptr ? s->sentence->begin : -1;
  };
  std::map<int32_t, CandidateInfo> kept;
  for (const CandidateInfo& info : candidates) {
    // The sort puts the highest score of each begin offset first, so later entries can take its
    // place only through the tie rule below.
    auto [at, added] = kept.emplace(info.anaphor->begin, info);
    if (added) continue;
    const CandidateInfo& best = at->second;
    bool wins = false;
    if (info.relevancy > best.relevancy) {
      wins = true;
    } else if (info.relevancy == best.relevancy) {
      const int64_t mine = sentence_begin(info.candidate);
      const int64_t theirs = sentence_begin(best.candidate);
      // On a tie the candidate in the later sentence wins, and within one sentence the earliest.
      // Of equals at 5 and 12 in a sentence beginning at 0 and one at 30 in a sentence beginning
      // at 25, the one at 30 wins; without it, the one at 5.
      wins = mine > theirs || (mine == theirs && info.candidate->begin < best.candidate->begin);
    }
    if (wins) at->second = info;
  }
  for (const auto& [offset, info] : kept) {
    Concept* anaphor = info.anaphor;
    if (anaphor->end_annotation == nullptr || !document->collector) continue;
    Concept* made = (*document->collector)(static_cast<const Annotation*>(anaphor),
                                           static_cast<const Annotation*>(anaphor->end_annotation),
                                           info.candidate->uri, "", nullptr, "anaphora");
    if (made == nullptr) continue;
    // Replaces the own attributes that the collector may have set on the new concept.
    made->attributes.own = info.candidate->attributes.own;
    made->attributes.shared = info.candidate->attributes.shared;
    // Comes after the copy, so that a canonical value brought over from the candidate is kept and
    // not doubled.
    if (!made->attributes.has_attribute("canonical")) {
      made->attributes.add("canonical", get_canonical(info.candidate), prefer_shared);
    }
  }
}

bool compare_is(const std::string& prefix, const std::string& text) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // The cast is needed because toupper is undefined for negative char values. The comparison
    // goes byte by byte.
    if (std::toupper(static_cast<unsigned char>(prefix[i])) !=
        std::toupper(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace anaphora
}  // namespace norvik
}  // namespace jov
