// The native test plugin library: its exported object `plugin`.
#include "runtime/engine/tests/plugin/test_plugin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

using jov::norvik::plugins::Arguments;
using jov::norvik::plugins::DataObject;

// Strings for the caller are allocated with malloc, terminator included, because release() gives
// them back with free. The two must stay a pair.
char* copy(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Fills the caller's error record. The buffer is cleared first so that nothing of an older, longer
// message remains, and longer text is cut at the buffer's size. A message that fills the buffer
// has no terminator, so readers must go by the size.
void report(jov_exception* ex, int type, const std::string& message) {
  ex->type = type;
  std::memset(ex->what_, 0, sizeof ex->what_);
  std::memcpy(ex->what_, message.data(), std::min(message.size(), sizeof ex->what_));
}

}  // namespace

// Outside the unnamed namespace: the exported object must have external linkage.
class NativeTestPlugin : public jov::norvik::testing::TestPlugin {
 public:
  // The mode is chosen by searching the raw JSON text, so the option must be written without
  // spaces around the colon. Returning false and reporting an error are separate outcomes: the
  // error mode fills the record and still returns true.
  bool load_modules(const char* json_options, jov_exception* ex) override {
    note("load_modules");
    const std::string options = json_options;
    if (options.find("\"test_plugin\":\"false\"") != std::string::npos) return false;
    if (options.find("\"test_plugin\":\"error\"") != std::string::npos) {
      report(ex, 4, "bad options");
      return true;
    }
    // This is set after the call has been noted, so load_modules is recorded under the previous
    // setting. The false and error modes return earlier and leave the setting as it was.
    quiet = options.find("\"test_plugin\":\"quiet\"") != std::string::npos;
    if (options.find("\"test_plugin\":\"throw\"") != std::string::npos) {
      throw std::runtime_error("load thrown");
    }
    return true;
  }
  char* open_document(const char* module, const char* name, const Arguments& arguments,
                      jov_exception* ex) override {
    return answer("open_document", module, name, arguments, ex);
  }
  char* close_document(const char* module, const char* name, const Arguments& arguments,
                       jov_exception* ex) override {
    return answer("close_document", module, name, arguments, ex);
  }
  char* call(const char* module, const char* name, const Arguments& arguments,
             jov_exception* ex) override {
    return answer("call", module, name, arguments, ex);
  }
  char* trigger(const char* module, const char* name, const Arguments& arguments,
                jov_exception* ex) override {
    return answer("trigger", module, name, arguments, ex);
  }
  void release_document(jov_exception*) override { note("release_document"); }
  // The text is noted before the memory is freed. The pointer must be a terminated string made by
  // copy(), never null.
  void release(void* ptr) override {
    note(std::string("release ") + static_cast<char*>(ptr));
    std::free(ptr);
  }
  // The plugin is a global object and not on the heap, so the call is only recorded and nothing is
  // deleted.
  void delete_this(jov_exception*) override { note("delete_this"); }
  void set_context(c_context* ctxt) override {
    if (quiet) return;
    std::string line = "set_context";
    // The line records which pointers are set, in this fixed order: with only the first and third
    // present it reads "set_context 1 0 1 0".
    for (void* field : {ctxt->blackbrd, ctxt->sent, ctxt->rule, ctxt->capture}) {
      line += field != nullptr ? " 1" : " 0";
    }
    // One lock covers both the saved context and the record, so they stay in step. Calling note()
    // here instead would lock the same mutex twice.
    std::lock_guard<std::mutex> lock(mutex);
    context = *ctxt;
    record.push_back(line);
  }
  void set_document_property(const char* key, const char* value, jov_exception* ex) override {
    note(std::string("property ") + key + "=" + value);
    // The property is already recorded at this point, so a refused one appears in the record too.
    if (std::string(key) == "fail") report(ex, 1, "property refused");
  }

 private:
  void note(const std::string& line) {
    if (quiet) return;
    std::lock_guard<std::mutex> lock(mutex);
    record.push_back(line);
  }

  // Shared by the four operations above; the function name alone selects the behaviour, and the
  // operation only appears in the record.
  char* answer(const char* operation, const char* module, const char* name,
               const Arguments& arguments, jov_exception* ex) {
    std::string joined;
    for (const DataObject& a : arguments) {
      // Only string arguments are joined, others are skipped without a trace: "a", a number and
      // "b" give "a,b".
      if (a.type != jov::norvik::plugins::do_char_ptr) continue;
      if (!joined.empty()) joined += ",";
      joined += static_cast<const char*>(a.data);
    }
    // Noted before the answer is chosen, so calls that fail or throw are recorded as well.
    note(std::string(operation) + " " + module + " " + name + " " + joined);
    const std::string function = name;
    if (function == "echo") return copy(joined);
    // The prefix has seven characters, so "answer_yes" returns "yes".
    if (function.rfind("answer_", 0) == 0) return copy(function.substr(7));
    if (function == "null") return nullptr;
    if (function == "fail") {
      report(ex, 3, "plugin failed");
      // An error and a result are returned together, so the caller has a string to release even
      // though the call failed.
      return copy("partial");
    }
    if (function == "long") {
      ex->type = 3;
      // Every byte is filled and no terminator is left, which tests that the reader stops at the
      // end of the buffer.
      std::memset(ex->what_, 'x', sizeof ex->what_);
      return nullptr;
    }
    if (function == "type7") {
      ex->type = 7;
      return copy("seven");
    }
    if (function == "throw") throw std::runtime_error("thrown");
    // Any other name yields an empty string on the heap, distinct from the null answer, and it
    // must be released like the rest.
    return copy("");
  }
};

// The default visibility keeps the symbol exported even if the library is built with hidden
// symbols, so it can be looked up by the name plugin.
__attribute__((visibility("default"))) NativeTestPlugin plugin;
