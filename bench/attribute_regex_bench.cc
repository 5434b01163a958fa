// Attribute regex tests (`Concept::match` with a pattern value, as rules ask it) on 1, 2, 4 and
// 8 threads, each thread with its own concepts, against a bare Boost.Regex `regex_match` loop
// over the same patterns and texts with per-thread match results (the floor, patterns compiled
// once). Prints tests/s in total at each count and the ratio to the floor ("x_floor", the
// target being at least 0.8). A plain program; the best of three rounds is kept.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/regex.hpp>

#include "runtime/document/annotation.h"

namespace {

namespace norvik = jov::norvik;

constexpr long kTestsPerThread = 200000;

const std::vector<std::string>& patterns() {
  static const std::vector<std::string> list = {
      "[A-Z][a-z]+",      "(north|south|east|west)(ern)?", "\\d{4}",  "ca.*",
      ".*ville",          "[a-z]+ing",                      "(?i)new .*", "[^aeiou]+",
      "(mr|mrs|dr)\\.?",  "\\w+-\\w+",                      ".*(ly|ous)", "[A-Z]{2,5}"};
  return list;
}

const std::vector<std::string>& texts() {
  static const std::vector<std::string> list = {
      "London",   "northern", "1984",      "capital",  "Nashville", "running", "new york",
      "rhythm",   "dr.",      "well-known", "famous",  "NATO",      "city",    "southeast",
      "Paris",    "quickly",  "2026",      "cathedral"};
  return list;
}

// Total tests per second of `threads` threads each running `body` kTestsPerThread times.
template <typename MakeBody>
double rate(int threads, const MakeBody& make_body) {
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> workers;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        auto body = make_body();
        long hits = 0;
        for (long i = 0; i < kTestsPerThread; ++i) hits += body(i) ? 1 : 0;
        if (hits < 0) std::abort();  // keeps the loop
      });
    }
    for (std::thread& w : workers) w.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::max(best, threads * kTestsPerThread / seconds);
  }
  return best;
}

}  // namespace

int main() {
  const std::size_t np = patterns().size();
  const std::size_t nt = texts().size();

  // The floor: patterns compiled once, shared read-only; match results per thread.
  std::vector<boost::regex> compiled;
  for (const std::string& p : patterns()) compiled.emplace_back(p, boost::regex::perl);
  const auto floor_body = [&] {
    return [&, match = boost::smatch()](long i) mutable {
      return boost::regex_match(texts()[i % nt], match, compiled[(i / nt) % np]);
    };
  };

  // The concept path: one concept per text, each with the text as its "value" attribute.
  const auto concept_body = [&] {
    struct Body {
      std::vector<std::shared_ptr<norvik::Concept>> concepts;
      std::vector<norvik::AttributePair> wanted;
      bool operator()(long i) const {
        return concepts[i % concepts.size()]->match(wanted[(i / concepts.size()) % wanted.size()]);
      }
    };
    Body body;
    for (const std::string& text : texts()) {
      body.concepts.push_back(std::make_shared<norvik::Concept>(0, 1, "Thing", norvik::Attributes()));
      body.concepts.back()->add("value", text, norvik::own_only);
    }
    for (const std::string& p : patterns()) body.wanted.emplace_back("value", "/" + p);
    return body;
  };

  std::printf("%u hardware threads%s; %zu patterns x %zu texts, %ld tests per thread\n",
              std::thread::hardware_concurrency(),
              std::thread::hardware_concurrency() < 8 ? " (fewer than 8)" : "", np, nt,
              kTestsPerThread);
  std::printf("%-8s %16s %16s %8s %10s\n", "threads", "floor tests/s", "concept tests/s",
              "x_floor", "scaling");
  double single = 0;
  for (int threads : {1, 2, 4, 8}) {
    const double floor = rate(threads, floor_body);
    const double concept = rate(threads, concept_body);
    if (threads == 1) single = concept;
    std::printf("%-8d %16.0f %16.0f %8.3f %10.2f\n", threads, floor, concept, concept / floor,
                concept / single);
  }
  return 0;
}
