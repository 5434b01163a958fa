// The library's exception classes.
#include "util/exception.h"

#include <gtest/gtest.h>

namespace jov {
namespace {

TEST(Exception, MessageIsStreamTextAtConstruction) {
  std::ostringstream message;
  message << "Invalid default_language option, or is not in the default set: [" << 42;
  // The text is taken from the stream here, so what is written to it afterwards does not show in
  // what().
  Exception e(message);
  message << " later";
  EXPECT_STREQ(e.what(), "Invalid default_language option, or is not in the default set: [42");
  EXPECT_STREQ(Exception(std::ostringstream()).what(), "");
}

TEST(FatalException, IsNotAnOrdinaryException) {
  std::ostringstream message;
  message << "fatal";
  bool caught_as_runtime_error = false;
  try {
    try {
      throw FatalException(message);
    } catch (const Exception&) {
      // Reached only if FatalException derived from Exception; as it does not, the throw passes
      // this handler and the outer one takes it.
      FAIL() << "caught by the handler of ordinary errors";
    }
  } catch (const std::runtime_error& e) {
    caught_as_runtime_error = true;
    EXPECT_STREQ(e.what(), "fatal");
  }
  EXPECT_TRUE(caught_as_runtime_error);
  // The message has to survive copying, from a const object too.
  const FatalException copy = FatalException(message);
  EXPECT_STREQ(FatalException(copy).what(), "fatal");
}

}  // namespace
}  // namespace jov
