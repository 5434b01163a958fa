// The _norvik_sdk module: its module functions, its two exception types, the bridge from the
// library's logging to a Python callable, the option conversions and the default engine.
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include "native/core/sdk.h"
#include "qel/object.h"

namespace jov {
namespace pynorvik {

bool get_environment_bool(const char* name, bool default_value) {
  const char* value = std::getenv(name);
  if (value == nullptr) return default_value;
  const std::string text = value;
  return text == "true" || text == "True";
}

const bool lock_gil = get_environment_bool("NORVIK_LOCK_GIL", false);

Options global_shared_engine_options = {{"language", "auto"}, {"pyvelmo", "true"}};

namespace {

std::mutex global_python_mutex;
// Never destroyed: the interpreter may be gone before static destructors run.
auto* global_shared_engine = new std::shared_ptr<qel::engine::Engine>();

// The stored log callable. Deliveries copy the pointer under the mutex and call the copy, so a
// concurrent add_logger or unset_logger never frees the callable while it runs. The mutex is
// held only for the copy or the swap, never while the interpreter lock is requested.
std::mutex logger_mutex;
auto* pylogit = new std::shared_ptr<py::function>();

std::shared_ptr<py::function> current_logger() {
  std::lock_guard<std::mutex> lock(logger_mutex);
  return *pylogit;
}

// Replaces the stored callable; the old one is dropped here, under the caller's interpreter
// lock.
void store_logger(std::shared_ptr<py::function> fn) {
  {
    std::lock_guard<std::mutex> lock(logger_mutex);
    pylogit->swap(fn);
  }
}

// Called on whatever thread logs. A Python exception of the callable is printed and swallowed
// here: it must not unwind through library code.
void global_logger_fn(unsigned short level, const char* message) {
  if (!Py_IsInitialized()) return;
  {
    std::lock_guard<std::mutex> lock(logger_mutex);
    if (!*pylogit) return;
  }
  py::gil_scoped_acquire gil;
  std::shared_ptr<py::function> fn = current_logger();
  if (!fn) return;
  try {
    (*fn)(static_cast<int>(level), py::str(message == nullptr ? "" : message));
  } catch (py::error_already_set& e) {
    e.discard_as_unraisable("norvik log callable");
  } catch (const std::exception& e) {
    PySys_WriteStderr("norvik log callable: %s\n", e.what());
  }
  fn.reset();  // with the lock held: it may be the last reference
}

void __exit__callback(PyObject*) {
  {
    std::lock_guard<std::mutex> lock(global_python_mutex);
    global_shared_engine->reset();
  }
  store_logger(nullptr);
}

// The concept names of the descriptors, descriptor order first, then the library's, as a JSON
// array of strings.
std::string get_domain_info(const std::string& descriptors) {
  std::vector<std::string> names;
  std::vector<std::string> items;
  qel::common::split(descriptors, ',', items, true);
  for (const std::string& item : items) {
    try {
      qel::domain::get_domain_concepts(item.c_str(), names);
    } catch (const std::exception& e) {
      throw exception_t(e.what(), "");
    }
  }
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& name : names) {
    if (!name.empty()) list.push_back(name);
  }
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string pipeline_expand(const std::string& description, const std::string& paths,
                            bool file_access, bool allow_dev_version,
                            const std::string& language) {
  std::vector<std::string> list;
  qel::common::split(paths, ',', list, true);
  try {
    return qel::engine::expand_pipeline(description, list, file_access, allow_dev_version,
                                        language);
  } catch (const qel::common::JsonException& e) {
    throw exception_json_t(e.what());
  }
}

bool is_valid_version_format(const std::string& version) {
  return qel::common::is_valid_version_format(version);
}

// The first argument takes no part: the dict holds every build setting. The lock is released
// during the build, whose parallel tasks may log to a Python callable.
std::string compile_domain(const std::string& /*descriptor*/, const py::dict& options) {
  const Options map = convert_py_2_api_options(options);
  try {
    py::gil_scoped_release released;
    const char* text = qel::domain::compile_domain(map);
    return text == nullptr ? std::string() : std::string(text);
  } catch (const std::exception& e) {
    throw exception_t(e.what(), "");
  }
}

void add_logger(unsigned short id, const std::string& level, py::function fn) {
  store_logger(std::make_shared<py::function>(std::move(fn)));
  qel::logging::add_logger(id, level, &global_logger_fn);
}

void unset_logger() { store_logger(nullptr); }

}  // namespace

Options convert_py_2_api_options(const py::dict& options) {
  Options map;
  for (auto item : options) {
    std::string key = py::str(item.first);
    std::string value = py::str(item.second);
    map.emplace(std::move(key), std::move(value));
  }
  return map;
}

py::dict convert_options_2_py(const Options& options) {
  py::dict dict;
  for (const auto& [key, value] : options) dict[py::str(key)] = py::str(value);
  return dict;
}

std::shared_ptr<qel::engine::Engine> get_default_engine(const Options& options) {
  std::lock_guard<std::mutex> lock(global_python_mutex);
  if (!*global_shared_engine) {
    *global_shared_engine = std::make_shared<qel::engine::Engine>(Options(options));
  }
  return *global_shared_engine;
}

py::object make_py_range(plugin_Annotation* annotation) {
  if (annotation == nullptr) return py::none();
  py::module_ plugin = py::module_::import("norvik.package.lib.norvik_plugin");
  py::capsule capsule(static_cast<void*>(annotation), nullptr, nullptr);
  return plugin.attr("annotation_range")(capsule);
}

}  // namespace pynorvik
}  // namespace jov

PYBIND11_MODULE(_norvik_sdk, m) {
  namespace sdk = jov::pynorvik;
  namespace py = pybind11;
  PyObject* cleanup = PyCapsule_New(reinterpret_cast<void*>(1), nullptr, &sdk::__exit__callback);
  if (cleanup == nullptr) throw py::error_already_set();
  m.add_object("_cleanup", py::reinterpret_steal<py::object>(cleanup));

  m.def("get_domain_info", &sdk::get_domain_info);
  m.def("pipeline_expand", &sdk::pipeline_expand);
  m.def("is_valid_version_format", &sdk::is_valid_version_format);
  m.def("compile_domain", &sdk::compile_domain);
  sdk::register_pool_functions(m);
  m.def("add_logger", &sdk::add_logger);
  m.def("unset_logger", &sdk::unset_logger);

  py::register_exception<sdk::exception_t>(m, "JovException", PyExc_Exception);
  py::register_exception<sdk::exception_json_t>(m, "JovJsonException", PyExc_Exception);

  sdk::register_classes(m);
}
