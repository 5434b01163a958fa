// The message of the exception a test's action throws.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace jov {
namespace test_support {

// What `action` threw, or "(no exception)" when it returned.
inline std::string message_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

}  // namespace test_support
}  // namespace jov
