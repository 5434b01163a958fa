// Handle objects: the handle round trip and reference counting.
#include "api/object.h"
#include "api/tests/counted_object.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace jov {
namespace api {
namespace {

// Creates Counted objects on the heap and watches their deaths counter to see when a release
// destroys them. The result of dec_ref tells whether it dropped the last reference, after which
// the object must not be touched.
TEST(Object, HandleRoundTrip) {
  int deaths = 0;
  auto* object = new Counted(&deaths);
  jov_object* handle = object->handle();
  EXPECT_NE(static_cast<void*>(handle), static_cast<void*>(object));  // after the table pointer
  EXPECT_EQ(Object::from_handle(handle), object);
  EXPECT_EQ(Object::from_handle(nullptr), nullptr);
  EXPECT_TRUE(Object::from_handle(handle)->dec_ref());
  EXPECT_EQ(deaths, 1);
}

TEST(Object, CountStartsAtOne) {
  int deaths = 0;
  auto* object = new Counted(&deaths);
  EXPECT_EQ(object->ref_count(), 1);
  object->add_ref();
  EXPECT_FALSE(object->dec_ref());
  EXPECT_EQ(deaths, 0);
  EXPECT_TRUE(object->dec_ref());
  EXPECT_EQ(deaths, 1);
}

TEST(Object, ReleasedOnceAcrossThreads) {
  int deaths = 0;
  auto* object = new Counted(&deaths);
  constexpr int kThreads = 8;
  // Starting at 1 adds seven references to the initial one, so eight threads release exactly
  // eight. The plain int deaths is read only after the joins.
  for (int i = 1; i < kThreads; ++i) object->add_ref();
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([object] { object->dec_ref(); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(deaths, 1);
}

}  // namespace
}  // namespace api
}  // namespace jov
