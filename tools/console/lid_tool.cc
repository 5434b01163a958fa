// The language identification tool's run, workers and section lines.
#include "lid_tool.h"

#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "interrupt.h"
#include "qel/common/printers.h"
#include "qel/exception.h"
#include "qel/option_keys.h"
#include "util/json_escape.h"

namespace app {
namespace tool {
namespace lid {

// Reads the identifier's options from a JSON text, then has workers take inputs from a shared
// pool, print a line per language section and, unless output is reduced, analyse section texts
// with an analyzer for the section's language. Below two threads one worker runs on the calling
// thread; otherwise the workers run in the shared thread group and are joined before the call
// returns. The continue flag is read between inputs, so an input in hand is finished. A failed
// input is reported and skipped, while a worker's failed start can end the run.
std::atomic<bool> thread_continue{true};
WorkerThreads threads;

namespace {

using nlohmann::json;

// Each piece goes out whole, so the lines of workers never tear.
std::mutex output_mutex;

// Callers build the full text first, so the lock is held for one write and its flush and not
// during analysis.
void write_whole(std::ostream& out, const std::string& text) {
  std::lock_guard<std::mutex> lock(output_mutex);
  out << text << std::flush;
}

void report(const std::string& id, const std::exception& e) {
  write_whole(std::cerr, "norvik console exception [" + id + "] " + e.what() + "\n");
}

}  // namespace

// Empty text returns before the parse, which would refuse it. As an example,
// {"section_data":true,"default_language":"en"} gives section_data "true" and default_language
// "en".
qel::common::Options identifier_options(const std::string& tool_options) {
  qel::common::Options lid_options;
  if (tool_options.empty()) return lid_options;
  try {
    const json parsed = json::parse(tool_options);
    if (!parsed.is_object()) return lid_options;
    for (const char* key : {"default_language", "language_codes"}) {
      if (parsed.contains(key)) lid_options[key] = parsed[key].get<std::string>();
    }
    for (const char* key : {"section_data", "long_names"}) {
      // A quoted "true" is a JSON string, so get<bool> throws and the catch below refuses the
      // whole text.
      if (parsed.contains(key)) lid_options[key] = parsed[key].get<bool>() ? "true" : "false";
    }
  } catch (const json::exception& e) {
    std::cerr << e.what() << std::endl;
    throw std::runtime_error("Invalid tool_options [" + tool_options + "]: " + e.what());
  }
  return lid_options;
}

namespace {

// A section {"begin_offset":0,"end_offset":5,"language":"en","text":"Hello"} gives "(0:5) en
// [[Hello]]". Escaping turns a line feed inside the text into \n, which keeps one line per
// section. A missing offset or language makes at() throw, so no line of that input is returned.
std::string section_lines(const json& sections) {
  std::string lines;
  for (const json& section : sections) {
    lines += "(" + std::to_string(section.at("begin_offset").get<std::int32_t>()) + ":" +
             std::to_string(section.at("end_offset").get<std::int32_t>()) + ") " +
             section.at("language").get<std::string>();
    if (section.contains("text")) {
      lines += " [[" + jov::json::escape_string(section["text"].get<std::string>()) + "]]";
    }
    lines += '\n';
  }
  return lines;
}

}  // namespace

std::string section_lines(const std::string& section_json) {
  return section_lines(json::parse(section_json));
}

const qel::analyzer::Analyzer& WorkerThread::analyzer_for(const std::string& language) {
  std::unique_ptr<qel::analyzer::Analyzer>& analyzer = analyzers_[language];
  if (!analyzer) {
    EngineOptions analyzer_options = engine_options;
    // The language is set on a copy, so the worker's own options stay neutral for the next
    // language.
    analyzer_options[qel::analyzer::option::language] = language;
    try {
      analyzer = std::make_unique<qel::analyzer::Analyzer>(tool.engine, analyzer_options);
    } catch (...) {
      // Drops the empty slot made by the lookup above; the reference to it is dead from here on,
      // so nothing may use it before the rethrow.
      analyzers_.erase(language);
      throw;
    }
  }
  return *analyzer;
}

void WorkerThread::process(const std::string& text) {
  const std::string section_json = identifier_->language_identification_section(text);
  // Identification has already run at this point, so its errors are still reported when output is
  // off.
  if (options.very_silent) return;
  const json sections = json::parse(section_json);
  write_whole(std::cout, section_lines(sections));
  if (options.silent) return;
  for (const json& section : sections) {
    if (!section.contains("text")) continue;
    const std::string section_text = section["text"].get<std::string>();
    const qel::analyzer::Analyzer& analyzer =
        analyzer_for(section.at("language").get<std::string>());
    write_whole(std::cout, "\nProcess section:" + jov::json::escape_string(section_text) + "\n");
    const qel::analyzer::Results results = analyzer(section_text);
    std::ostringstream out;
    // The printer lives inside the try block, so its closing line is in the buffer before either
    // write. On an error the part already printed goes out first, then the error travels on to be
    // reported with the input's id.
    try {
      out << "Language:" << results.language() << '\n';
      // The printer ends its open line when it goes.
      qel::common::AnnotationPrinter printer(out, !options.hide_offsets);
      for (const qel::common::Annotation* annotation : results.annotations()) {
        printer.visit(annotation);
      }
    } catch (...) {
      write_whole(std::cout, out.str());
      throw;
    }
    write_whole(std::cout, out.str());
  }
}

void WorkerThread::operator()() {
  // Made outside the loop's try block, so a failure here leaves the worker instead of being
  // reported as an input's error.
  identifier_ = std::make_unique<qel::language_identifier::LanguageIdentifier>(tool.engine,
                                                                               lid_options);
  while (thread_continue) {
    // Declared outside the try block so that the handler can name the input; it is still empty if
    // taking the input fails.
    std::string id;
    try {
      const std::shared_ptr<jov::InputPool::Entry> item = pool.get();
      if (!item || !std::get<1>(*item)) return;
      const std::shared_ptr<jov::IInputProvider>& provider = std::get<1>(*item);
      id = provider->get_id();
      print_info(item, options);
      process(provider->get_data());
    } catch (const std::exception& e) {
      report(id, e);
    }
  }
}

void exit_program(int) { threads.stop(thread_continue, nullptr, &output_mutex); }

bool Tool::operator()(jov::InputPool& pool, norvik_console::Options& options,
                      const EngineOptions& engine_options) {
  on_interrupt(exit_program);
  const qel::common::Options lid_options = identifier_options(options.tool_options);
  const int n = options.nrof_threads;
  if (n < 2) {
    WorkerThread worker(pool, *this, engine_options, options, lid_options);
    worker();
    threads.hold_if_stopped();
    return true;
  }
  jov_exception ex_info;
  jov_api_engine_init_plugins(engine.ptr_, &ex_info);
  qel::common::handle_exception(ex_info);
  // A worker that cannot start says so like a failed input; the others go on unless
  // "stop_on_error" is set or none could start.
  struct Start {
    std::mutex mutex;
    int failed = 0;
    std::exception_ptr first_error;
  };
  const auto start = std::make_shared<Start>();
  const bool stop_on_error = options.stop_on_error;
  for (int i = 0; i < n; ++i) {
    auto worker =
        std::make_shared<WorkerThread>(pool, *this, engine_options, options, lid_options);
    // The closure shares ownership of the worker and the start record. The worker refers to the
    // pool and options by reference, so the join below must come before this call returns.
    threads.start([worker, start, stop_on_error] {
      try {
        (*worker)();
      } catch (const std::exception& e) {
        report("", e);
        std::lock_guard<std::mutex> lock(start->mutex);
        ++start->failed;
        if (!start->first_error) start->first_error = std::current_exception();
        if (stop_on_error) thread_continue = false;
      }
    });
  }
  threads.join();
  threads.hold_if_stopped();
  std::lock_guard<std::mutex> lock(start->mutex);
  // With 4 threads and no "stop_on_error", 3 failed starts still return true and 4 rethrow the
  // first error; with it, a single failed start is enough.
  if (start->first_error && (stop_on_error || start->failed == n)) {
    std::rethrow_exception(start->first_error);
  }
  return true;
}

}  // namespace lid
}  // namespace tool
}  // namespace app
