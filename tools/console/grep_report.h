// The grep tool's result collector: counts of the texts listed per concept name, the
// collocations inside captures, and the reports over them (Markdown, CSV, JSON, lexicon).
#pragma once

#include <cstdint>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console_options.h"
#include "qel/common/annotation.h"
#include "tool.h"

namespace app {
namespace tool {
namespace grep {

// The concept name of every match of a plain expression; names that begin with it are
// captures.
extern const std::string CAPTURE_OUTPUT;

// Guards the one collector of the process.
extern std::mutex print_mtx;

// The captures of one collocation key: how many held at least one inner concept, and the text
// last seen for each inner concept name.
struct ColoctionData {
  int count = 0;
  std::map<std::string, std::string> texts;
};

using TextCount = std::pair<std::string, unsigned>;

struct SortByFrequency {
  bool operator()(const TextCount& a, const TextCount& b) const { return a.second < b.second; }
};
struct SortByAlfa {
  bool operator()(const TextCount& a, const TextCount& b) const { return a.first < b.first; }
};
struct SortCollcationByFrequency {
  bool operator()(const ColoctionData& a, const ColoctionData& b) const {
    return a.count > b.count;
  }
};

// The characters a lexicon entry writes with a backslash before them.
extern const std::string escape_characters;

// Appends the text of the annotations from `start` up to `stop` (exclusive; null is the end of
// the list) to `out`: the tokens' literals, or their first readings' stems, separated by one
// blank, ending after the first token that reaches `end_offset`.
void get_text(const qel::common::Annotation* start, const qel::common::Annotation* stop,
              qel::common::offset_type end_offset, std::ostringstream& out, bool stem);
// The text of the tokens that follow the concept in its list, up to its end.
std::string get_text(const qel::common::Concept& concept_, const qel::common::Annotation* stop,
                     bool stem);

// The key of a capture: the texts of the concepts it contains, each closed by a byte that
// never occurs in UTF-8 text, so different texts never share a key.
std::string get_collocation_key(const qel::common::Concept& capture,
                                const qel::common::Annotation* stop, bool stem);

// The text with a backslash before each of escape_characters.
std::string escape_lexicon_characters(const std::string& text);

// Collects what the workers list. collect_capture takes print_mtx itself; the rest is
// thread-compatible and runs once the workers are done (or under print_mtx).
class ResultCollector {
 public:
  // Counts the concept's text and, for a capture, records its inner concepts. Thread-safe.
  void collect_capture(const qel::common::AnnotationCollection& annotations,
                       const qel::common::Concept& concept_, const std::string& text);

  // Drops the empty collocations, orders and thresholds the rows and prints the report of
  // `output_type` on `out` (nothing when very silent). Meant to run once.
  void report(std::ostream& out = std::cout);

  std::string to_markdown() const;
  void stream_result_counts(std::ostream& out) const;
  void stream_collocation(std::ostream& out) const;
  void create_csv_file(std::ostream& out = std::cout) const;
  void create_lexicon(std::ostream& out = std::cout) const;

  std::map<std::string, std::map<std::string, unsigned>> counts;
  std::map<std::string, ColoctionData> collocations;
  std::vector<ColoctionData> rows;
  std::vector<std::string> columns;
  bool case_sensitive = true;
  bool very_silent = false;
  std::string output_type;
  norvik_console::Options options;
  EngineOptions engine_options;
  bool stem = true;
  int threshold = 0;
};

// The rows as one compact JSON line, {"data":[...]} or {"data":null} without rows.
void create_json_file(const ResultCollector& collector, std::ostream& out = std::cout);

}  // namespace grep
}  // namespace tool
}  // namespace app
