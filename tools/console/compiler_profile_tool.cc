// The compiler profile tool's run, workers, earlier runs and merge.
#include "compiler_profile_tool.h"

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "interrupt.h"
#include "qel/exception.h"
#include "qel/option_keys.h"
#include "shared.h"
#include "util/file.h"

namespace app {
namespace tool {
namespace compiler_profile {

using nlohmann::json;

// Runs the profiler over a pool of inputs and adds each input's report to one running total. The
// tool loads the earlier total before it starts its workers; each worker then takes an input,
// analyses it, stores its report and merges that report here under result_mtx. Merging walks both
// JSON trees, adding numbers for entries known to both and copying in new ones. The reports are
// written from the total once the workers are joined, or by the stop sequence on an interrupt.
json total_results = json::object();
WorkerThreads threads;
// Workers read this between inputs, so clearing it lets the input in hand finish.
std::atomic<bool> thread_continue{true};
std::mutex result_mtx;

namespace {

// One per thread, so the catch block in a worker can name its own input without a lock.
thread_local std::string current_id;

// The end of the run and the stop sequence write the reports one at a time.
std::mutex report_mutex;

// The workers' progress lines, each written whole: two workers' lines never mix.
std::mutex line_mutex;
void write_line(const std::string& line) {
  std::lock_guard<std::mutex> lock(line_mutex);
  std::cout << line << std::endl;
}

// The member `key` of `x`, made an empty object when missing or null. Throws the JSON
// library's type error when `x` is no object.
json& object_member(json& x, const char* key) {
  if (x.is_null()) x = json::object();
  json& member = x[key];
  if (member.is_null()) member = json::object();
  return member;
}

// The member `key` of `x`, or null when `x` is no object or lacks it.
const json* find(const json& x, const char* key) {
  if (!x.is_object()) return nullptr;
  const auto found = x.find(key);
  return found == x.end() ? nullptr : &*found;
}

// Follows the keys one level at a time and gives null at the first one missing, so callers can
// treat an incomplete report as having nothing to merge.
const json* find_path(const json& x, std::initializer_list<const char*> keys) {
  const json* at = &x;
  for (const char* key : keys) {
    at = find(*at, key);
    if (at == nullptr) return nullptr;
  }
  return at;
}

// Lines compare as JSON values compare: numbers by value, anything else by its text.
std::string line_key(const json& line) {
  if (line.is_number()) {
    std::ostringstream key;
    // Seventeen digits tell any two different doubles apart, while 12 and 12.0 both give "#12". No
    // JSON text starts with '#', so a number never meets the key of a string such as "12".
    key << std::setprecision(17) << line.get<double>();
    return "#" + key.str();
  }
  return line.dump();
}

// Indexes the total's locations by line, then looks up each reported one there instead of
// searching the array again. A total that is not an array yet, as for a file seen for the first
// time, starts empty.
void merge_locations(const json& report_locations, json& locations) {
  if (!locations.is_array()) locations = json::array();
  // Holds positions rather than pointers, since push_back may move the array's elements. A line
  // may have several positions, and each of them receives the addition.
  std::map<std::string, std::vector<std::size_t>> by_line;
  for (std::size_t i = 0; i < locations.size(); ++i) {
    by_line[line_key(locations[i].at("line"))].push_back(i);
  }
  for (const json& r : report_locations) {
    const std::string key = line_key(r.at("line"));
    const auto same = by_line.find(key);
    if (same == by_line.end()) {
      // The position is recorded before the push, when the size is still the index the new element
      // will get. A second entry for this line in the same report is then added to it, not
      // appended.
      by_line[key].push_back(locations.size());
      locations.push_back(r);
      continue;
    }
    for (const std::size_t i : same->second) {
      json& t = locations[i];
      // A total of 100 ns and 3 runs with a report of 250 ns and 2 runs becomes 350 ns and 5 runs.
      // A missing number throws.
      t["nanosec"] = t.at("nanosec").get<double>() + r.at("nanosec").get<double>();
      t["triggered"] =
          t.at("triggered").get<std::int64_t>() + r.at("triggered").get<std::int64_t>();
      const json* hits = find(r, "hits");
      if (hits == nullptr) continue;
      json& total_hits = object_member(t, "hits");
      for (const auto& [uri, hit] : hits->items()) {
        // A concept new to this location is copied whole; for a known one only "cnt" changes, so 2
        // and 5 give 7.
        const auto known = total_hits.find(uri);
        if (known == total_hits.end()) {
          total_hits[uri] = hit;
        } else {
          (*known)["cnt"] =
              known->at("cnt").get<std::int64_t>() + hit.at("cnt").get<std::int64_t>();
        }
      }
    }
  }
}

// The rules of both lists, each (file, line) once, by file and then line.
json united_rules(const json& total_rules, const json& report_rules) {
  std::set<std::pair<std::string, std::uint64_t>> rules;
  for (const json* list : {&total_rules, &report_rules}) {
    for (const json& rule : *list) {
      // The set drops duplicates and sorts, with lines compared as numbers: b:2, a:10 and a:9, b:2
      // unite to a:9, a:10, b:2. Only file and line are carried over.
      rules.emplace(rule.at("file").get<std::string>(), rule.at("line").get<std::uint64_t>());
    }
  }
  json united = json::array();
  for (const auto& [file, line] : rules) united.push_back({{"file", file}, {"line", line}});
  return united;
}

// Goes by concept and then by text. What the total lacks at either level is copied whole; only a
// text known to both sides has its rule lists united, with a missing list taken as empty.
void merge_matches(const json& report_concepts, json& concepts) {
  for (const auto& [uri, texts] : report_concepts.items()) {
    const auto known = concepts.find(uri);
    if (known == concepts.end()) {
      concepts[uri] = texts;
      continue;
    }
    for (const auto& [text, entry] : texts.items()) {
      const auto same = known->find(text);
      if (same == known->end()) {
        (*known)[text] = entry;
        continue;
      }
      try {
        const json* total_rules = find(*same, "rules");
        const json* report_rules = find(entry, "rules");
        (*same)["rules"] = united_rules(total_rules == nullptr ? json::array() : *total_rules,
                                        report_rules == nullptr ? json::array() : *report_rules);
      } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Exception: profiler: merge_results") + e.what());
      }
    }
  }
}

}  // namespace

std::string get_profile_folder() {
  const std::string folder = "profile";
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) {
    // Creates both levels in one call. The error code form does not throw, so a folder that could
    // not be made shows up when a file in it is written.
    std::filesystem::create_directories(folder + "/files", error);
  }
  return folder;
}

void read_previous_runs() {
  const std::string path = get_profile_folder() + "/profile.json";
  std::error_code error;
  // On a first run there is no file, and the total stays the empty object it was initialised with.
  if (!std::filesystem::exists(path, error)) return;
  const std::string text = jov::file::load(path.c_str());
  try {
    // The assignment happens only after the whole text has parsed, so a broken file leaves the
    // total unchanged. No lock is taken, as the tool calls this before it starts a worker.
    total_results = json::parse(text);
  } catch (const json::exception& e) {
    throw std::runtime_error("Exception: profiler: cannot read in previous_runs from [" + path +
                             "]" + e.what());
  }
}

void merge_results(const json& report, json& total) {
  try {
    // Gives a new total its basic shape, so it has a file table even when the report brings no
    // rules.
    if (find(total, "profile") == nullptr) {
      total["profile"]["rules"]["files"] = json::object();
    }
    json& profile = object_member(total, "profile");
    if (const json* files = find_path(report, {"profile", "rules", "files"})) {
      json& total_files = object_member(object_member(profile, "rules"), "files");
      for (const auto& [file, entry] : files->items()) {
        json& total_entry = object_member(total_files, file.c_str());
        json& locations = total_entry["locations"];
        const json* report_locations = find(entry, "locations");
        // The file is still entered in the total, with an empty list, although it brings no
        // locations.
        if (report_locations == nullptr) {
          if (!locations.is_array()) locations = json::array();
          continue;
        }
        merge_locations(*report_locations, locations);
      }
    }
    if (const json* concepts = find_path(report, {"profile", "matches", "concept"})) {
      merge_matches(*concepts, object_member(object_member(profile, "matches"), "concept"));
    }
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Exception: profiler: merge_results: ") + e.what());
  }
}

void WorkerThread::operator()() {
  // The flag is tested before each input is taken. An empty pool entry, or one without a provider,
  // ends the worker too.
  while (thread_continue) {
    const std::shared_ptr<jov::InputPool::Entry> item = pool.get();
    if (!item || !std::get<1>(*item)) return;
    const std::shared_ptr<jov::IInputProvider>& provider = std::get<1>(*item);
    try {
      current_id = provider->get_id();
      const std::string text = provider->get_data();
      // These options are the worker's own copy, so setting the document id here does not touch
      // another worker's input.
      engine_options[qel::analyzer::option::document_id] = convert_windows_paths(current_id);
      const qel::analyzer::Results results = process_pipline(tool, engine_options, text);
      write_line("profiling: " + current_id);
      // Only the last part of the id names the file: "in/a/doc.txt" goes to
      // "profile/files/doc.txt.json".
      const std::string path = get_profile_folder() + "/files/" +
                               std::filesystem::path(current_id).filename().string() + ".json";
      write_line("result: " + path);
      std::string report;
      if (results.ptr_ != nullptr) {
        std::size_t length = 0;
        jov_exception ex_info;
        const char* buffer = jov_api_get_profiling_json_buffer(results.ptr_, &length, &ex_info);
        // Turns an engine error into an exception before the buffer is looked at. The bytes are
        // then copied by their length while `results` is still in scope.
        qel::common::handle_exception(ex_info);
        if (buffer != nullptr) report.assign(buffer, length);
      }
      {
        // The inner block closes the file before parsing, so the raw report is kept even when it
        // does not parse. A file that does not open is skipped and the merge still goes ahead.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (file) file << std::setw(1) << report;
      }
      // Parsed before the lock is taken, so other workers wait only for the merge, and a report
      // that does not parse, an empty one included, adds nothing to the total.
      const json parsed = json::parse(report);
      std::lock_guard<std::mutex> lock(result_mtx);
      merge_results(parsed, total_results);
    } catch (const std::exception& e) {
      // Built as one string and sent with a single insertion. The loop then carries on with the
      // next input.
      std::ostringstream line;
      line << "norvik console exception [" << current_id << "] " << e.what() << '\n';
      std::cerr << line.str() << std::flush;
    }
  }
}

namespace {

void write_reports() {
  // Taken before result_mtx on every path that needs both; workers take result_mtx without this
  // one, so the two cannot deadlock. Holding result_mtx keeps the total still while it is printed.
  std::lock_guard<std::mutex> reports(report_mutex);
  std::lock_guard<std::mutex> lock(result_mtx);
  print_profiling_results(total_results);
}

}  // namespace

void exit_program(int) {
  // The reports are handed over as a callback that catches its own errors, so a failed write is
  // printed and does not escape into the stop sequence.
  threads.stop(thread_continue, [] {
    try {
      write_reports();
    } catch (const std::exception& e) {
      std::cerr << "norvik::exception: " << e.what() << std::endl;
    }
  });
}

bool Tool::operator()(jov::InputPool& pool, norvik_console::Options& options,
                      const EngineOptions& engine_options) {
  // Registered before the earlier total is read and the workers start, so an interrupt during the
  // run reaches exit_program.
  on_interrupt(exit_program);
  const int n = options.nrof_threads;
  read_previous_runs();
  jov_exception ex_info;
  jov_api_engine_init_plugins(engine.ptr_, &ex_info);
  qel::common::handle_exception(ex_info);
  for (int i = 0; i < n; ++i) {
    // Each thread owns its WorkerThread, which copies the engine options but refers to the pool,
    // this tool and the options; those must outlive the threads, which the join below ensures. The
    // lambda is mutable because the worker's call operator is not const.
    threads.start([worker = WorkerThread(pool, *this, engine_options, options)]() mutable {
      worker();
    });
  }
  threads.join();
  threads.hold_if_stopped();
  write_reports();
  return true;
}

}  // namespace compiler_profile
}  // namespace tool
}  // namespace app
