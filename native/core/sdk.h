// Shared parts of the _norvik_sdk module: its error types, the option conversions, the default
// engine, the interpreter-lock policy and the hand-over of annotations to Python.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>

#include "qel/analyzer.h"
#include "qel/domain.h"
#include "qel/engine.h"
#include "qel/filter.h"
#include "qel/language_identifier.h"

namespace jov {
namespace pynorvik {

namespace py = pybind11;
using Options = qel::common::Options;

// Raised as the Python exception JovException; what() is the message.
class exception_t : public std::exception {
 public:
  exception_t(std::string message, std::string extraData)
      : message(std::move(message)), extraData(std::move(extraData)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
  std::string extraData;
};

// Raised as the Python exception JovJsonException; what() is a JSON text.
class exception_json_t : public std::exception {
 public:
  explicit exception_json_t(std::string json_data) : json_data(std::move(json_data)) {}
  const char* what() const noexcept override { return json_data.c_str(); }
  std::string json_data;
};

// Every key and value through Python str(), in the dict's order; the first of two keys with the
// same text wins. Raises the pending Python error when str() or UTF-8 encoding fails. Needs
// the interpreter lock.
Options convert_py_2_api_options(const py::dict& options);
// A new dict of str: the map's entries in key order. Needs the interpreter lock.
py::dict convert_options_2_py(const Options& options);

// The default when `name` is unset; else true exactly for "true" or "True".
bool get_environment_bool(const char* name, bool default_value);

// True: analysis and domain processing keep the interpreter lock (NORVIK_LOCK_GIL, read once
// at load).
extern const bool lock_gil;

extern Options global_shared_engine_options;
// The module's engine, made from the first caller's options; shared with every object restored
// from pickled state. Thread-safe.
std::shared_ptr<qel::engine::Engine> get_default_engine(const Options& options);

// An annotation_range of the plugin module over `annotation`, or None for null. The annotation
// stays the document's. Raises the pending Python error when the module cannot be imported.
py::object make_py_range(plugin_Annotation* annotation);

void register_classes(py::module_& m);
// process_input_provider, process_list, mt_create_pool and mt_close_pool, in that order.
void register_pool_functions(py::module_& m);

}  // namespace pynorvik
}  // namespace jov
