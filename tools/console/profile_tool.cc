// The profile tool's run, counting and tables.
#include "profile_tool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "interrupt.h"
#include "qel/exception.h"
#include "qel/option_keys.h"
#include "shared.h"

namespace app {
namespace tool {
namespace profile {

// Measures the speed and token coverage of the pipeline and prints the figures as Markdown tables.
// An input's text is loaded first, the pipeline run is timed, and the JSON result is then counted
// as a stream of parser events. With one thread the calling thread adds to the shared totals and
// can print a table per document; with several, workers count privately, merge under a mutex and
// leave the tables to the final sums. A warm-up run precedes the timing, and the workers are
// joined before the totals are read.
Total total;
WorkerThreads threads;
std::atomic<bool> thread_continue{true};
// Guards the totals while workers run. The one-thread loop adds without it, and the final tables
// are printed after the join.
std::mutex result_mtx;

namespace {

// Kept outside the loop body so that a worker's handler can still name the input once the provider
// is out of scope.
thread_local std::string current_id;

// a / b, with one not-a-number for 0 / 0 whatever sign the platform gives it.
double ratio(double a, double b) {
  const double value = a / b;
  // Division of a nonzero number by zero is left alone: 5 / 0 stays infinity, while 0 / 0 becomes
  // the one not-a-number.
  return std::isnan(value) ? std::numeric_limits<double>::quiet_NaN() : value;
}

// Uses the stream's default format, so a double of 1234567 reads 1.23457e+06 while an integer
// keeps its digits.
template <class T>
std::string cell(const T& value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// A width pads but never cuts, so a long URI pushes its row wider. The width lasts for one value
// and is set again per cell; the left alignment would last, so it is reset at the end.
void row(std::ostream& out, const std::string& first, const std::string& second) {
  out << "| " << std::left << std::setw(20) << first << "| " << std::setw(40) << second << "| "
      << std::right << '\n';
}

void table(std::ostream& out, const std::string& first, const std::string& second) {
  row(out, first, second);
  out << "| --------------------| ----------------------------------------|\n";
}

// By count, then by URI in byte order.
void print_concepts(std::ostream& out, const std::map<std::string, std::int64_t>& counts) {
  // The map yields URIs in byte order and the stable sort keeps that order among equal counts.
  // Counts a:2, b:2, c:1 print as c, a, b and a total of 5, the most frequent next to the total.
  std::vector<std::pair<std::string, std::int64_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  table(out, " **annotations**", "count");
  std::int64_t sum = 0;
  for (const auto& [uri, count] : sorted) {
    row(out, uri, cell(count));
    sum += count;
  }
  row(out, " **total**", cell(sum));
}

// Sets the seconds only when the run succeeds. Turning the results into JSON and counting them is
// left to the caller, outside the measured time.
qel::analyzer::Results timed_run(const Tool& tool, const EngineOptions& options,
                                 const std::string& text, double& seconds) {
  const auto start = std::chrono::system_clock::now();
  qel::analyzer::Results results = process_pipline(tool, options, text);
  seconds = std::chrono::duration<double>(std::chrono::system_clock::now() - start).count();
  return results;
}

// Walks a result document's events as the client's reader reads the document: "sentences"
// (at the top or under "document") holds sentence arrays [kind, begin, end, [items]]; an item
// is a concept [2, begin, end, uri, attributes] or a token [3, begin, end, literal,
// [properties], [readings]]; other items and everything else are skipped.
class Counter : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit Counter(Printer& printer) : printer_(printer) {}

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return number(v); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& text) override {
    if (!frames_.empty()) {
      Frame& top = frames_.back();
      // Three values have passed when the URI arrives, so index 3 is the fourth element. Strings
      // at other places of a concept, such as its attributes, are not counted.
      if (top.kind == kAnnotation && top.annotation == 2 && top.index == 3) {
        ++printer_.uri_counts[text];
        if (printer_.total_uri_counts != nullptr) ++(*printer_.total_uri_counts)[text];
      } else if (top.kind == kProperties && text == "nf" && !top.unknown) {
        top.unknown = true;
        printer_.not_found += 1;
      }
    }
    return value();
  }
  bool start_object(std::size_t) override {
    // The parent's key is read before the new frame is pushed. Both the outermost object and one
    // under "document" become roots, which is how sentences are found in either place.
    const bool document = !frames_.empty() && frames_.back().kind == kRoot &&
                          frames_.back().key == "document";
    frames_.emplace_back(frames_.empty() || document ? kRoot : kOther);
    return true;
  }
  bool key(string_t& key) override {
    frames_.back().key = key;
    return true;
  }
  bool end_object() override { return end(); }
  // The parent's kind and position decide what an array is. In
  // "sentences":[[1,0,4,[[3,0,4,"Word",["nf"]]]]] the outer array holds sentences, its element is
  // a sentence, index 3 opens the items, the item starting with 3 is a token and its index 4 opens
  // the properties. That adds one sentence, one token and one not found.
  bool start_array(std::size_t) override {
    Kind kind = kOther;
    if (!frames_.empty()) {
      const Frame& top = frames_.back();
      if (top.kind == kRoot && top.key == "sentences") {
        kind = kSentences;
      } else if (top.kind == kSentences) {
        kind = kSentence;
        printer_.sentences += 1;
      } else if (top.kind == kSentence && top.index == 3) {
        kind = kItems;
      } else if (top.kind == kItems) {
        kind = kAnnotation;
      } else if (top.kind == kAnnotation && top.annotation == 3 && top.index == 4) {
        kind = kProperties;
      }
    }
    // Pushing may move the frames, so the reference to the parent must not be used after this.
    frames_.emplace_back(kind);
    return true;
  }
  bool end_array() override { return end(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& e) override {
    // Throwing ends the parse at once, so callers need not test the parser's return value.
    throw std::runtime_error(std::string("Invalid nvk/json format,") + e.what());
  }

 private:
  // Containers inside kOther become kOther too, so nothing below an unrecognised part is counted.
  enum Kind { kRoot, kSentences, kSentence, kItems, kAnnotation, kProperties, kOther };
  struct Frame {
    explicit Frame(Kind kind) : kind(kind) {}
    Kind kind;
    std::string key;
    // Number of values already completed in this container, which is also the position of the one
    // being read.
    std::size_t index = 0;
    int annotation = 0;
    bool unknown = false;
  };

  bool number(double v) {
    if (!frames_.empty()) {
      Frame& top = frames_.back();
      // The first number of an item is its type; later numbers, such as offsets, do not change it.
      // [3,10,14,...] is a token because of the 3 alone.
      if (top.kind == kAnnotation && top.index == 0) {
        top.annotation = static_cast<int>(v);
        if (top.annotation == 3) printer_.tokens += 1;
      }
    }
    return value();
  }
  bool value() {
    if (!frames_.empty()) ++frames_.back().index;
    return true;
  }
  bool end() {
    // The closed container must go first, so that the step counted next falls on its parent.
    // Closing a token's properties moves its index from 4 to 5, which keeps the readings from
    // being taken for properties.
    frames_.pop_back();
    return value();
  }

  Printer& printer_;
  std::vector<Frame> frames_;
};

}  // namespace

// Adds to the counters already in the printer, so a fresh printer is needed for the figures of a
// single document.
void Printer::count(const std::string& result_json) {
  Counter counter(*this);
  nlohmann::json::sax_parse(result_json, &counter);
}

// Keeps the same counts from annotation objects instead of JSON, going down into sentences by
// recursion. The type tag is what justifies each cast, so a case and its cast must change
// together.
void Printer::visit(const qel::common::AnnotationCollection& annotations) {
  for (const qel::common::Annotation* a : annotations) {
    switch (a->type) {
      case qel::common::AnnotationType::Sentence:
        sentences += 1;
        visit(static_cast<const qel::common::Sentence*>(a)->annotations);
        break;
      case qel::common::AnnotationType::Concept: {
        const std::string& uri = static_cast<const qel::common::Concept*>(a)->uri;
        ++uri_counts[uri];
        if (total_uri_counts != nullptr) ++(*total_uri_counts)[uri];
        break;
      }
      case qel::common::AnnotationType::Token:
        tokens += 1;
        if (static_cast<const qel::common::Token*>(a)->properties.count("nf") != 0) {
          not_found += 1;
        }
        break;
      default:
        break;
    }
  }
}

// With 200 tokens, 3 not found, in 2 seconds, coverage is 98.5, tokens/second 100 and tokensM/h
// 0.36. Without tokens the coverage is not a number.
void print_document(std::ostream& out, std::int64_t number, const std::string& id,
                    const Printer& printer, double seconds, std::int64_t bytes) {
  out << "### " << " Document(" << number << ") : " << "```" << id << "```" << '\n' << "---\n";
  table(out, "document", "count");
  row(out, " time(s)", cell(seconds));
  row(out, " sentences", cell(printer.sentences));
  row(out, " tokens", cell(printer.tokens));
  row(out, " not_found", cell(printer.not_found));
  row(out, " coverage", cell(ratio((printer.tokens - printer.not_found) * 100, printer.tokens)));
  row(out, " tokens/second", cell(ratio(printer.tokens, seconds)));
  row(out, " tokensM/h", cell(ratio(printer.tokens * 3600, seconds) / 1000000));
  row(out, " bytes", cell(bytes));
  row(out, " Mb/h", cell(ratio(static_cast<double>(bytes) * 3600, seconds) / 1000000));
  out << "---\n";
  print_concepts(out, printer.uri_counts);
}

void print_totals(std::ostream& out, const Total& t, int threads_given) {
  const auto tokens = static_cast<double>(t.tokens);
  const auto bytes = static_cast<double>(t.bytes);
  out << "---\n";
  table(out, "total", "count");
  row(out, "documents", cell(t.documents));
  row(out, "tokens", cell(t.tokens));
  row(out, "not_found", cell(t.not_found));
  // No tokens give 0 here, unlike the document table.
  row(out, "coverage", cell(t.tokens == 0 ? 0 : (t.tokens - t.not_found) * 100 / t.tokens));
  row(out, "time(s)", cell(t.seconds));
  row(out, "bytes", cell(t.bytes));
  row(out, "tokens/second", cell(ratio(tokens, t.seconds)));
  row(out, "tokensM/h", cell(ratio(tokens * 3600, t.seconds) / 1000000));
  row(out, "Mb/h", cell(ratio(bytes * 3600, t.seconds) / 1000000));
  // The seconds are summed over documents, so parallel runs overlap in them; dividing by the
  // thread count estimates the elapsed time. For 1000000 bytes, 40 summed seconds and 4 threads,
  // Mb/h is 90 and this row 360.
  row(out, "Mb/(h/thread)", cell(ratio(bytes * 3600, t.seconds / threads_given) / 1000000));
  row(out, "thread(s):", cell(threads_given));
  out << "---\n";
  print_concepts(out, t.uri_counts);
}

void WorkerThread::operator()() {
  while (thread_continue) {
    try {
      const std::shared_ptr<jov::InputPool::Entry> item = pool.get();
      if (!item || !std::get<1>(*item)) return;
      const std::shared_ptr<jov::IInputProvider>& provider = std::get<1>(*item);
      current_id = provider->get_id();
      const std::string text = provider->get_data();
      engine_options[qel::analyzer::option::document_id] = convert_windows_paths(current_id);
      double seconds = 0;
      const qel::analyzer::Results results = timed_run(tool, engine_options, text, seconds);
      // Read and counted apart, in parallel, so that only the sums wait for the lock; a
      // result that does not read adds nothing.
      Printer printer(nullptr);
      printer.count(results.to_json());
      std::lock_guard<std::mutex> lock(result_mtx);
      // Everything that can reject an input has run by now, so a failed one leaves the totals as
      // they were.
      ++total.documents;
      for (const auto& [uri, count] : printer.uri_counts) total.uri_counts[uri] += count;
      total.seconds += seconds;
      total.bytes += static_cast<std::int64_t>(text.size());
      total.tokens += static_cast<std::int64_t>(printer.tokens);
      total.not_found += static_cast<std::int64_t>(printer.not_found);
    } catch (const std::exception& e) {
      std::ostringstream line;
      line << "norvik console exception [" << current_id << "] " << e.what() << '\n';
      std::cerr << line.str() << std::flush;
    }
  }
}

void exit_program(int) { threads.stop(thread_continue); }

bool Tool::operator()(jov::InputPool& pool, norvik_console::Options& options,
                      const EngineOptions& engine_options) {
  on_interrupt(exit_program);
  const int n = options.nrof_threads;
  {
    // Loads the language and domain data before anything is timed.
    EngineOptions warm = engine_options;
    // The result is dropped and the totals are not touched, so the warm-up shows in no table.
    process_pipline(*this, warm, "Heat up engine.");
  }
  if (n == 1) {
    while (const std::shared_ptr<jov::InputPool::Entry> item = pool.get()) {
      const std::shared_ptr<jov::IInputProvider>& provider = std::get<1>(*item);
      if (!provider) break;
      // Taken before the run because it is also the document's number in its heading. An error in
      // this loop is not caught per input, as it is in a worker, but leaves the call.
      const std::int64_t number = ++total.documents;
      const std::string text = provider->get_data();
      EngineOptions input_options = engine_options;
      input_options[qel::analyzer::option::document_id] = convert_windows_paths(provider->get_id());
      double seconds = 0;
      const qel::analyzer::Results results = timed_run(*this, input_options, text, seconds);
      total.bytes += static_cast<std::int64_t>(text.size());
      total.seconds += seconds;
      // Given the shared URI counts, the printer raises both maps as it counts, so no merge
      // follows as in the workers.
      Printer printer(&total.uri_counts);
      printer.count(results.to_json());
      total.tokens += static_cast<std::int64_t>(printer.tokens);
      total.not_found += static_cast<std::int64_t>(printer.not_found);
      if (!options.silent) {
        std::ostringstream block;
        print_document(block, number, input_options[qel::analyzer::option::document_id], printer,
                       seconds, static_cast<std::int64_t>(text.size()));
        std::cout << block.str() << std::flush;
      }
    }
  } else {
    jov_exception ex_info;
    jov_api_engine_init_plugins(engine.ptr_, &ex_info);
    qel::common::handle_exception(ex_info);
    for (int i = 0; i < n; ++i) {
      // Each thread owns its worker, and mutable is needed because running it changes its options.
      // The pool and this tool are shared, so the threads must be joined before the call returns.
      threads.start([worker = WorkerThread(pool, *this, engine_options, options)]() mutable {
        worker();
      });
    }
    threads.join();
    threads.hold_if_stopped();
  }
  std::ostringstream totals;
  print_totals(totals, total, n);
  std::cout << totals.str() << std::flush;
  return true;
}

}  // namespace profile
}  // namespace tool
}  // namespace app
