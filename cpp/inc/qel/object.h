// The base of every client object: one library handle with one reference, shared by copies and
// released on destruction, every failure of an exported call raised again as an exception.
// Also the option texts that every exported function takes, the version-format check and the
// logger registration.
#pragma once

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/jov_api.h"
#include "qel/exception.h"

namespace qel {
namespace common {

using Options = std::map<std::string, std::string>;
using StringCollection = std::set<std::string>;

// Not thread-safe: one object belongs to one thread at a time. Copies of one object may live
// and die on different threads (the library counts atomically).
class Object {
 public:
  // Takes over the reference `ptr` carries, then announces it to the library (a null handle
  // too). Throws what the announcement reports.
  Object(jov_object* ptr) : ptr_(ptr) {
    jov_exception ex_info;
    jov_api_construct(ptr_, &ex_info);
    handle_exception(ex_info);
  }
  explicit Object() : ptr_(nullptr) {}
  Object(const Object& other) : ptr_(other.ptr_) { add_ref(); }
  Object(Object&&) = delete;
  Object& operator=(Object&&) = delete;
  // Gives up the held handle for the other's; nothing happens when both hold the same one.
  Object& operator=(const Object& other) {
    if (other.ptr_ != ptr_) {
      release();
      ptr_ = other.ptr_;
      add_ref();
    }
    return *this;
  }
  // A failing release is written to the standard error stream; nothing escapes.
  virtual ~Object() {
    try {
      release();
    } catch (const std::exception& e) {
      std::cerr << e.what() << '\n';
    }
  }

  void add_ref() {
    if (ptr_ == nullptr) return;
    jov_exception ex_info;
    jov_api_add_ref(ptr_, &ex_info);
    handle_exception(ex_info);
  }
  // Drops the reference but keeps ptr_: only for a reference given up for good.
  void release() {
    if (ptr_ == nullptr) return;
    jov_exception ex_info;
    jov_api_dec_ref(ptr_, &ex_info);
    handle_exception(ex_info);
  }
  bool valid() const { return ptr_ != nullptr; }

  jov_object* ptr_;
};

// The JSON option text of a map: a compact object, members in key order, every value a string,
// non-ASCII UTF-8 kept as it is. Invalid UTF-8 throws the JSON library's type error (316).
inline std::string options_to_string(const Options& options) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : options) object[key] = value;
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

// The texts in set order joined with "," (no quotes, no escaping); "" for an empty set.
inline std::string options_to_string(const StringCollection& options) {
  std::string text;
  for (const std::string& item : options) {
    if (&item != &*options.begin()) text += ',';
    text += item;
  }
  return text;
}

namespace detail {

// A file name through the capacity protocol: 500 bytes of room (and one for the NUL), the
// runtime error `too_long` when the name does not fit. Throws what the library reports.
template <class Handle>
std::string file_name(bool (*function)(Handle*, char*, size_t&, jov_exception*),
                      jov_object* handle, const char* too_long) {
  std::string name(500, '\0');
  size_t size = 500;
  jov_exception ex_info;
  const bool fits = function(handle, &name[0], size, &ex_info);
  handle_exception(ex_info);
  if (!fits) throw std::runtime_error(too_long);
  name.resize(size);
  return name;
}

// A text the library returned with its length; "" for a null text.
inline std::string copy_text(const char* text, size_t length) {
  return text == nullptr ? std::string() : std::string(text, length);
}

}  // namespace detail

// Appends the items of `text` between `separator`s to `list`; empty items too unless
// `skip_empty`.
inline void split(const std::string& text, char separator, std::vector<std::string>& list,
                  bool skip_empty) {
  size_t start = 0;
  while (true) {
    const size_t end = std::min(text.find(separator, start), text.size());
    if (end > start || !skip_empty) list.push_back(text.substr(start, end - start));
    if (end == text.size()) return;
    start = end + 1;
  }
}

// True for "latest", "dev" or one to three dot-separated runs of digits.
inline bool is_valid_version_format(const std::string& version) {
  jov_exception ex_info;
  const bool valid = jov_api_is_valid_version_format(version.c_str(), version.size(), &ex_info);
  handle_exception(ex_info);
  return valid;
}

}  // namespace common

namespace logging {

// Registers `fn` for component `id` at the threshold named by `level`; an unknown level
// registers nothing, silently.
inline void add_logger(unsigned short id, std::string level, LoggingFunctionType fn) {
  jov_api_add_logger(id, level.c_str(), fn);
}

}  // namespace logging
}  // namespace qel
