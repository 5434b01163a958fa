// Answers of regular expressions for short texts, kept by a thread from one document to the
// next: a language's documents ask its expressions of the same words again and again, and
// matching costs far more than a look-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/bytes.h"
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
    const std::string_view text(first, static_cast<std::size_t>(last - first));
    const uint32_t hash = bytes::hash(first, text.size());
    if (Place* found = kept.find(text, hash)) return found->answer;
    Answer answer = make();
    if (kept.count >= kMostTexts) kept.clear();
    return kept.add(text, hash, std::move(answer));
  }

 private:
  static constexpr std::size_t kExpressions = 4;
  static constexpr std::size_t kMostTexts = std::size_t{1} << 15;  // of one expression

  // A text and its answer in an open-addressed table: a question mostly reads one place, where
  // a node-based map reads a bucket and then a node elsewhere.
  struct Place {
    uint32_t hash = 0;
    bool used = false;
    std::string text;
    Answer answer{};
  };

  struct Kept {
    jov::Regex expression;
    std::vector<Place> places;  // a power of two of them, at most half used
    std::size_t count = 0;

    Place* find(std::string_view text, uint32_t hash) {
      if (places.empty()) return nullptr;
      const std::size_t mask = places.size() - 1;
      for (std::size_t i = hash & mask; places[i].used; i = (i + 1) & mask) {
        Place& place = places[i];
        if (place.hash == hash && place.text == text) return &place;
      }
      return nullptr;
    }

    // `text` is not kept yet.
    const Answer& add(std::string_view text, uint32_t hash, Answer answer) {
      if (2 * (count + 1) > places.size()) grow();
      Place& place = free_place(hash);
      place.hash = hash;
      place.used = true;
      place.text.assign(text);
      place.answer = std::move(answer);
      ++count;
      return place.answer;
    }

    void clear() {
      for (Place& place : places) place = Place();
      count = 0;
    }

   private:
    Place& free_place(uint32_t hash) {
      const std::size_t mask = places.size() - 1;
      std::size_t i = hash & mask;
      while (places[i].used) i = (i + 1) & mask;
      return places[i];
    }

    void grow() {
      std::vector<Place> old(places.empty() ? 64 : 2 * places.size());
      old.swap(places);
      for (Place& place : old) {
        if (place.used) free_place(place.hash) = std::move(place);
      }
    }
  };

  Kept& kept_for(const jov::Regex& expression) {
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      if (kept_[i].expression != expression) continue;
      if (i > 0) std::swap(kept_[i], kept_[0]);  // the last asked comes first
      return kept_[0];
    }
    if (kept_.size() == kExpressions) kept_.pop_back();
    kept_.insert(kept_.begin(), Kept{expression, {}, 0});
    return kept_[0];
  }

  std::vector<Kept> kept_;
};

}  // namespace norvik
}  // namespace jov
