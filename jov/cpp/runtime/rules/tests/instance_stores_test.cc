// The instance pass and the long-term store, with a fake plugin host.
#include "runtime/rules/instance_stores.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runtime/document/tests/fake_plugin_host.h"
#include "runtime/document/tests/log_capture.h"
#include "runtime/rules/tests/rule_document.h"
#include "util/exception.h"

namespace jov {
namespace norvik {
namespace instances {
namespace {

using testing::HostedEngine;
using testing::RuleDocument;

// The store is configured with the module name alone and forms the three function names from it.
// The fake host keys its answers and failures by these same texts, so a changed suffix in the
// store must be changed here too.
constexpr char kModule[] = "::ext::people";
constexpr char kList[] = "::ext::people::get_instances";
constexpr char kCheck[] = "::ext::people::check_instance";
constexpr char kGet[] = "::ext::people::get_instance";

// The option text spells out the value of kModule, so the two have to change together.
std::shared_ptr<jov::IOptions> module_options() {
  return testing::options(R"({"instance_module": "::ext::people"})");
}

// Building the store makes exactly one host call, the one for the type list, without arguments.
// Entries of the list that are not strings are skipped, so the 3 in the answer neither becomes a
// type nor makes the construction fail.
TEST(LongTermStore, TypesFromTheModule) {
  HostedEngine host;
  host->answers[kList] = R"(["Person", 3, "City"])";
  // Taking the log here discards earlier entries, so that logged[0] below is the first one of the
  // construction.
  testing::LogCapture::instance().take();
  long_term::Store store(host.engine.get(), module_options());
  EXPECT_EQ(store.types, (std::set<std::string>{"City", "Person"}));
  EXPECT_EQ(store.module, kModule);
  EXPECT_EQ(store.check_instance_uri, kCheck);
  EXPECT_EQ(store.get_instance_uri, kGet);
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].kind, "call");
  EXPECT_EQ(host->calls[0].uri, kList);
  EXPECT_TRUE(host->calls[0].arguments.empty());
  const auto logged = testing::LogCapture::instance().take();
  ASSERT_FALSE(logged.empty());
  // The answer is logged as the host gave it, with the 3 still in it, not as the filtered set of
  // types.
  EXPECT_EQ(logged[0], std::make_pair(wlog::kTrace, std::string("[INSTANCE]:") + host->answers[kList]));
  Concept person(0, 1, "Person", Attributes());
  Concept other(0, 1, "Company", Attributes());
  EXPECT_TRUE(store.is_instance(&person));
  EXPECT_FALSE(store.is_instance(&other));
  EXPECT_NE(long_term::create_store(host.engine, module_options()), nullptr);
}

// There are two ways to get a null store: without the option the host is not even asked, while
// "[1]" is a proper array that leaves no type once its number is skipped.
TEST(LongTermStore, NoModuleNoStore) {
  HostedEngine host;
  EXPECT_EQ(long_term::create_store(host.engine, testing::options("{}")), nullptr);
  EXPECT_TRUE(host->calls.empty());
  host->answers[kList] = "[1]";
  EXPECT_EQ(long_term::create_store(host.engine, module_options()), nullptr);
}

// Text that does not parse and JSON that is not an array both become a jov::Exception, each with
// its own message; a failure of the plugin call itself reaches the caller as a std::runtime_error.
TEST(LongTermStore, BadTypeLists) {
  HostedEngine host;
  host->answers[kList] = "not json";
  try {
    long_term::Store store(host.engine.get(), module_options());
    ADD_FAILURE() << "no exception";
  } catch (const jov::Exception& e) {
    // rfind with position 0 tests for a prefix, so the details the JSON library appends to its
    // message are left open.
    EXPECT_EQ(std::string(e.what()).rfind("Invalid json option.[json.exception.parse_error", 0),
              0u)
        << e.what();
  }
  host->answers[kList] = R"({"Person": 1})";
  try {
    long_term::Store store(host.engine.get(), module_options());
    ADD_FAILURE() << "no exception";
  } catch (const jov::Exception& e) {
    EXPECT_STREQ(e.what(), " get_instances need to return a json string array.");
  }
  host->failures[kList] = "plugin failed";
  EXPECT_THROW(long_term::Store(host.engine.get(), module_options()), std::runtime_error);
}

// A document of "John Smith met Mary in Oslo" whose analyzer has the long-term store.
struct InstanceDocument {
  explicit InstanceDocument(const char* analyzer_options = "{}")
      : doc({"John Smith met Mary in Oslo"}, analyzer_options) {
    doc.doc.engine->host = host.host;
    doc.doc.bb.engine_ptr = doc.doc.engine;
    // The answer has to be in place before create_store, which asks for the types at once. That
    // request stays in the host's record as calls[0], so the first check call of a test is
    // calls[1] unless the record is cleared.
    host->answers[kList] = R"(["Person", "City"])";
    store = long_term::create_store(host.engine, module_options());
    // The pass takes the long-term store from the analyzer; a store that is only created would not
    // be consulted.
    doc.doc.bb.analyzer_guard->analyzer->instance_store = store;
  }
  // The canonical texts of the check calls, in order.
  std::vector<std::string> checked() const {
    std::vector<std::string> out;
    for (const auto& c : host->calls) {
      if (c.uri == kCheck) out.push_back(c.arguments.at(0));
    }
    return out;
  }

  // Members are destroyed in reverse order, so the store and the document that use this engine and
  // host go before them.
  HostedEngine host;
  RuleDocument doc;
  std::shared_ptr<IStore> store;
};

// Of six concepts three are checked. "Smith" lies inside "John Smith", which is handled first and
// hides it, the concept over "in" is deleted, and Company is not a type of the store.
TEST(InstancePass, ChecksLiveConceptsOfTheTypesOnce) {
  InstanceDocument t;
  Concept* john = t.doc.insert("Person", "", 0, 1);
  Concept* inside = t.doc.insert("City", "", 1, 1, john);
  Concept* mary = t.doc.insert("Person", "", 3, 3);
  Concept* gone = t.doc.insert("City", "", 4, 4);
  Concept* oslo = t.doc.insert("City", "", 5, 5);
  Concept* company = t.doc.insert("Company", "", 5, 5);
  gone->flags.set(concept_flag::deleted);
  t.host->answers[kCheck] = "false";
  apply(&t.doc.doc.bb);
  EXPECT_EQ(t.checked(), (std::vector<std::string>{"John Smith", "Mary", "Oslo"}));
  EXPECT_FALSE(john->instance_key.has_value());  // "false" gives none
  EXPECT_FALSE(inside->instance_key.has_value());
  EXPECT_FALSE(company->instance_key.has_value());
  // calls[0] is the type list requested when the store was built, so this is the check of "John
  // Smith".
  const auto& made = t.host->calls[1];
  EXPECT_EQ(made.kind, "trigger");
  EXPECT_EQ(made.context.document, &t.doc.doc.bb);
  EXPECT_EQ(made.context.capture, john);
  EXPECT_EQ(made.context.rule, john);
  EXPECT_EQ(made.context.name, "Person");
  ASSERT_NE(made.context.sentence, nullptr);
  EXPECT_EQ(made.context.sentence->sentence, t.doc.doc.sentence_list[0]);

  // Any other answer, the empty one included, is the identifier; later passes skip it.
  t.host->answers[kCheck] = "";
  // The answer "false" left no identifier behind, so the next pass asks about the same three
  // concepts again.
  t.host->calls.clear();
  apply(&t.doc.doc.bb);
  EXPECT_EQ(t.checked().size(), 3u);
  EXPECT_EQ(mary->instance_key, std::optional<std::string>(""));
  EXPECT_EQ(oslo->instance_key, std::optional<std::string>(""));
  // An identified concept is not handled again, so what it holds is reached now.
  t.host->calls.clear();
  apply(&t.doc.doc.bb);
  EXPECT_EQ(t.checked(), std::vector<std::string>{"Smith"});
  t.host->calls.clear();
  apply(&t.doc.doc.bb);
  // The pass before gave "Smith" the empty identifier too, so no concept of the store's types is
  // left to ask about.
  EXPECT_TRUE(t.host->calls.empty());
}

// With plugins forbidden the concept still receives the empty identifier, just as if the plugin
// had answered with empty text. Only check calls are counted, since the type list was already
// requested in the constructor.
TEST(InstancePass, NoPluginCallsWhenTheDocumentForbidsThem) {
  InstanceDocument t(R"({"allow_plugins": "false"})");
  Concept* john = t.doc.insert("Person", "", 0, 1);
  apply(&t.doc.doc.bb);
  EXPECT_TRUE(t.checked().empty());
  EXPECT_EQ(john->instance_key, std::optional<std::string>(""));
}

// A short-term store of one type that gives the identifier "st" to concepts named "John Smith".
class FakeShortTerm : public IStore {
 public:
  bool is_instance(Concept* c) override { return c->uri == "Person"; }
  void check_concept(Blackboard&, Concept* c) override {
    checked.push_back(c->uri);
    // "John Smith" is recognised by its start at offset 0, not by its text. "Mary" begins later,
    // gets no identifier here and so goes on to the long-term store.
    if (c->begin == 0) c->instance_key = "st";
  }
  std::shared_ptr<Instance> get_instance(Blackboard&, const Concept*) override { return nullptr; }
  void close() override { ++closed; }

  std::vector<std::string> checked;
  int closed = 0;
};

// Both Person concepts pass through the short-term store, which is closed once for the whole pass
// and not once per concept. "Oslo" is not of its type and is checked by the long-term store alone.
TEST(InstancePass, ShortTermStoreFirst) {
  InstanceDocument t;
  auto short_term = std::make_shared<FakeShortTerm>();
  t.doc.doc.bb.short_term_store = short_term;
  Concept* john = t.doc.insert("Person", "", 0, 1);
  t.doc.insert("Person", "", 3, 3);
  t.doc.insert("City", "", 5, 5);
  apply(&t.doc.doc.bb);
  EXPECT_EQ(short_term->checked, (std::vector<std::string>{"Person", "Person"}));
  EXPECT_EQ(short_term->closed, 1);
  EXPECT_EQ(john->instance_key, std::optional<std::string>("st"));
  // The identified concept does not reach the long-term store.
  EXPECT_EQ(t.checked(), (std::vector<std::string>{"Mary", "Oslo"}));
}

TEST(InstancePass, NothingWithoutStores) {
  HostedEngine host;
  RuleDocument t;
  // The host is attached, so an empty call record shows that the pass itself asks nothing when
  // neither store is set.
  t.doc.engine->host = host.host;
  t.insert("Person", "", 0, 1);
  apply(&t.doc.bb);
  EXPECT_TRUE(host->calls.empty());
}

// Instances are cached on the blackboard by identifier, not by concept: two concepts with "p1"
// share one object and one host call. A concept without an identifier gives null and causes no
// call.
TEST(LongTermStore, OneInstanceCallPerIdentifier) {
  InstanceDocument t;
  Concept* john = t.doc.insert("Person", "", 0, 1);
  Concept* again = t.doc.insert("Person", "", 3, 3);
  Concept* none = t.doc.insert("City", "", 5, 5);
  john->instance_key = "p1";
  again->instance_key = "p1";
  // Only the first JSON value is read, so the text after the closing brace does no harm.
  t.host->answers[kGet] = R"({"name": "John"} trailing text)";
  t.host->calls.clear();
  const std::shared_ptr<Instance> first = t.store->get_instance(t.doc.doc.bb, john);
  const std::shared_ptr<Instance> second = t.store->get_instance(t.doc.doc.bb, again);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(t.store->get_instance(t.doc.doc.bb, none), nullptr);
  ASSERT_EQ(t.host->calls.size(), 1u);
  EXPECT_EQ(t.host->calls[0].kind, "call");
  EXPECT_EQ(t.host->calls[0].uri, kGet);
  EXPECT_EQ(t.host->calls[0].arguments, std::vector<std::string>{"p1"});
  EXPECT_EQ(t.doc.doc.bb.instance_cache.count("p1"), 1u);

  // A new identifier is needed here, because "p1" would be served from the cache and the broken
  // answer never parsed.
  none->instance_key = "c1";
  t.host->answers[kGet] = "{";
  EXPECT_THROW(t.store->get_instance(t.doc.doc.bb, none), nlohmann::json::parse_error);
}

// Empty text and a value that is not an object still give an instance; only text that does not
// begin with a JSON value throws.
TEST(Instance, FromText) {
  EXPECT_NE(convert_string_to_instance(""), nullptr);
  EXPECT_NE(convert_string_to_instance("[1] and more"), nullptr);
  EXPECT_TRUE(convert_string_to_instance("{}")->attributes.shared->empty());
  EXPECT_THROW(convert_string_to_instance("nope"), nlohmann::json::parse_error);
}

}  // namespace
}  // namespace instances
}  // namespace norvik
}  // namespace jov
