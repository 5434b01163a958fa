// The exported logging functions, called through the shared library as a host calls them.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <utility>

#include "api/jov_api.h"

namespace jov {
namespace {

// Loads the shared library with dlopen and calls its logging exports through pointers found by
// dlsym. The library is opened once for the suite and its handle kept in a static member. The
// steps of the test depend on their order, since a level can be set only after a logger was
// registered.
class ExportedLogging : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    library_ = dlopen(NORVIK_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  template <typename Function>
  static Function* symbol(const char* name) {
    return reinterpret_cast<Function*>(dlsym(library_, name));
  }
  static void* library_;
};
void* ExportedLogging::library_ = nullptr;

void ignore_message(unsigned short, const char*) {}

TEST_F(ExportedLogging, AddSetAndLevelName) {
  auto* add = symbol<decltype(jov_api_add_logger)>("jov_api_add_logger");
  auto* set = symbol<decltype(jov_api_set_logger)>("jov_api_set_logger");
  auto* name = symbol<decltype(jov_api_level_name)>("jov_api_level_name");
  ASSERT_TRUE(add && set && name);

  EXPECT_FALSE(set(4096, "trace"));  // no compiler logger yet
  EXPECT_FALSE(add(4096, "Info", ignore_message));
  EXPECT_FALSE(add(4096, "fatal", ignore_message));
  EXPECT_FALSE(add(4096, nullptr, ignore_message));
  EXPECT_FALSE(add(4096, "info", nullptr));
  EXPECT_FALSE(set(4096, "trace"));  // nothing was registered
  EXPECT_TRUE(add(4096, "info", ignore_message));
  EXPECT_TRUE(set(4096, "trace"));
  // The low 16 bits of 69632 are 4096, so the component must be checked before it is narrowed.
  EXPECT_FALSE(set(4096 + 65536, "trace"));  // not taken for 4096
  EXPECT_FALSE(set(-1, "trace"));
  EXPECT_FALSE(set(4096, "TRACE"));
  EXPECT_FALSE(set(4096, nullptr));

  const std::pair<unsigned short, const char*> names[] = {
      {0, ""}, {12, "DEBUG"}, {20, "TRACE"}, {4, "WARNING"}};
  // Names come back in capitals, though set refuses "TRACE"; 0 and a null pointer give an empty
  // text.
  for (const auto& c : names) EXPECT_STREQ(name(&c.first), c.second) << c.first;
  EXPECT_STREQ(name(nullptr), "");
}

}  // namespace
}  // namespace jov
