// Answers of regular expressions for short texts, kept by a thread from one document to the
// next: a language's documents ask its expressions of the same words again and again, and
// matching costs far more than a look-up.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/regex.h"

namespace jov {
namespace norvik {

// The answers of the last few expressions asked. An expression is held by a handle that shares
// its compiled form, so no other can come to be taken for it. Thread-compatible: one per
// thread (thread_local).
template <class Answer>
class ExpressionAnswers {
 public:
  // The answer for the text [first, last), made by make() unless kept; valid until the next
  // call.
  template <class Make>
  const Answer& get(const jov::Regex& expression, const char* first, const char* last,
                    Make make) {
    Kept& kept = kept_for(expression);
    text_.assign(first, last);
    const auto found = kept.answers.find(text_);
    if (found != kept.answers.end()) return found->second;
    Answer answer = make();
    if (kept.answers.size() >= kMostTexts) kept.answers.clear();
    return kept.answers.emplace(text_, std::move(answer)).first->second;
  }

 private:
  static constexpr std::size_t kExpressions = 4;
  static constexpr std::size_t kMostTexts = std::size_t{1} << 15;  // of one expression

  struct Kept {
    jov::Regex expression;
    std::unordered_map<std::string, Answer> answers;
  };

  Kept& kept_for(const jov::Regex& expression) {
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      if (kept_[i].expression != expression) continue;
      if (i > 0) std::swap(kept_[i], kept_[0]);  // the last asked comes first
      return kept_[0];
    }
    if (kept_.size() == kExpressions) kept_.pop_back();
    kept_.insert(kept_.begin(), Kept{expression, {}});
    return kept_[0];
  }

  std::vector<Kept> kept_;
  std::string text_;  // the text asked, its room kept
};

}  // namespace norvik
}  // namespace jov
