// The worker pool of _norvik_sdk: native threads that analyse lists and streams of texts with
// one analyser, a list of domains and a filter, one pool per calling Python thread.
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <pybind11/stl.h>

#include "native/core/sdk.h"

namespace jov {
namespace pynorvik {

using qel::analyzer::Analyzer;
using qel::analyzer::Results;
using qel::domain::Domain;
using qel::filter::Filter;

namespace {

constexpr auto kSignalCheck = std::chrono::milliseconds(50);

// One queued text, tagged with the call that queued it.
struct Item {
  uint64_t generation;
  std::string id;
  std::string text;
};

}  // namespace

// The results of the running call, in the order the workers finished.
struct JsonResultCollector {
  std::vector<std::pair<std::string, std::string>> results;
};

// The pool of one calling thread. The workers hold their own handles of the analyser, domains
// and filter, so the Python objects may go while the pool runs. All fields are guarded by
// `access`; the destructor (the thread ends) stops and joins the workers.
struct CallerThreadData {
  std::mutex access;
  std::condition_variable work;  // a text was queued, or the pool stops
  std::condition_variable done;  // a result of the running call arrived
  std::deque<Item> input_provider_pool;
  std::vector<std::thread> threads;
  bool continue_loop = true;
  uint64_t generation = 0;
  JsonResultCollector jrc;

  ~CallerThreadData() { stop(); }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(access);
      continue_loop = false;
    }
    work.notify_all();
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
    std::lock_guard<std::mutex> lock(access);
    threads.clear();
    input_provider_pool.clear();
    jrc.results.clear();
    ++generation;
    continue_loop = true;
  }
};

namespace {

thread_local CallerThreadData call_thread_data;

// A failed input's result: its id and the error, so that a caller can tell it from a document.
std::string error_result(const std::string& id, const std::string& message) {
  nlohmann::json marker = {{"id", id}, {"exception", message}};
  return marker.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// One worker's share: its own copies of the handles and options.
struct ThreadData {
  Analyzer analyzer;
  std::vector<Domain> domains;
  Filter filter;
  Options json_options;
  CallerThreadData* caller;

  void operator()() {
    CallerThreadData& c = *caller;
    for (;;) {
      Item item;
      {
        std::unique_lock<std::mutex> lock(c.access);
        c.work.wait(lock, [&] { return !c.continue_loop || !c.input_provider_pool.empty(); });
        if (!c.continue_loop) return;
        item = std::move(c.input_provider_pool.front());
        c.input_provider_pool.pop_front();
      }
      std::string json;
      try {
        json_options["id"] = item.id;  // the document id of the result
        Results results = analyzer(item.text, json_options);
        for (const Domain& domain : domains) results = domain(Results(results));
        results = filter(Results(results));
        json = results.to_json();
      } catch (const qel::common::Exception& e) {
        std::cerr << e.what() << "\nnvk::exception in [" << item.id << "]" << e.what() << std::endl;
        json = error_result(item.id, e.what());
      } catch (const std::exception& e) {
        std::cerr << "std::exception in [" << item.id << "]" << e.what() << std::endl;
        json = error_result(item.id, e.what());
      }
      {
        std::lock_guard<std::mutex> lock(c.access);
        // A result of an abandoned call is dropped: the running call numbers its own texts.
        if (item.generation != c.generation) continue;
        c.jrc.results.emplace_back(std::move(item.id), std::move(json));
      }
      c.done.notify_all();
    }
  }
};

namespace {

// Starts a new call: older queued texts and late results no longer count.
uint64_t begin_call(CallerThreadData& c) {
  std::lock_guard<std::mutex> lock(c.access);
  if (c.threads.empty()) {
    throw exception_t("no worker pool on this thread: call mt_create_pool first", "");
  }
  c.input_provider_pool.clear();
  c.jrc.results.clear();
  return ++c.generation;
}

void queue(CallerThreadData& c, uint64_t generation, std::string id, std::string text) {
  {
    std::lock_guard<std::mutex> lock(c.access);
    c.input_provider_pool.push_back({generation, std::move(id), std::move(text)});
  }
  c.work.notify_one();
}

// Waits without the interpreter lock for `expected` results, looking for signals now and then
// so that Ctrl-C reaches Python as KeyboardInterrupt (which abandons the call).
py::list wait_for(CallerThreadData& c, size_t expected) {
  for (;;) {
    bool complete = false;
    {
      py::gil_scoped_release released;
      std::unique_lock<std::mutex> lock(c.access);
      complete = c.done.wait_for(lock, kSignalCheck,
                                 [&] { return c.jrc.results.size() >= expected; });
    }
    if (complete) break;
    if (PyErr_CheckSignals() != 0) {
      {
        std::lock_guard<std::mutex> lock(c.access);
        c.input_provider_pool.clear();
        ++c.generation;
      }
      throw py::error_already_set();
    }
  }
  std::vector<std::pair<std::string, std::string>> copy;
  {
    std::lock_guard<std::mutex> lock(c.access);
    copy = c.jrc.results;
  }
  py::list list;
  for (auto& [id, json] : copy) list.append(py::make_tuple(py::str(id), py::str(json)));
  return list;
}

void mt_create_pool(const Analyzer& analyzer, const std::vector<const Domain*>& domains,
                    const Filter& filter, const py::dict& options, int threads) {
  CallerThreadData& c = call_thread_data;
  {
    std::lock_guard<std::mutex> lock(c.access);
    if (!c.threads.empty()) return;
  }
  if (threads < 1) throw exception_t("a worker pool needs at least one thread", "");
  const Options map = convert_py_2_api_options(options);
  std::vector<Domain> list;
  for (const Domain* domain : domains) list.push_back(*domain);
  std::lock_guard<std::mutex> lock(c.access);
  c.continue_loop = true;
  for (int i = 0; i < threads; ++i) {
    c.threads.emplace_back(ThreadData{analyzer, list, filter, map, &c});
  }
}

py::list process_list(const py::dict&, int, long long batch_size,
                      const std::vector<std::string>& texts) {
  CallerThreadData& c = call_thread_data;
  const uint64_t generation = begin_call(c);
  size_t queued = 0;
  if (batch_size >= 1) {
    unsigned long long total = 0;
    for (const std::string& text : texts) {
      queue(c, generation, std::to_string(queued), text);
      ++queued;
      total += text.size();
      if (total >= static_cast<unsigned long long>(batch_size)) break;
    }
  }
  return wait_for(c, queued);
}

py::list process_input_provider(const py::dict&, int, long long, const py::iterable& items) {
  CallerThreadData& c = call_thread_data;
  const uint64_t generation = begin_call(c);
  size_t queued = 0;
  for (py::handle item : items) {
    std::string id = py::str(item.attr("id"));
    std::string text = py::str(item.attr("text"));
    queue(c, generation, std::move(id), std::move(text));
    ++queued;
  }
  return wait_for(c, queued);
}

void mt_close_pool() {
  py::gil_scoped_release released;  // a worker may be waiting for the lock in a plugin call
  call_thread_data.stop();
}

}  // namespace

void register_pool_functions(py::module_& m) {
  m.def("process_input_provider", &process_input_provider);
  m.def("process_list", &process_list);
  m.def("mt_create_pool", &mt_create_pool);
  m.def("mt_close_pool", &mt_close_pool);
}

}  // namespace pynorvik
}  // namespace jov
