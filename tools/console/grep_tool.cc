// The grep tool's run, its workers, the document listing and its Ctrl-C sequence.
#include "grep_tool.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "grep_cache.h"
#include "interrupt.h"
#include "qel/exception.h"
#include "qel/option_keys.h"
#include "qel/pipeline.h"
#include "shared.h"

namespace app {
namespace tool {
namespace grep {

namespace fs = std::filesystem;
namespace option = qel::analyzer::option;

// Turns the given expressions into a rule file, compiles it into a domain in a temporary folder
// and applies that domain to the analysis of each input taken from the pool. A worker reads the
// analysis back from JSON, runs domain and filter over it, and has a Printer write the matches and
// pass them to the one shared collector. The report follows once the workers are joined, or comes
// early from the interrupt sequence; print_mtx and two flags see to it that just one of them
// prints it.
std::atomic<bool> thread_continue{true};
int nr_of_threads = 4;
std::vector<std::thread> threads;
ResultCollector result_collector;

namespace {

using qel::common::Annotation;
using qel::common::AnnotationType;
using qel::common::Concept;
using qel::common::Sentence;
using qel::common::Token;

// Set by the Ctrl-C sequence; the report then belongs to it.
std::atomic<bool> interrupted{false};
// Set under print_mtx by whichever prints the report first.
bool reported = false;
// The run's work folder, for the exits that skip destructors.
std::atomic<WorkFolder*> work_folder{nullptr};
// The console options of the run, for the workers' "stop_on_error".
const norvik_console::Options* run_options = nullptr;

// Ends the process at once with `status`, after the streams and the work folder.
[[noreturn]] void leave(int status) {
  if (WorkFolder* folder = work_folder.load()) folder->remove();
  // std::_Exit flushes no C++ stream, so report text still buffered in std::cout would be lost
  // without this.
  std::cout << std::flush;
  std::cerr << std::flush;
  std::_Exit(status);
}

// Runs `body`; an exception is reported against `id` and, with "stop_on_error", ends the
// process. False when `body` failed.
template <class Body>
bool guarded(const std::string& id, Body&& body) {
  std::string message;
  try {
    body();
    return true;
  } catch (const qel::common::Exception& e) {
    message = std::string("Thread: norvik::exception: ") + e.what() + " in file: " + id;
  } catch (const std::exception& e) {
    message = std::string("Thread: norvik console exception ") + e.what() + " in file: " + id;
  } catch (...) {
    message = "thread exception  in file: " + id;
  }
  // Message and newline go out in one insertion, which keeps another worker's output from falling
  // between them.
  std::cerr << (message + "\n") << std::flush;
  if (run_options != nullptr && run_options->stop_on_error) leave(255);
  return false;
}

// The concept names of the compiled expression domain.
std::set<std::string> domain_concepts(const std::string& domain) {
  std::string buffer(1024, '\0');
  int length = static_cast<int>(buffer.size());
  jov_exception ex_info;
  if (!jov_api_get_domain_concepts(domain.c_str(), &buffer[0], &length, &ex_info)) {
    qel::common::handle_exception(ex_info);
    // The first call failed without handle_exception throwing: the length it left behind becomes
    // the new size, so 5000 gives a buffer of 5000 bytes for the second and last try.
    buffer.assign(length < 0 ? 0 : static_cast<std::size_t>(length), '\0');
    if (!jov_api_get_domain_concepts(domain.c_str(), &buffer[0], &length, &ex_info)) {
      qel::common::throw_c_exception(&ex_info, "cannot allocate buffer for domain groups");
    }
  }
  qel::common::handle_exception(ex_info);
  // Cuts the buffer to the reported length, but not beyond its own size. A negative length leaves
  // an empty string, which the JSON parser rejects with an exception.
  buffer.resize(length < 0 ? 0 : std::min(static_cast<std::size_t>(length), buffer.size()));
  const nlohmann::json names = nlohmann::json::parse(buffer);
  std::set<std::string> concepts;
  for (const nlohmann::json& name : names) concepts.insert(name.get<std::string>());
  return concepts;
}

// The compile's diagnostics, when it failed, as one error that shows each faulty line with its
// expression; a good compile says nothing.
void check_compile(const char* result, const norvik_console::Options& options) {
  const nlohmann::json message = nlohmann::json::parse(result == nullptr ? "{}" : result);
  // Just an object whose "return" is false goes on. A null result was read as {} and, like any
  // object without that key, counts as a good compile.
  if (!message.is_object() || message.value("return", true) != false) return;
  std::vector<std::string> lines;
  for (const std::string& expression : options.expression) lines.push_back(expression);
  for (const std::string& raw : options.raw_expression) lines.push_back(raw);
  std::string text = "the grep expressions do not compile:";
  const nlohmann::json sink = message.value("sink", nlohmann::json::object());
  for (const auto& [file, entries] : sink.items()) {
    if (!entries.is_array()) continue;
    for (const nlohmann::json& entry : entries) {
      if (!entry.is_object() || !entry.contains("msg")) continue;
      text += "\n";
      if (entry.contains("line") && entry["line"].is_number_unsigned()) {
        const std::size_t line = entry["line"].get<std::size_t>();
        text += "[" + (line >= 1 && line <= lines.size() ? lines[line - 1] : file) + "] ";
        text += "line " + std::to_string(line);
        if (entry.contains("column")) text += ", column " + entry["column"].dump();
        text += ": ";
      }
      text += entry["msg"].is_string() ? entry["msg"].get<std::string>() : entry["msg"].dump();
    }
  }
  throw std::runtime_error(text);
}

// Prints the report once, unless the Ctrl-C sequence has taken over the run.
void report_once() {
  std::unique_lock<std::mutex> lock(print_mtx);
  if (interrupted) {
    // exit_program needs this mutex for its own report, so it must be free before this thread
    // parks. Returning instead would destroy the run's objects while the sequence is still at
    // work; the loop is there because pause() returns after each handled signal.
    lock.unlock();
    // The stop sequence reports and ends the process.
    for (;;) pause();
  }
  reported = true;
  result_collector.report(std::cout);
}

}  // namespace

WorkFolder::WorkFolder() {
  std::string pattern = (fs::temp_directory_path() / "norvik-grep-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
  // buffer, and afterwards `pattern` is the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a work folder for the grep domain: " + pattern);
  }
  root_ = pattern;
  fs::create_directory(domain());
}

WorkFolder::~WorkFolder() { remove(); }

void WorkFolder::remove() {
  // The exchange lets one caller through, whether that is leave() or the destructor. The
  // error_code overload below keeps a failed deletion from throwing out of the destructor.
  if (removed_.exchange(true)) return;
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string display_id(const norvik_console::Options& options, const std::string& id) {
  if (options.input_file.size() == 1) {
    const fs::path entry(options.input_file.front());
    std::error_code error;
    const fs::file_status status = fs::status(entry, error);
    if (!error && (fs::is_directory(status) || fs::is_regular_file(status))) {
      // With the entry "/data/in/a.txt" the parent text is "/data/in", so the id "/data/in/a.txt"
      // shows as ":grep:.../a.txt". For the folder "/data/in" the parent is "/data" and the
      // folder's name stays visible.
      return ":grep:..." + id.substr(entry.parent_path().string().size());
    }
  }
  return ":grep:" + id;
}

std::string rule_source(const norvik_console::Options& options) {
  std::string source;
  // check_compile maps a line number back to its expression by this order; change both together.
  for (const std::string& expression : options.expression) {
    source += "rule:{" + expression + "}=" + CAPTURE_OUTPUT + ";\n";
  }
  for (const std::string& raw : options.raw_expression) source += raw + "\n";
  return source;
}

// An empty `concepts` set means no restriction: the first concept of whatever name makes the
// sentence count.
bool Printer::listed(const Sentence& sentence) const {
  for (const Annotation* a : sentence.annotations) {
    if (a->type != AnnotationType::Concept) continue;
    if (concepts.empty() || concepts.count(static_cast<const Concept*>(a)->uri) != 0) return true;
  }
  return false;
}

void Printer::list() {
  for (const Annotation* a : annotations) {
    if (a->type == AnnotationType::Concept) {
      visit(static_cast<const Concept&>(*a));
      continue;
    }
    if (a->type != AnnotationType::Sentence) continue;
    const auto& sentence = static_cast<const Sentence&>(*a);
    if (!listed(sentence)) continue;
    // The document line waits for the first listed sentence and is then cleared, so it appears
    // once, and a document without such a sentence gets none.
    if (!header.empty()) {
      out << "DOCUMENT:" << header << '\n';
      header.clear();
    }
    out << "  SENTENCE:(" << sentence.begin_offset << ',' << sentence.end_offset << ") ";
    bool first = true;
    for (const Annotation* t : sentence.annotations) {
      if (t->type != AnnotationType::Token) continue;
      if (!first) out << ' ';
      first = false;
      out << static_cast<const Token*>(t)->literal;
    }
    out << '\n';
    // A second pass over the same annotations, so that the concept lines stand below the complete
    // sentence text.
    for (const Annotation* c : sentence.annotations) {
      if (c->type == AnnotationType::Concept) visit(static_cast<const Concept&>(*c));
    }
  }
}

void Printer::visit(const Concept& concept_) {
  if (!concepts.empty() && concepts.count(concept_.uri) == 0) return;
  const std::string text = get_text(concept_, end, collector->stem);
  out << "    " << concept_.uri << " -> " << text << '\n';
  // The collector takes print_mtx itself, and std::mutex is not recursive: calling visit() or
  // list() with that lock held would deadlock.
  collector->collect_capture(annotations, concept_, text);
}

void WorkerThread::operator()() {
  const norvik_console::Options& options = data.tool->options;
  // The steps that read a stored analysis back: the generic language, or, when the language
  // data has none, the console pipeline's first step (an analyzer reads its own JSON back).
  std::vector<std::shared_ptr<qel::common::CallableInterface>> reader;
  try {
    reader = qel::pipeline::Pipeline(data.tool->engine, "generic.language", data.engine_options,
                                     std::vector<std::string>(), true, true)
                 .steps;
  } catch (const std::exception&) {
    if (!data.tool->pipeline.steps.empty()) reader = {data.tool->pipeline.steps.front()};
  }
  // Without either this worker ends; the others go on.
  if (!guarded("generic.language", [&] {
        if (reader.empty()) {
          // The first attempt's exception was swallowed above. Building the pipeline again inside
          // guarded() brings such an error back with its own text; if it builds but has no steps,
          // the message below is used.
          qel::pipeline::Pipeline(data.tool->engine, "generic.language", data.engine_options,
                                  std::vector<std::string>(), true, true);
          throw std::runtime_error("No components in pipeline generic.language.");
        }
      })) {
    return;
  }
  // Checked between inputs only, so a stop request lets the current document finish.
  while (thread_continue) {
    std::shared_ptr<jov::InputPool::Entry> item = data.pool->get();
    if (!item || !std::get<1>(*item)) return;
    const jov::IInputProvider& provider = *std::get<1>(*item);
    std::string id = provider.get_id();
    guarded(id, [&] {
      const std::string text = input_text(provider);
      // The analysis is passed as a callable, which leaves it to analysis_json whether the
      // pipeline has to run for this input.
      const std::string json = analysis_json(data.store.get(), data.key, provider.get_id(), text,
                                             [&] {
                                               // `data` is this worker's own copy, so its options
                                               // can change for each input without a lock.
                                               data.engine_options[option::document_id] =
                                                   convert_windows_paths(provider.get_id());
                                               return process_pipline(*data.tool,
                                                                      data.engine_options, text)
                                                   .to_json();
                                             });
      // guarded() holds `id` by reference: a failure before this point is reported with the
      // provider's id, a later one with the display id.
      id = display_id(options, id);
      // A copy, because the "json" input type is meant for the stored analysis alone; set in
      // data.engine_options it would also reach the next input's raw text.
      EngineOptions reread = data.engine_options;
      reread[option::input_type] = "json";
      reread[option::document_id] = convert_windows_paths(id);
      // The first step takes the JSON text and the options; each later step takes the results of
      // the one before.
      qel::analyzer::Results results = (*reader.front())(json, reread);
      for (std::size_t i = 1; i < reader.size(); ++i) results = (*reader[i])(results);
      results = (*data.domain)(results);
      results = (*data.filter)(results);
      // Refers into `results`, which must therefore stay alive and unchanged until the listing is
      // done.
      const qel::common::AnnotationCollection& annotations = results.annotations();
      Printer printer(data.collector, annotations, *data.concepts, id);
      printer.list();
      const std::string listing = printer.out.str();
      if (!data.silent && !listing.empty()) std::cerr << listing << std::flush;
    });
  }
}

void exit_program(int) {
  // Set before the lock is requested, so that report_once, once it holds the lock, can see that
  // the report is no longer its own.
  interrupted = true;
  std::cerr << "Ctrl-C\n" << std::flush;
  thread_continue = false;
  std::cerr << "The results up to now.\n" << std::flush;
  {
    // Holding the lock keeps the workers' collecting out while the report reads.
    std::lock_guard<std::mutex> lock(print_mtx);
    // Already true when report_once got the lock first: this thread then waited for that report to
    // finish, and all that is left is to end the process.
    if (!reported) {
      reported = true;
      result_collector.report(std::cout);
    }
  }
  leave(255);
}

bool Tool::operator()(jov::InputPool& pool, norvik_console::Options& options,
                      const EngineOptions& engine_options) {
  on_interrupt(exit_program);
  if (options.expression.empty() && options.raw_expression.empty()) {
    std::cerr << "grep requires --expression or -e" << std::endl;
    return false;
  }
  // Every input would fail alike, and the cache key needs the pipeline text: refuse at once.
  if (pipeline.steps.empty()) throw std::runtime_error(app::kNoPipelineSteps);
  // Points at the caller's object, which guarded() reads from the worker threads, so it has to
  // outlive them.
  run_options = &options;
  // A bad "tool_options" text fails the run before anything is compiled.
  std::optional<int> threshold;
  if (!options.tool_options.empty()) {
    const nlohmann::json tool_options = nlohmann::json::parse(options.tool_options);
    if (tool_options.is_object() && tool_options.contains("threshold")) {
      threshold = tool_options["threshold"].get<int>();
    }
  }
  const std::string key = make_hash_options(stream_options(*this, engine_options));

  WorkFolder folder;
  work_folder = &folder;
  // Declared after `folder` and so destroyed before it: the pointer leave() reads is null by the
  // time the folder object goes.
  struct Forget {
    ~Forget() { work_folder = nullptr; }
  } forget;
  const std::string domain_path = folder.domain().string();
  {
    std::ofstream source(folder.domain() / "expressions.nvk", std::ios::binary | std::ios::trunc);
    source << rule_source(options);
    // Closing here flushes the text before the compiler reads it, and lets the check below catch a
    // write that failed only at the flush.
    source.close();
    if (!source) throw std::runtime_error("cannot write the rule source in " + domain_path);
  }
  jov::tlex::serialization::Database store = open_cache(cache_file(), options.reindex);
  check_compile(qel::domain::compile_domain({{qel::compiler::option::domains, domain_path}}),
                options);
  // The compiled file, not its folder: the library reads concept names from a domain file.
  const std::string domain_file = (folder.domain() / "domain.dom").string();
  const std::set<std::string> concepts = domain_concepts(domain_file);
  const qel::domain::Domain domain(engine, domain_file, qel::common::Options());
  std::string names;
  // Joins the names with commas: the set {"A", "B"} becomes "A,B".
  for (const std::string& name : concepts) names += (names.empty() ? "" : ",") + name;
  const qel::filter::Filter filter(names);

  // The collector is set up without a lock, which holds only because no worker has started yet.
  result_collector.very_silent = options.very_silent;
  result_collector.stem = options.stem;
  result_collector.output_type = options.output_type;
  result_collector.options = options;
  result_collector.threshold = options.threshold;
  result_collector.engine_options = engine_options;
  result_collector.engine_options[option::pipeline] = options.pipeline;
  // The value from "tool_options" wins: an option of 2 with {"threshold": 5} gives 5.
  if (threshold) result_collector.threshold = *threshold;
  result_collector.case_sensitive = !options.cis;

  ThreadData data;
  data.pool = &pool;
  data.tool = this;
  data.collector = &result_collector;
  data.engine_options = engine_options;
  data.store = store;
  data.domain = &domain;
  data.filter = &filter;
  data.concepts = &concepts;
  data.silent = options.very_silent || options.silent;
  data.key = key;

  nr_of_threads = options.nrof_threads;
  if (nr_of_threads == 1) {
    WorkerThread worker(data);
    worker();
  } else if (nr_of_threads > 1) {
    jov_exception ex_info;
    jov_api_engine_init_plugins(engine.ptr_, &ex_info);
    qel::common::handle_exception(ex_info);
    // Each worker gets its own ThreadData, but the domain, filter and concept set it points to
    // live in this frame, so the threads must be joined before the function returns.
    for (int i = 0; i < nr_of_threads; ++i) threads.emplace_back(WorkerThread(data));
    try {
      for (std::thread& thread : threads) thread.join();
    } catch (const std::system_error& e) {
      std::cout << "exception:" << e.what();
      for (std::thread& thread : threads) {
        // Threads joined before the failure are no longer joinable, and a second join on them
        // would throw.
        if (thread.joinable()) thread.join();
      }
      return false;
    }
  }
  report_once();
  return true;
}

}  // namespace grep
}  // namespace tool
}  // namespace app
