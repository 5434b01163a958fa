// Output filters as client objects: a list of concept names that a result's printed document
// keeps.
#pragma once

#include <string>

#include "qel/analyzer.h"
#include "qel/object.h"

namespace qel {
namespace filter {

using analyzer::Results;
using common::Options;
using common::StringCollection;
using FilterCollection = StringCollection;

// A new filter handle from a comma-separated list of concept names, passed as it is.
inline jov_object* wrapper_jov_api_create_filter(const std::string& filterstr) {
  jov_exception ex_info;
  jov_object* handle = jov_api_create_filter(filterstr.data(), filterstr.size(), &ex_info);
  common::handle_exception(ex_info);
  return handle;
}
inline jov_object* wrapper_jov_api_create_filter(const StringCollection& filterset) {
  return wrapper_jov_api_create_filter(common::options_to_string(filterset));
}

class Filter : public common::Object {
 public:
  explicit Filter(const std::string& filterstr)
      : common::Object(wrapper_jov_api_create_filter(filterstr)) {}
  explicit Filter(const StringCollection& filterset)
      : common::Object(wrapper_jov_api_create_filter(filterset)) {}

  // Marks the concepts the filter does not let through; the copy returned parses afresh.
  Results operator()(Results document) const {
    document.clear();
    jov_exception ex_info;
    jov_api_filter_process(ptr_, document.ptr_, &ex_info);
    common::handle_exception(ex_info);
    return document;
  }
  // The filter's description.
  std::string info() const {
    size_t length = 0;
    jov_exception ex_info;
    const char* text = jov_api_filter_info(ptr_, &length, &ex_info);
    common::handle_exception(ex_info);
    return common::detail::copy_text(text, length);
  }

  Options options;
};

}  // namespace filter
}  // namespace qel
