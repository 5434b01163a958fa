// The client base: the exported calls each object operation makes, the translation of error
// records into exceptions and back, and the option texts.
#include "qel/object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "recording_exports.h"

namespace qel {
namespace common {
namespace {

using testing::Call;
using testing::recorder;

jov_object* handle(int n) { return reinterpret_cast<jov_object*>(static_cast<uintptr_t>(n * 16)); }

class ClientObject : public ::testing::Test {
 protected:
  void SetUp() override { recorder().clear(); }
  const std::vector<Call>& calls() { return recorder().calls; }
};

TEST_F(ClientObject, OneReferencePerObject) {
  {
    Object a(handle(1));
    EXPECT_EQ(calls(), (std::vector<Call>{{"construct", handle(1)}}));
    Object b(a);
    Object c(handle(2));
    c = b;
    EXPECT_TRUE(c.valid());
    EXPECT_EQ(c.ptr_, handle(1));
  }
  // The inner scope has closed, so the log also holds the releases. Handle 1 has one construct and
  // two add_ref against three dec_ref, handle 2 one construct against one dec_ref. Order counts
  // too: the assignment lets go of handle 2 before it takes handle 1.
  const std::vector<Call> expected = {
      {"construct", handle(1)}, {"add_ref", handle(1)},  // b
      {"construct", handle(2)},                          // c
      {"dec_ref", handle(2)},   {"add_ref", handle(1)},  // c = b
      {"dec_ref", handle(1)},   {"dec_ref", handle(1)},  {"dec_ref", handle(1)}};
  EXPECT_EQ(calls(), expected);
}

TEST_F(ClientObject, SameHandleAssignmentsAndNullHandlesCallNothing) {
  Object a(handle(1));
  Object b(a);
  Object empty;
  recorder().calls.clear();
  a = a;
  // Two objects on one handle: comparing object addresses would not be enough to keep this
  // assignment silent.
  a = b;
  Object copy_of_empty(empty);
  empty = copy_of_empty;
  EXPECT_FALSE(empty.valid());
  EXPECT_TRUE(calls().empty());

  Object announced(nullptr);  // a null handle is still announced
  EXPECT_EQ(calls(), (std::vector<Call>{{"construct", nullptr}}));
}

TEST_F(ClientObject, FailuresAreRaisedExceptInTheDestructor) {
  Object a(handle(1));
  // The named call fails each time until another name is set, so moving on to dec_ref lets add_ref
  // succeed again.
  recorder().fail = "add_ref";
  recorder().fail_message = "cannot add";
  EXPECT_THROW({ Object b(a); }, Exception);

  recorder().fail = "dec_ref";
  recorder().fail_type = 3;
  recorder().fail_message = "release failed";
  std::ostringstream captured;
  std::streambuf* saved = std::cerr.rdbuf(captured.rdbuf());
  {
    Object b(handle(2));
  }
  // Restored before the captured stream goes out of scope, or std::cerr would keep writing to a
  // destroyed buffer.
  std::cerr.rdbuf(saved);
  EXPECT_EQ(captured.str(), "release failed\n");

  recorder().fail = "construct";
  EXPECT_THROW({ Object b(handle(3)); }, std::runtime_error);
  recorder().fail.clear();
}

// Fills the field with 'x' first, so that a reader running past the terminator shows up in the
// message. A message of 1024 bytes or more fills the field and leaves no NUL.
jov_exception record_of(int type, const std::string& message) {
  jov_exception record;
  record.type = type;
  std::memset(record.what_, 'x', sizeof record.what_);
  std::memcpy(record.what_, message.data(), std::min(message.size(), sizeof record.what_));
  if (message.size() < sizeof record.what_) record.what_[message.size()] = '\0';
  return record;
}

enum class Raised { kNothing, kException, kRuntimeError, kLogicError, kJsonException };

// JsonException is tried before Exception because it is also an Exception and would be caught
// there. The message keeps its old value when nothing is thrown.
Raised raised_by(const jov_exception& record, std::string& message) {
  try {
    handle_exception(record);
  } catch (const JsonException& e) {
    message = e.what();
    return Raised::kJsonException;
  } catch (const Exception& e) {
    message = e.what();
    return Raised::kException;
  } catch (const std::runtime_error& e) {
    message = e.what();
    return Raised::kRuntimeError;
  } catch (const std::logic_error& e) {
    message = e.what();
    return Raised::kLogicError;
  }
  return Raised::kNothing;
}

TEST(HandleException, TypeNamesTheException) {
  const struct {
    int type;
    Raised raised;
  } cases[] = {{0, Raised::kNothing},         {1, Raised::kException},
               {2, Raised::kRuntimeError},    {3, Raised::kRuntimeError},
               {4, Raised::kLogicError},      {5, Raised::kJsonException},
               {6, Raised::kNothing},         {7, Raised::kNothing},
               {-1, Raised::kNothing}};
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(raised_by(record_of(c.type, "the message"), message), c.raised) << c.type;
    if (c.raised != Raised::kNothing) {
      EXPECT_EQ(message, "the message") << c.type;
    }
  }
  // A JSON error is a library error too.
  EXPECT_THROW(handle_exception(record_of(5, R"({"name":"x"})")), Exception);
}

TEST(HandleException, ReadsAtMostTheWholeField) {
  // A record followed by bytes that must not be read as part of the message.
  struct {
    jov_exception record;
    char after[8];
  } block;
  block.record = record_of(1, std::string(2000, 'm'));
  std::memset(block.after, 'z', sizeof block.after);
  std::string message;
  ASSERT_EQ(raised_by(block.record, message), Raised::kException);
  // record_of cut the 2000 characters to 1024 and wrote no NUL, so only the field's size can stop
  // the read before the 'z' bytes.
  EXPECT_EQ(message, std::string(1024, 'm'));

  ASSERT_EQ(raised_by(record_of(1, std::string(1023, 'm')), message), Raised::kException);
  EXPECT_EQ(message, std::string(1023, 'm'));
}

TEST(ThrowCException, WritesTypeThreeAndAtMostTheField) {
  jov_exception record;
  throw_c_exception(&record, "short");
  EXPECT_EQ(record.type, 3);
  EXPECT_STREQ(record.what_, "short");
  EXPECT_EQ(record.what_[1023], '\0');  // padded

  struct {
    jov_exception record;
    char after[8];
  } block;
  std::memset(block.after, 'z', sizeof block.after);
  const std::string long_text(2000, 'w');
  throw_c_exception(&block.record, long_text.c_str());
  // The length is given because the full field has no NUL.
  EXPECT_EQ(std::string(block.record.what_, 1024), std::string(1024, 'w'));
  EXPECT_EQ(std::string(block.after, 8), std::string(8, 'z'));

  std::string message;
  EXPECT_EQ(raised_by(block.record, message), Raised::kRuntimeError);
  EXPECT_EQ(message, std::string(1024, 'w'));
  throw_c_exception(nullptr, "ignored");
}

TEST(OptionsToString, CompactSortedAndEscaped) {
  const struct {
    Options options;
    const char* text;
  } cases[] = {
      {{}, "{}"},
      {{{"language", "english"}, {"dbg", "1"}}, R"({"dbg":"1","language":"english"})"},
      {{{"q", "say \"hi\"\\"}}, R"({"q":"say \"hi\"\\"})"},
      {{{"city", "Zürich"}}, "{\"city\":\"Zürich\"}"},
      {{{"c", "a\tb\x01"}}, R"({"c":"a\tb\u0001"})"},
      {{{"B", "1"}, {"a", "2"}}, R"({"B":"1","a":"2"})"},  // byte order: upper case first
  };
  for (const auto& c : cases) EXPECT_EQ(options_to_string(c.options), c.text);
}

TEST(OptionsToString, InvalidUtf8IsRefused) {
  // 0xff never occurs in UTF-8 and 0xc3 needs a following byte; one case has the bad byte in a
  // value, the other in a key.
  for (const Options& bad : {Options{{"k", "a\xff"}}, Options{{"\xc3", "v"}}}) {
    try {
      options_to_string(bad);
      ADD_FAILURE() << "no error";
    } catch (const nlohmann::json::type_error& e) {
      EXPECT_EQ(e.id, 316);
    }
  }
}

// Names are sorted and joined as they are: unlike in the JSON form, quotes get no escape.
TEST(OptionsToString, SetJoinedWithCommas) {
  EXPECT_EQ(options_to_string(StringCollection{"Person", "City"}), "City,Person");
  EXPECT_EQ(options_to_string(StringCollection{"a \"b\""}), "a \"b\"");
  EXPECT_EQ(options_to_string(StringCollection{}), "");
}

TEST_F(ClientObject, VersionCheckAndLoggerGoThroughTheExports) {
  recorder().version_answer = false;
  EXPECT_FALSE(is_valid_version_format(std::string("1.x\0y", 5)));
  EXPECT_EQ(recorder().version_text, std::string("1.x\0y", 5));  // the whole text, by length

  recorder().fail = "is_valid_version_format";
  recorder().fail_type = 4;
  EXPECT_THROW(is_valid_version_format("1"), std::logic_error);

  logging::add_logger(256, "fatal", [](unsigned short, const char*) {});
  EXPECT_EQ(recorder().logger_level, "fatal");
}

}  // namespace
}  // namespace common
}  // namespace qel
