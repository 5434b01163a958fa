// The Python plugin bridge: the engine's plugin of type "python", which imports Python modules
// and calls their functions for rules and document hooks, and the per-thread state that the
// classes of the _norvik_plugin module read (the match context, the document's user dict, the
// document generation that tells a kept annotation from a live one).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <pybind11/pybind11.h>

#include "api/jov_api.h"
#include "runtime/document/plugin_api.h"

namespace nvk {
namespace python {

namespace py = pybind11;
using jov::norvik::plugins::Arguments;

// One imported Python module. Constructing imports `name` and throws py::error_already_set
// when the import fails. Needs the interpreter lock for its whole life.
class Facade {
 public:
  explicit Facade(std::string name);
  ~Facade();
  Facade(const Facade&) = delete;
  Facade& operator=(const Facade&) = delete;

  // Calls the function with the converted arguments; the host's text or null. Fills `ex` when
  // the function is missing, an argument cannot be converted or the function raises.
  char* call(const char* function, const Arguments& arguments, jov_exception* ex);

  std::string name;
  PyObject* module = nullptr;
};

// Module name to facade; a null facade records a failed import.
using FacadeCollection = std::map<std::string, std::shared_ptr<Facade>>;

// The plugin object the host loads. Every operation may be called from any thread without the
// interpreter lock; each entry into Python takes it for the calling thread.
class Plugin : public jov::norvik::plugins::API {
 public:
  bool load_modules(const char* json_options, jov_exception* ex) override;
  char* open_document(const char* module, const char* function, const Arguments& arguments,
                      jov_exception* ex) override;
  char* close_document(const char* module, const char* function, const Arguments& arguments,
                       jov_exception* ex) override;
  char* call(const char* module, const char* function, const Arguments& arguments,
             jov_exception* ex) override;
  char* trigger(const char* module, const char* function, const Arguments& arguments,
                jov_exception* ex) override;
  void release_document(jov_exception* ex) override;
  void release(void* ptr) override;
  void delete_this(jov_exception* ex) override;
  void set_context(c_context* ctxt) override;
  void set_document_property(const char* key, const char* value, jov_exception* ex) override;
  ~Plugin() override;

  bool _nolock_load_modules(const char* json_options, jov_exception* ex);
  char* _nolock_call(const char* module, const char* function, const Arguments& arguments,
                     jov_exception* ex);

  FacadeCollection py_modules;
};

// The interpreter record: true when the bridge itself started the interpreter (and so may
// finalise it).
struct python_instance {
  bool initialized_has_been_called = false;
  ~python_instance();
};

// A document's user dict; its destructor drops the dict under the interpreter lock.
struct python_user_data_object {
  python_user_data_object();
  ~python_user_data_object();
  py::dict* pydict = nullptr;
};
using python_user_data = std::shared_ptr<python_user_data_object>;

// Which document an annotation pointer belongs to: the thread's generation cell and its value
// when the pointer was taken. An untied stamp (no cell) belongs to a document kept alive by
// its holder (an SDK result).
struct DocumentStamp {
  std::shared_ptr<std::atomic<uint64_t>> cell;
  uint64_t generation = 0;
  bool valid() const { return cell == nullptr || cell->load() == generation; }
};

// The stamp for pointers taken now: tied to the thread's document while a bridge call runs on
// this thread, untied otherwise.
DocumentStamp current_stamp();

// The match context of the bridge call running on this thread; all null outside a call.
c_context* get_current_context();
python_user_data get_current_userdata();
python_user_data create_userdata();
void release_userdata();

// The pending Python error as "Python error: " type ": " value (and the traceback when
// NORVIK_LOG_LEVEL is "DEBUG"); clears the error. Needs the interpreter lock.
std::string get_python_error_message();

// A malloc'ed NUL-terminated copy, or null for "".
char* alloc_string(const std::string& text);

}  // namespace python
}  // namespace nvk
