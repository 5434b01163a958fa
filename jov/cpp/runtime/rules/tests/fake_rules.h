// Rules and matchers scripted by a test: a rule answers is_candidate from a flag and hands out
// matchers that return the test's matches, logging where they were asked to match.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/document/annotation.h"
#include "runtime/document/concept_insertion.h"
#include "runtime/document/profiler_interface.h"
#include "runtime/rules/matcher_interface.h"
#include "runtime/rules/rule_facade.h"

namespace jov {
namespace norvik {
namespace testing {

// Scripted rules, matchers, a concept adder and a profiler, with which a test chooses what the
// engine sees and reads back what it did. A FakeRule holds the candidate flag and the matches; the
// matchers it hands out read them through a pointer to the rule and collect copies in a list of
// their own. Calls are logged as short texts. The rule's log is a shared pointer, so several rules
// can be given one log to show the order of calls between them.
inline std::uint32_t begin_label(std::uint32_t id) { return 0x60000000u | id; }
// The id has to stay below 0x10000000, or it runs into the bits that tell begin from end:
// begin_label(0x10000001) would equal end_label(1).
inline std::uint32_t end_label(std::uint32_t id) { return 0x70000000u | id; }

// A short text of an annotation for logs: the literal, the uri, "]" or "$".
inline std::string describe(const Annotation* a) {
  if (a == nullptr) return "null";
  switch (a->kind) {
    case Annotation::kToken:
      return static_cast<const Token*>(a)->literal;
    case Annotation::kConcept:
      return static_cast<const Concept*>(a)->uri;
    case Annotation::kEndAnnotation:
      return "]";
    case Annotation::kEndOfStream:
      return "$";
  }
  // Reached for a kind without a case above.
  return "S";
}

class FakeRule : public RuleInterface {
 public:
  explicit FakeRule(std::string rule_id) : id_(std::move(rule_id)) {}

  const std::string& id() const override { return id_; }
  const std::string& attribute(const std::string& key) const override {
    // The method returns a reference, so a missing key needs a string that outlives the call.
    // Using find also avoids adding the key.
    static const std::string kEmpty;
    auto it = attributes.find(key);
    return it == attributes.end() ? kEmpty : it->second;
  }
  // The method is const but can still log, since only the pointer to the log is const here, not
  // the vector behind it.
  bool is_candidate(const Sentence*) const override {
    log->push_back(id_ + "?");
    return candidate;
  }
  std::shared_ptr<matcher::MatcherInterface> get_matcher() override;
  const BitsetArcs* bitset_walk() const override { return nullptr; }

  std::map<std::string, std::string> attributes;
  bool candidate = true;
  // What match returns over a whole range.
  matcher::Matches all;
  // What match_location returns at an annotation.
  std::map<const Annotation*, matcher::Matches> at;
  std::vector<std::string> strings;  // the string table
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();

 private:
  std::string id_;
};

class FakeMatcher : public matcher::MatcherInterface {
 public:
  explicit FakeMatcher(FakeRule* rule) : rule_(rule) {}

  // Logs the rule and the annotation, as in "r1@Ann", with a "~" added when at_start is false. The
  // end position is ignored, and a place without scripted matches adds nothing.
  void match_location(matcher::Position begin, matcher::Position, bool at_start) override {
    rule_->log->push_back(rule_->id() + "@" + describe(begin.base().get()) + (at_start ? "" : "~"));
    auto it = rule_->at.find(begin.base().get());
    if (it != rule_->at.end()) held_.insert(held_.end(), it->second.begin(), it->second.end());
  }
  void match(matcher::Position begin, matcher::Position) override {
    rule_->log->push_back(rule_->id() + " from " + describe(begin.base().get()));
    // Appends to what is already held, so results of several calls pile up until clear().
    held_.insert(held_.end(), rule_->all.begin(), rule_->all.end());
  }
  const std::string& input_symbol(int label) const override {
    // Throws std::out_of_range for a label outside the table; a negative label turns into a huge
    // index and throws as well.
    return rule_->strings.at(static_cast<size_t>(label));
  }
  matcher::Matches& matches() override { return held_; }
  void clear() override { held_.clear(); }

 private:
  // Not owned: the rule has to outlive its matchers, because each match call reads the script and
  // the log through this pointer.
  FakeRule* rule_;
  matcher::Matches held_;
};

// Defined down here because it needs the complete FakeMatcher. Each call makes a new matcher with
// an empty list.
inline std::shared_ptr<matcher::MatcherInterface> FakeRule::get_matcher() {
  return std::make_shared<FakeMatcher>(this);
}

// Records every insertion as "uri[begin,end) attributes ^parent" and passes it on to `next`,
// unless the uri is refused or there is no next adder.
class RecordingAdder : public IAddConcept {
 public:
  explicit RecordingAdder(IAddConcept* next_adder = nullptr) : next(next_adder) {}

  using IAddConcept::operator();
  Concept* operator()(AnnotationIterator first, AnnotationIterator last, const std::string& uri,
                      const std::string& attribute_text, Concept* parent,
                      const std::string& rule) override {
    std::ostringstream line;
    line << uri << "[" << describe(*first) << "," << describe(*last) << ")";
    if (!attribute_text.empty()) line << " " << attribute_text;
    if (parent != nullptr) line << " ^" << parent->uri;
    line << " by " << rule;
    // Recorded before the refusal is decided, so refused insertions show up in calls too. The
    // caller sees a refusal as a null concept.
    calls.push_back(line.str());
    if (next == nullptr || refused.count(uri) != 0) return nullptr;
    return (*next)(first, last, uri, attribute_text, parent, rule);
  }

  IAddConcept* next;
  std::set<std::string> refused;
  std::vector<std::string> calls;
};

// Writes every call into a log.
class RecordingProfiler : public profiler::ProfilerInterface {
 public:
  void init(DomainInterface*, const RuleCollectionBase& rules) override {
    log.push_back("init " + std::to_string(rules.rules.size()));
  }
  void start(const std::string& rule) override { log.push_back("start " + rule); }
  void stop(const std::string& rule) override { log.push_back("stop " + rule); }
  void hit(const std::string& rule, const Concept*) override { log.push_back("hit " + rule); }
  // Returns whatever the test put into text; it is not built from the log, and clear() leaves it
  // as it is.
  const std::string& report() const override { return text; }
  void clear() override { log.clear(); }

  std::vector<std::string> log;
  std::string text;
};

inline std::string join(const std::vector<std::string>& lines, const char* separator = "\n") {
  std::string out;
  for (const std::string& line : lines) {
    // The separator is added only once out holds something, so empty lines at the start leave no
    // trace: "" and "a" give "a".
    if (!out.empty()) out += separator;
    out += line;
  }
  return out;
}

}  // namespace testing
}  // namespace norvik
}  // namespace jov
