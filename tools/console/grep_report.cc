// The grep result collector and its report forms.
#include "grep_report.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include <nlohmann/json.hpp>

#include "table_printer.h"

namespace app {
namespace tool {
namespace grep {

// Counts the texts of matched concepts and reports them as Markdown, JSON, CSV or a lexicon.
// collect_capture takes one match at a time and, under print_mtx, adds to the counts per concept
// and, for captures, to the collocations and their columns. report then turns the collocations
// into sorted rows, applies the threshold and chooses the writer. It changes the collector without
// taking the lock, so it has to run after collecting has ended. The table, CSV and JSON writers
// rely on the rows it prepares, while the lexicon is written from the counts.
const std::string CAPTURE_OUTPUT = "CAPTURE";
// One lock for the whole process, so collectors also wait for each other. It guards the counts,
// columns and collocations while collect_capture changes them.
std::mutex print_mtx;
// The comma and the braces matter most to create_lexicon, which separates its entries with commas
// and encloses them in braces.
const std::string escape_characters = "\"'().;,{}[]|*?+\\/";

namespace {

using qel::common::Annotation;
using qel::common::AnnotationType;
using qel::common::Concept;
using qel::common::Token;

// Closes each text of a collocation key: 0xff never occurs in UTF-8.
constexpr char kKeySeparator = '\xff';

// Searching backwards from position 0 can match only at the start, so this is a prefix test:
// CAPTURE_1 passes, MY_CAPTURE does not.
bool is_capture(const std::string& name) { return name.rfind(CAPTURE_OUTPUT, 0) == 0; }

std::string lower(std::string text) {
  // tolower is undefined for negative values, hence the cast to unsigned char. It works byte by
  // byte, so in the C locale letters outside ASCII keep their case.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void get_text(const Annotation* start, const Annotation* stop,
              qel::common::offset_type end_offset, std::ostringstream& out, bool stem) {
  bool first = true;
  // A null `stop` is allowed; the walk then ends at `end_offset` or at the end of the list.
  for (const Annotation* a = start; a != nullptr && a != stop; a = a->next) {
    if (a->type != AnnotationType::Token) continue;
    const auto& token = static_cast<const Token&>(*a);
    if (!first) out << ' ';
    first = false;
    // In stem mode only the first morph entry counts. A token without one adds nothing, but its
    // space is already written.
    if (!stem) {
      out << token.literal;
    } else if (!token.morph_list.empty()) {
      out << token.morph_list.front().stem;
    }
    // Tested after writing, so the token that reaches the end is included: with an end of 10,
    // tokens ending at 4 and 10 are both written and the walk stops there.
    if (static_cast<unsigned>(token.end_offset) >= static_cast<unsigned>(end_offset)) break;
  }
}

std::string get_text(const Concept& concept_, const Annotation* stop, bool stem) {
  std::ostringstream out;
  get_text(concept_.next, stop, concept_.end_offset, out, stem);
  return out.str();
}

std::string get_collocation_key(const Concept& capture, const Annotation* stop, bool stem) {
  std::string key;
  qel::common::foreach_concept(capture, [&](const Concept& inner) {
    // Closing each text keeps different splits apart: "a b" and "c" give another key than "a" and
    // "b c", which would look alike if simply joined.
    key += get_text(inner, stop, stem);
    key += kKeySeparator;
    return true;
  });
  return key;
}

std::string escape_lexicon_characters(const std::string& text) {
  // Every character to escape is ASCII, and no byte of a multi-byte UTF-8 character is, so
  // a walk over the bytes copies those characters whole.
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    // The backslash is itself in the set, so one already in the text is doubled: a.b becomes a\.b
    // and a\b becomes a\\b.
    if (escape_characters.find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

void ResultCollector::collect_capture(const qel::common::AnnotationCollection&,
                                      const Concept& concept_, const std::string& text) {
  std::lock_guard<std::mutex> lock(print_mtx);
  // Folding the case merges City and city into one count. The collocations below keep the case as
  // found.
  ++counts[concept_.uri][case_sensitive ? text : lower(text)];
  if (!is_capture(concept_.uri)) return;
  // This creates the entry even when the capture turns out to hold no other concept. Its count
  // then stays 0, and report removes it.
  ColoctionData& entry = collocations[get_collocation_key(concept_, nullptr, stem)];
  bool found = false;
  qel::common::foreach_concept(concept_, [&](const Concept& inner) {
    if (is_capture(inner.uri)) return true;
    // Columns keep the order in which the concepts were first met, and the report forms use that
    // order.
    if (std::find(columns.begin(), columns.end(), inner.uri) == columns.end()) {
      columns.push_back(inner.uri);
    }
    // When a capture holds the same concept twice, the later text replaces the earlier one.
    entry.texts[inner.uri] = get_text(inner, nullptr, stem);
    found = true;
    return true;
  });
  // Counted once per capture, however many concepts it holds.
  if (found) ++entry.count;
}

void ResultCollector::report(std::ostream& out) {
  for (auto it = collocations.begin(); it != collocations.end();) {
    // erase invalidates the iterator it is given, so the loop goes on from the one it returns.
    it = it->second.count == 0 ? collocations.erase(it) : std::next(it);
  }
  rows.clear();
  for (const auto& [key, data] : collocations) rows.push_back(data);
  // Stable, so rows with equal counts stay in the order of the collocations.
  std::stable_sort(rows.begin(), rows.end(), SortCollcationByFrequency());
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [this](const ColoctionData& row) { return row.count < threshold; }),
             rows.end());
  // The rows are already prepared at this point, so a silent run leaves them in the collector all
  // the same.
  if (very_silent) return;
  if (output_type.empty() || output_type == "md") {
    out << to_markdown() << '\n';
  } else if (output_type == "json") {
    create_json_file(*this, out);
  } else if (output_type == "csv") {
    create_csv_file(out);
  } else if (output_type == "nvk") {
    create_lexicon(out);
  }
  out << std::flush;
}

std::string ResultCollector::to_markdown() const {
  std::ostringstream out;
  const std::time_t now = std::time(nullptr);
  char when[64] = "\n";
  // ctime_r needs room for at least 26 characters, and its text ends with a newline of its own.
  ctime_r(&now, when);
  out << "# Norvik Corpus Analysis Tool\n";
  out << "## Run " << when << '\n';
  out << "### options:\n";
  out << "* pipeline:" << options.pipeline << '\n';
  const auto domains = engine_options.find("domains");
  out << "* domains:[" << (domains == engine_options.end() ? "" : domains->second) << "]\n";
  for (const std::string& file : options.input_file) out << "* corpus:[" << file << "]\n";
  for (const std::string& text : options.input_text) out << "* text:[" << text << "]\n";
  out << "* threshold:" << threshold << '\n';
  std::string expressions;
  // The leading tab makes Markdown show each expression as code, so characters such as * are not
  // read as formatting.
  for (const std::string& expression : options.expression) expressions += '\t' + expression + '\n';
  out << "\n### expression:\n" << expressions;
  stream_result_counts(out);
  if (!rows.empty()) {
    out << "\n## Collocations:\n\n" << expressions;
    stream_collocation(out);
  }
  return out.str();
}

void ResultCollector::stream_result_counts(std::ostream& out) const {
  for (const auto& [name, texts] : counts) {
    // The map is ordered by text, so its pairs are copied into a vector to be sorted by count.
    std::vector<TextCount> pairs(texts.begin(), texts.end());
    std::stable_sort(pairs.begin(), pairs.end(), SortByFrequency());
    // The cast relies on a threshold of 0 or more: -1 would become 4294967295 and empty the table.
    // With 3, a text seen twice is left out.
    const auto limit = static_cast<unsigned>(threshold);
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                               [limit](const TextCount& pair) { return pair.second < limit; }),
                pairs.end());
    out << "\n## " << name << '\n';
    TablePrinter table("", static_cast<std::int32_t>(pairs.size()), 2, out);
    table.show_index = false;
    table.names = {"cnt", "literal"};
    table.widths = {5, 30};
    table.alignments = {":---:", ":---"};
    for (const TextCount& pair : pairs) table << pair.second << pair.first;
    out << '\n';
  }
}

void ResultCollector::stream_collocation(std::ostream& out) const {
  out << '\n';
  // One column more than `columns`, for the count. Names, widths and alignments need an entry for
  // each column, in the order in which the cells are streamed below.
  TablePrinter table("", static_cast<std::int32_t>(rows.size()),
                     static_cast<std::int32_t>(columns.size()) + 1, out);
  table.show_index = false;
  table.names = {"cnt"};
  table.widths = {5};
  table.alignments = {":---:"};
  for (const std::string& name : columns) {
    table.names.push_back(name);
    table.widths.push_back(20);
    table.alignments.push_back("---:");
  }
  for (const ColoctionData& row : rows) {
    table << row.count;
    for (const std::string& name : columns) {
      const auto text = row.texts.find(name);
      // The empty cell keeps the texts after it under their own headings.
      table << (text == row.texts.end() ? std::string() : text->second);
    }
  }
  out << '\n';
}

void ResultCollector::create_csv_file(std::ostream& out) const {
  out << "cnt";
  for (const std::string& name : columns) out << ',' << name;
  out << '\n';
  for (const ColoctionData& row : rows) {
    out << row.count;
    for (const std::string& name : columns) {
      out << ',';
      const auto text = row.texts.find(name);
      // The comma is already written, so a row without this concept still has the full number of
      // fields.
      if (text == row.texts.end()) continue;
      out << '"';
      for (char c : text->second) {
        // CSV doubles a quote inside a quoted field: say "hi" becomes "say ""hi""". The outer
        // quotes also protect commas and line breaks in the text.
        if (c == '"') out << '"';
        out << c;
      }
      out << '"';
    }
    out << '\n';
  }
}

void ResultCollector::create_lexicon(std::ostream& out) const {
  std::cerr << "generating lexicon ..." << std::endl;
  for (const auto& [name, texts] : counts) {
    // Works from the counts, so the threshold is not applied and each counted text is listed.
    std::vector<TextCount> pairs(texts.begin(), texts.end());
    std::stable_sort(pairs.begin(), pairs.end(), SortByAlfa());
    out << "// Norvik Generated lexicon. \n" << "lexicon:{\n";
    for (const TextCount& pair : pairs) out << escape_lexicon_characters(pair.first) << ",\n";
    out << "} = " << name << ";\n";
  }
}

void create_json_file(const ResultCollector& collector, std::ostream& out) {
  // push_back turns the null into an array. Without rows the output is {"data":null}, which a
  // reader has to accept besides an array.
  nlohmann::json data;  // null until a row is added
  for (const ColoctionData& row : collector.rows) {
    nlohmann::json item = nlohmann::json::object();
    item["cnt"] = row.count;
    for (const std::string& name : collector.columns) {
      const auto text = row.texts.find(name);
      // A concept the row lacks is left out of the object, not written as an empty string.
      if (text != row.texts.end()) item[name] = text->second;
    }
    data.push_back(std::move(item));
  }
  nlohmann::json document = nlohmann::json::object();
  document["data"] = std::move(data);
  // A text cut inside a character comes out with a replacement character, not as an error.
  out << document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace grep
}  // namespace tool
}  // namespace app
