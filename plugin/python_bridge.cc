// The Python plugin bridge: the exported object `plugin`, the interpreter start, the per-thread
// context and user dict, and the conversions of arguments, results and Python errors.
#include "plugin/python_bridge.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

namespace nvk {
namespace python {

namespace {

// What a thread keeps between calls: the match context the host set last, the user dict of its
// document, and the document generation that kept annotations are checked against.
struct ThreadState {
  c_context context{nullptr, nullptr, nullptr, nullptr};
  python_user_data user_data;
  std::shared_ptr<std::atomic<uint64_t>> generation =
      std::make_shared<std::atomic<uint64_t>>(1);
  void* last_document = nullptr;
  int call_depth = 0;

  ~ThreadState() {
    // Once the interpreter is gone its objects cannot be released any more.
    if (user_data && !Py_IsInitialized()) {
      user_data->pydict = nullptr;
    }
  }
};

ThreadState& thread_state() {
  thread_local ThreadState state;
  return state;
}

// The thread's document ends or changes: annotations taken so far are no longer valid.
void next_generation(ThreadState& state) { state.generation->fetch_add(1); }

std::once_flag python_started;
std::shared_ptr<python_instance> python_instance_singleton;

// Fills the record in the library's convention (type 3, the message cut to the field).
void report(jov_exception* ex, const std::string& message) {
  if (ex == nullptr) return;
  ex->type = 3;
  std::memset(ex->what_, 0, sizeof ex->what_);
  std::memcpy(ex->what_, message.data(), std::min(message.size(), sizeof ex->what_ - 1));
}

std::string qualified(const char* module, const char* function) {
  return std::string("::python::") + (module ? module : "") + "::" + (function ? function : "");
}

// The folder of this very file, so that an interpreter started here imports the image the host
// loaded, not another copy of the module.
std::string own_folder() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  return std::filesystem::absolute(info.dli_fname).parent_path().string();
}

void create_python_instance() {
  auto instance = std::make_shared<python_instance>();
  // No signal handlers: the host keeps its own SIGINT handling.
  Py_InitializeEx(0);
  // This folder, and the folder of the norvik package when it holds this file, so that the
  // default hook module norvik.plugin imports from the same package.
  const std::filesystem::path folder = own_folder();
  std::vector<std::string> entries;
  if (!folder.empty()) entries.push_back(folder.string());
  if (folder.filename() == "lib" && folder.parent_path().filename() == "package" &&
      folder.parent_path().parent_path().filename() == "norvik") {
    entries.push_back(folder.parent_path().parent_path().parent_path().string());
  }
  // In front: another installed copy of the module would be a second image with a match
  // context of its own, which the host never sets.
  PyObject* path = PySys_GetObject("path");  // borrowed
  for (size_t i = 0; i < entries.size(); ++i) {
    PyObject* entry = PyUnicode_FromString(entries[i].c_str());
    if (path != nullptr && entry != nullptr) PyList_Insert(path, static_cast<Py_ssize_t>(i), entry);
    Py_XDECREF(entry);
  }
  PyErr_Clear();
  PyObject* self = PyImport_ImportModule("_norvik_plugin");
  Py_XDECREF(self);
  PyErr_Clear();
  PyEval_SaveThread();
  instance->initialized_has_been_called = true;
  python_instance_singleton = instance;
}

void init_python_instance() { std::call_once(python_started, create_python_instance); }

// Takes the interpreter lock for the calling thread for the scope.
class GilScope {
 public:
  GilScope() : state_(PyGILState_Ensure()) {}
  ~GilScope() { PyGILState_Release(state_); }
  GilScope(const GilScope&) = delete;
  GilScope& operator=(const GilScope&) = delete;

 private:
  PyGILState_STATE state_;
};

// A text of str() of `object`, or false when str() or the encoding fails (error cleared).
bool str_of(PyObject* object, std::string& text) {
  PyObject* printed = PyObject_Str(object);
  if (printed == nullptr) {
    PyErr_Clear();
    return false;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(printed, &size);
  if (data == nullptr) {
    PyErr_Clear();
    Py_DECREF(printed);
    return false;
  }
  text.assign(data, static_cast<size_t>(size));
  Py_DECREF(printed);
  return true;
}

}  // namespace

extern "C" {
// The plugin interface object the host resolves by this name.
__attribute__((visibility("default"))) Plugin plugin;
}

namespace {

// Ends an interpreter the bridge started, once, at process exit: the module references go
// first, while the interpreter still runs (the threads' dicts went with their threads).
void finalize_if_started() {
  python_instance* instance = python_instance_singleton.get();
  if (instance == nullptr || !instance->initialized_has_been_called || !Py_IsInitialized()) {
    return;
  }
  instance->initialized_has_been_called = false;
  PyGILState_Ensure();
  plugin.py_modules.clear();
  Py_Finalize();
}

}  // namespace

python_instance::~python_instance() { finalize_if_started(); }

python_user_data_object::python_user_data_object() : pydict(new py::dict()) {}

python_user_data_object::~python_user_data_object() {
  if (pydict == nullptr) return;
  if (!Py_IsInitialized()) return;  // the interpreter took the dict with it
  GilScope gil;
  delete pydict;
  pydict = nullptr;
}

DocumentStamp current_stamp() {
  ThreadState& state = thread_state();
  DocumentStamp stamp;
  if (state.call_depth > 0) {
    stamp.cell = state.generation;
    stamp.generation = state.generation->load();
  }
  return stamp;
}

c_context* get_current_context() {
  // Outside a call the last context names a document that may be gone.
  thread_local c_context none{nullptr, nullptr, nullptr, nullptr};
  ThreadState& state = thread_state();
  if (state.call_depth == 0) {
    none = c_context{nullptr, nullptr, nullptr, nullptr};
    return &none;
  }
  return &state.context;
}

python_user_data get_current_userdata() { return thread_state().user_data; }

python_user_data create_userdata() {
  ThreadState& state = thread_state();
  GilScope gil;
  state.user_data = std::make_shared<python_user_data_object>();
  return state.user_data;
}

void release_userdata() {
  ThreadState& state = thread_state();
  if (!state.user_data) return;
  GilScope gil;
  state.user_data.reset();
}

char* alloc_string(const std::string& text) {
  if (text.empty()) return nullptr;
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

std::string get_python_error_message() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyErr_Clear();
  std::string message = "Python error: ";
  std::string text;
  if (type != nullptr && str_of(type, text)) {
    message += text;
  } else {
    message += "<unknown exception type> ";
  }
  if (value != nullptr && str_of(value, text)) {
    message += ": " + text;
  } else {
    message += "<unknown exception date> ";
  }
  const char* level = std::getenv("NORVIK_LOG_LEVEL");
  if (level != nullptr && std::strcmp(level, "DEBUG") == 0) {
    PyObject* module = PyImport_ImportModule("traceback");
    if (module == nullptr) {
      PyErr_Clear();
      message += "Unable to import traceback module.";
    } else {
      PyObject* lines = PyObject_CallMethod(module, "format_exception", "OOO", type,
                                            value ? value : Py_None,
                                            traceback ? traceback : Py_None);
      if (lines != nullptr) {
        PyObject* empty = PyUnicode_FromString("");
        PyObject* joined = empty ? PyUnicode_Join(empty, lines) : nullptr;
        if (joined != nullptr) {
          const char* data = PyUnicode_AsUTF8(joined);
          if (data != nullptr) message += std::string("\n") + data;
        }
        Py_XDECREF(joined);
        Py_XDECREF(empty);
        Py_DECREF(lines);
      }
      PyErr_Clear();
      Py_DECREF(module);
    }
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return message;
}

Facade::Facade(std::string module_name) : name(std::move(module_name)) {
  module = PyImport_ImportModule(name.c_str());
  if (module == nullptr) throw py::error_already_set();
}

Facade::~Facade() { Py_XDECREF(module); }

char* Facade::call(const char* function, const Arguments& arguments, jov_exception* ex) {
  PyObject* fn = PyObject_GetAttrString(module, function);
  if (fn == nullptr || !PyCallable_Check(fn)) {
    PyErr_Clear();
    Py_XDECREF(fn);
    report(ex, "Python function not found: " + qualified(name.c_str(), function) +
                   " (module " + name + " has no callable " + function + ")");
    return nullptr;
  }
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(arguments.size()));
  for (size_t i = 0; i < arguments.size(); ++i) {
    const auto& argument = arguments[i];
    PyObject* item = nullptr;
    switch (argument.type) {
      case jov::norvik::plugins::do_char_ptr:
        item = PyUnicode_FromString(static_cast<const char*>(argument.data));
        if (item == nullptr) {
          PyErr_Clear();
          Py_DECREF(tuple);
          Py_DECREF(fn);
          report(ex, "argument " + std::to_string(i + 1) + " of " +
                         qualified(name.c_str(), function) + " is not valid UTF-8");
          return nullptr;
        }
        break;
      case jov::norvik::plugins::do_pydict:
        item = static_cast<const py::dict*>(argument.data)->ptr();
        Py_INCREF(item);
        break;
      case jov::norvik::plugins::do_annotation:
        try {
          py::module_ classes = py::module_::import("_norvik_plugin");
          py::object capsule = py::none();
          if (argument.data != nullptr) {
            capsule = py::capsule(const_cast<void*>(argument.data), nullptr, nullptr);
          }
          item = classes.attr("annotation_range")(capsule).release().ptr();
        } catch (const std::exception& e) {
          PyErr_Clear();
          std::cerr << "error adding annotation attribute. " << e.what() << std::endl;
        }
        break;
      default:
        break;
    }
    if (item == nullptr) {
      item = Py_None;
      Py_INCREF(item);
    }
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), item);
  }
  PyObject* result = PyObject_CallObject(fn, tuple);
  Py_DECREF(tuple);
  Py_DECREF(fn);
  if (result == nullptr) {
    report(ex, get_python_error_message());
    return nullptr;
  }
  char* text = nullptr;
  if (Py_TYPE(result) == &PyBool_Type) {
    text = alloc_string(result == Py_True ? "true" : "false");
  } else if (PyUnicode_Check(result)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(result, &size);
    if (data == nullptr) {
      PyErr_Clear();
    } else {
      text = alloc_string(std::string(data, static_cast<size_t>(size)));
    }
  }
  Py_DECREF(result);
  return text;
}

bool Plugin::load_modules(const char* json_options, jov_exception* ex) {
  return _nolock_load_modules(json_options, ex);
}

bool Plugin::_nolock_load_modules(const char* json_options, jov_exception* /*ex*/) {
  nlohmann::json options =
      nlohmann::json::parse(json_options ? json_options : "", nullptr, false);
  if (options.is_object()) {
    // A domain's plugin calls run code the user named; this engine asked for none.
    auto disabled = options.find("disable_plugin_calls");
    if (disabled != options.end() && disabled->is_string() &&
        (*disabled == "true" || *disabled == "True")) {
      return false;
    }
    // The host runs the interpreter already.
    if (options.contains("pyvelmo")) return true;
  }
  // An interpreter the host started without saying so is used, never finalised here.
  if (Py_IsInitialized() && !python_instance_singleton) return true;
  init_python_instance();
  return true;
}

char* Plugin::open_document(const char* module, const char* function,
                            const Arguments& arguments, jov_exception* ex) {
  try {
    next_generation(thread_state());
    create_userdata();
  } catch (const std::exception& e) {
    report(ex, e.what());
    return nullptr;
  }
  return trigger(module, function, arguments, ex);
}

char* Plugin::close_document(const char* module, const char* function,
                             const Arguments& arguments, jov_exception* ex) {
  char* text = trigger(module, function, arguments, ex);
  try {
    release_userdata();
  } catch (const std::exception& e) {
    report(ex, e.what());
  }
  next_generation(thread_state());
  return text;
}

char* Plugin::call(const char* module, const char* function, const Arguments& arguments,
                   jov_exception* ex) {
  ThreadState& state = thread_state();
  try {
    if (!state.user_data) create_userdata();
  } catch (py::error_already_set& e) {
    std::cerr << "Error: already set " << e.what() << std::endl;
    return nullptr;
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return nullptr;
  }
  GilScope gil;
  ++state.call_depth;
  char* text = nullptr;
  try {
    text = _nolock_call(module, function, arguments, ex);
  } catch (py::error_already_set& e) {
    report(ex, std::string("Python error: ") + e.what());
  } catch (const std::exception& e) {
    report(ex, e.what());
  }
  --state.call_depth;
  return text;
}

char* Plugin::_nolock_call(const char* module, const char* function,
                           const Arguments& arguments, jov_exception* ex) {
  const std::string name = module ? module : "";
  auto found = py_modules.find(name);
  if (found == py_modules.end()) {
    std::shared_ptr<Facade> facade;
    try {
      facade = std::make_shared<Facade>(name);
    } catch (py::error_already_set& e) {
      const std::string error = e.what();
      std::cerr << "Error:[norvik_plugin] Could not import " << name << " module\n"
                << error << ")" << std::endl;
      py_modules[name] = nullptr;
      report(ex, "Python import failed: module " + name + " (for " +
                     qualified(module, function) + "): " + error);
      return nullptr;
    }
    found = py_modules.emplace(name, facade).first;
  }
  if (found->second == nullptr) {
    report(ex, "Python import failed earlier: module " + name + " (for " +
                   qualified(module, function) + ")");
    return nullptr;
  }
  return found->second->call(function ? function : "", arguments, ex);
}

char* Plugin::trigger(const char* module, const char* function, const Arguments& arguments,
                      jov_exception* ex) {
  ThreadState& state = thread_state();
  try {
    if (!state.user_data) create_userdata();
  } catch (const std::exception& e) {
    report(ex, e.what());
    return nullptr;
  }
  python_user_data keep = state.user_data;
  Arguments with_dict;
  with_dict.reserve(arguments.size() + 1);
  with_dict.emplace_back(jov::norvik::plugins::do_pydict, keep->pydict);
  with_dict.insert(with_dict.end(), arguments.begin(), arguments.end());
  return call(module, function, with_dict, ex);
}

void Plugin::release_document(jov_exception* ex) {
  try {
    release_userdata();
  } catch (const std::exception& e) {
    report(ex, e.what());
  }
  next_generation(thread_state());
}

void Plugin::release(void* ptr) { std::free(ptr); }

void Plugin::delete_this(jov_exception* /*ex*/) {
  if (!Py_IsInitialized()) return;
  GilScope gil;
  py_modules.clear();
}

void Plugin::set_context(c_context* ctxt) {
  ThreadState& state = thread_state();
  if (ctxt == nullptr) {
    state.context = c_context{nullptr, nullptr, nullptr, nullptr};
    return;
  }
  if (ctxt->blackbrd != state.last_document) {
    // Another document on this thread: its dict and annotations are not the last one's.
    next_generation(state);
    if (state.last_document != nullptr && ctxt->blackbrd != nullptr) {
      try {
        release_userdata();
      } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
      }
    }
    state.last_document = ctxt->blackbrd;
  }
  state.context = *ctxt;
}

void Plugin::set_document_property(const char* key, const char* value, jov_exception* ex) {
  ThreadState& state = thread_state();
  try {
    if (!state.user_data) create_userdata();
    GilScope gil;
    try {
      py::str k(key ? key : "");
      py::object v = value ? py::object(py::str(value)) : py::object(py::none());
      (*state.user_data->pydict)[k] = v;
    } catch (py::error_already_set& e) {
      report(ex, std::string("cannot store document property ") + (key ? key : "") + ": " +
                     e.what());
    }
  } catch (const std::exception& e) {
    report(ex, e.what());
  }
}

Plugin::~Plugin() {
  // Static destruction: the plugin goes before the interpreter record, so it finalises an
  // interpreter it started itself. Any other interpreter may be gone already: its module
  // references are left to it rather than released without its lock.
  finalize_if_started();
  for (auto& entry : py_modules) {
    if (entry.second) entry.second->module = nullptr;
  }
}

}  // namespace python
}  // namespace nvk
