// The interface between the library and a plugin library, built separately: the argument
// records and the abstract class `API` that a plugin's exported data object `plugin`
// implements. The virtual operations' order and the records' layouts are shared with plugins
// built outside the library: change neither.
#pragma once

#include <cstdint>
#include <vector>

#include "api/jov_api.h"

namespace jov {
namespace norvik {
namespace plugins {

// What the data of an argument points to.
enum do_type : uint32_t {
  do_string = 0,        // a std::string of the library
  do_char_ptr = 1,      // a NUL-terminated UTF-8 text owned by the caller
  do_pydict = 4096,     // a Python dictionary; made only by the Python plugin
  do_annotation = 8192  // a document annotation, or null
};

// One argument of a plugin call; 16 bytes, shared in this layout with plugin libraries.
struct DataObject {
  DataObject(do_type t, const void* d) : type(t), data(d) {}

  do_type type;
  const void* data;
};

using Arguments = std::vector<DataObject>;

// What a plugin implements. Every operation that takes `ex` reports failure only by setting
// ex->type (1 library, 2 standard, 3 runtime, 4 logic, 5 JSON message) and ex->what_; the
// host clears the record before each. Texts returned are the plugin's, NUL-terminated UTF-8 or
// null, and are handed back to `release` once after the host copied them. Operations may be
// called from several threads at once; set_context precedes open_document, close_document and
// trigger on the same thread.
class API {
 public:
  // Once after loading, with the engine's options as JSON text; true when ready.
  virtual bool load_modules(const char* json_options, jov_exception* ex) = 0;
  virtual char* open_document(const char* module, const char* name, const Arguments& arguments,
                              jov_exception* ex) = 0;
  virtual char* close_document(const char* module, const char* name, const Arguments& arguments,
                               jov_exception* ex) = 0;
  virtual char* call(const char* module, const char* name, const Arguments& arguments,
                     jov_exception* ex) = 0;
  virtual char* trigger(const char* module, const char* name, const Arguments& arguments,
                        jov_exception* ex) = 0;
  // The document of the calling thread ends.
  virtual void release_document(jov_exception* ex) = 0;
  virtual void release(void* ptr) = 0;
  // The engine's plugin collection ends; once per name the plugin is registered under.
  virtual void delete_this(jov_exception* ex) = 0;
  // The match context of the following call; the pointer is valid during this call only.
  virtual void set_context(c_context* ctxt) = 0;
  virtual void set_document_property(const char* key, const char* value, jov_exception* ex) = 0;
  virtual ~API() = default;
};

}  // namespace plugins
}  // namespace norvik
}  // namespace jov
