// The blackboard: option views, document id, offsets, lexicon and rule bookkeeping, metadata,
// the keyed store, language switching, the domain's rule files and the order of destruction.
#include "runtime/document/blackboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "format/compiler_tables.h"
#include "core-tlex/transducer_store.h"
#include "runtime/document/slot_pool.h"
#include "runtime/document/tests/fake_engine.h"
#include "runtime/engine/domain/facade.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/core/lookup_proxy.h"

namespace jov {
namespace norvik {
namespace {

using testing::FakeEngine;
using testing::analyzer;
using testing::descriptor;
using testing::module;
using testing::options;
using Strings = std::vector<std::string>;

// A blackboard over a fresh engine and analyzer.
struct Document {
  explicit Document(const char* call = "{}", const char* analyzer_options = "{}",
                    std::shared_ptr<LanguageModule> language = module("english"))
      : engine(std::make_shared<FakeEngine>()),
        bb(analyzer(engine, std::move(language), analyzer_options), options(call)) {}

  std::shared_ptr<FakeEngine> engine;
  Blackboard bb;
};

TEST(Blackboard, ConstructionLeavesDocumentUnattached) {
  Document d;
  EXPECT_EQ(d.bb.engine(), nullptr);
  EXPECT_TRUE(d.bb.document->empty());
  EXPECT_TRUE(d.bb.language.empty());
  EXPECT_EQ(d.bb.input_text, nullptr);
  EXPECT_NE(d.bb.lookup_cache, nullptr);
  EXPECT_NE(d.bb.collector, nullptr);
  EXPECT_EQ(d.bb.conjecture_collector, nullptr);
  EXPECT_TRUE(d.bb.allow_plugins());
  EXPECT_THROW(Blackboard(nullptr, options("{}")), std::bad_weak_ptr);
}

TEST(OptionAnywhere, CallOptionsWinWhateverTheirValue) {
  struct Case {
    const char* call;
    const char* analyzer;
    std::string get;      // get("k")
    std::string get_def;  // get("k", "d")
    bool get_bool;        // get_bool("k", true)
    bool has;
  };
  const Case cases[] = {
      {R"({"k":"false"})", R"({"k":"yes"})", "false", "false", false, true},
      {R"({"k":""})", R"({"k":"yes"})", "", "", true, true},
      {R"({"x":"1"})", R"({"k":"no"})", "no", "no", false, true},
      {R"({"x":"1"})", R"({"k":"on"})", "on", "on", true, true},
      {"{}", "{}", "", "d", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " over " + c.analyzer);
    Document d(c.call, c.analyzer);
    const OptionAnywhere& view = *d.bb.option_view;
    EXPECT_EQ(view.get("k"), c.get);
    EXPECT_EQ(view.get("k", "d"), c.get_def);
    EXPECT_EQ(view.get_bool("k", true), c.get_bool);
    EXPECT_EQ(view.has("k"), c.has);
  }
}

TEST(OptionAnywhere, TextIsTheAnalyzerOptionsAndAddIsIgnored) {
  Document d(R"({"call":"1"})", R"({"a":"2"})");
  OptionAnywhere& view = *d.bb.option_view;
  EXPECT_EQ(view.str(), R"({"a":"2"})");
  view.add("new", "x");
  EXPECT_FALSE(view.has("new"));
  d.bb.release_analyzer();
  EXPECT_EQ(view.str(), "");
  EXPECT_EQ(view.get("a"), "2");  // the guard still answers
}

TEST(BlackboardOptions, FlagsFromOptionsDebugKeysAndLanguage) {
  struct Case {
    const char* call;
    const char* analyzer;
    bool language_detects_headers;
    bool detect_headers;
    bool initial_lower_casing;
    bool rule_trigger;
    bool rule_info;
    bool rule_info_short;
  };
  const Case cases[] = {
      {"{}", "{}", true, true, true, false, false, false},
      {"{}", "{}", false, false, true, false, false, false},
      {"{}", R"({"detect_headers":"false"})", true, false, true, false, false, false},
      {R"({"detect_headers":"true"})", R"({"detect_headers":"false"})", false, true, true, false,
       false, false},
      {R"({"initial_lower_casing":"no"})", R"({"dbg":"rule_trigger,rule_info"})", true, true,
       false, true, true, false},
      {"{}", R"({"dbg":"rule_info_short"})", true, true, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " over " + c.analyzer);
    auto language = module("english");
    language->data->detect_headers = c.language_detects_headers;
    Document d(c.call, c.analyzer, language);
    const BlackboardOptions& s = d.bb.settings;
    EXPECT_EQ(s.detect_headers, c.detect_headers);
    EXPECT_EQ(s.initial_lower_casing, c.initial_lower_casing);
    EXPECT_EQ(s.rule_trigger, c.rule_trigger);
    EXPECT_EQ(s.rule_info, c.rule_info);
    EXPECT_EQ(s.rule_info_short, c.rule_info_short);
  }
}

TEST(Blackboard, Id) {
  struct Case {
    const char* call;
    const char* analyzer;
    const char* text;
    size_t length;
    std::string id;
  };
  const Case cases[] = {
      {R"({"id":"doc-1"})", "{}", "abc", 3, "doc-1"},
      {"{}", R"({"id":"doc-2"})", "abc", 3, "doc-2"},
      {R"({"id":""})", R"({"id":"doc-2"})", "abc", 3, "193485963"},
      {"{}", "{}", "abc", 3, "193485963"},
      {"{}", "{}", "", 0, "5381"},
      {"{}", "{}", nullptr, 0, "5381"},
      {"{}", "{}", "ab\0c", 4, "5863208"},  // stops at the NUL
      {"{}", "{}", "abcdef", 3, "193485963"},  // stops at the length
  };
  for (const Case& c : cases) {
    Document d(c.call, c.analyzer);
    d.bb.input_text = c.text;
    d.bb.input_length = c.length;
    EXPECT_EQ(d.bb.id(), c.id) << c.call << " " << (c.text ? c.text : "null");
  }
}

// The input is not owned: the caller keeps it alive, and the blackboard never reads past its
// length. Under the address sanitizer an input of exactly three bytes, without a terminating
// NUL, is read in bounds; reading it after the caller freed it is reported.
TEST(Blackboard, InputTextLifetime) {
  Document d;
  std::unique_ptr<char[]> text(new char[3]{'a', 'b', 'c'});
  d.bb.input_text = text.get();
  d.bb.input_length = 3;
  EXPECT_EQ(d.bb.id(), "193485963");
#if defined(NORVIK_ADDRESS_SANITIZER)
  EXPECT_DEATH(
      {
        text.reset();
        (void)d.bb.id();
      },
      "heap-use-after-free");
#endif
}

TEST(Blackboard, ByteOffsetsThroughTheOffsetTable) {
  Document d;
  try {
    d.bb.get_byte_offset(0);
    ADD_FAILURE() << "no exception without an offset table";
  } catch (const jov::Exception& e) {
    EXPECT_STREQ(e.what(), "unkown unicode offset mapping");
  }
  const std::string text = "a\xC3\xA9";
  d.bb.offset_table = generate_offset_mappings(text.data(), static_cast<int>(text.size()));
  EXPECT_EQ(d.bb.get_byte_offset(0), 0u);
  EXPECT_EQ(d.bb.get_byte_offset(1), 1u);
  EXPECT_EQ(d.bb.get_byte_offset(2), 3u);
  EXPECT_EQ(d.bb.get_byte_offset(5), 3u);
}

TEST(Blackboard, LexiconRunsOncePerName) {
  Document d;
  const Blackboard& bb = d.bb;
  EXPECT_TRUE(bb.can_run_lexicon("people"));
  EXPECT_FALSE(bb.can_run_lexicon("people"));
  EXPECT_TRUE(bb.can_run_lexicon("places"));
  EXPECT_FALSE(bb.can_run_lexicon("people"));
}

TEST(Blackboard, FullRuleName) {
  struct Case {
    const char* analyzer;
    std::string id;
    std::string name;
  };
  const Case cases[] = {
      {"{}", "7:12", "file:/a.nvk:12"},
      {"{}", "7", "file:/a.nvk"},
      {"{}", "7:12:3", "file:/a.nvk:12:3"},
      {"{}", "8:3", "8:3"},
      {"{}", ":3", ":3"},
      {R"({"dbg":"rule_info_short"})", "7:12", "7:12"},
  };
  for (const Case& c : cases) {
    Document d("{}", c.analyzer);
    d.bb.rule_files["7"] = "a.nvk";
    EXPECT_EQ(d.bb.full_rule_name(c.id), c.name) << c.analyzer << " " << c.id;
  }
}

TEST(Blackboard, MetadataKeepsEveryValueInOrder) {
  Document d;
  EXPECT_EQ(d.bb.metadata, nullptr);
  d.bb.set_metadata("k", 1);
  d.bb.set_metadata("k", "x");
  d.bb.set_metadata("date", nlohmann::json::array({1, 2}));
  EXPECT_EQ(d.bb.metadata->dump(), R"({"date":[[1,2]],"k":[1,"x"]})");
}

struct CounterKey {
  using type = int;
  static constexpr const char* key = "counter";
};

TEST(Blackboard, KeyedStoreEntriesAreMadeOnce) {
  Document d;
  stream_collection_type& streams = d.bb[annotation_stream_info_key()];
  EXPECT_EQ(&streams, &d.bb[annotation_stream_info_key()]);
  for (const annotation_stream_info& info : streams) {
    EXPECT_EQ(info.type, 0u);
    EXPECT_TRUE(info.buffer.empty());
  }
  d.bb[CounterKey()] += 2;
  EXPECT_EQ(d.bb[CounterKey()], 2);
  EXPECT_EQ(d.bb.store.size(), 2u);
  EXPECT_EQ(d.bb.store.at("asi").use_count(), 1);
}

TEST(LookupCache, AddKeepsTheFirstEntry) {
  LookupCache cache;
  EXPECT_EQ(cache.lookup(1, "a"), nullptr);
  cache.add(1, "a", {"x"});
  cache.add(1, "a", {"y"});
  cache.add(2, "a", {"z"});
  ASSERT_NE(cache.lookup(1, "a"), nullptr);
  EXPECT_EQ(*cache.lookup(1, "a"), Strings({"x"}));
  EXPECT_EQ(*cache.lookup(2, "a"), Strings({"z"}));
  cache.clear();
  EXPECT_EQ(cache.lookup(1, "a"), nullptr);
}

// A plain answer's readings are read once and served per link; other answers are not kept.
TEST(LookupCache, ReadingsOfPlainAnswers) {
  LookupCache cache;
  EXPECT_EQ(cache.readings(1, "walks"), nullptr);
  cache.add(1, "walks", {"walk+V+3", "walk+Nn+Pl"});
  cache.add(2, "walks", {"#walk+V#s+Nn"});
  cache.add(3, "walks", {"walks"});
  cache.add_unanswered(4, "walks");
  const Readings* readings = cache.readings(1, "walks");
  ASSERT_NE(readings, nullptr);
  ASSERT_EQ(readings->size(), 2u);
  EXPECT_EQ(readings->front().stem, "walk");
  EXPECT_EQ(readings->front().pos, "V");
  EXPECT_EQ(readings->front().morpho_syntax, Strings({"3"}));
  EXPECT_DOUBLE_EQ(readings->back().weight, 0.5);
  EXPECT_EQ(cache.readings(1, "walks"), readings);  // read once
  EXPECT_EQ(cache.readings(2, "walks"), nullptr);   // a compound reads the token
  EXPECT_EQ(cache.readings(3, "walks"), nullptr);   // malformed: complained about per token
  EXPECT_EQ(cache.readings(4, "walks"), nullptr);
  ASSERT_NE(cache.lookup(2, "walks"), nullptr);     // the texts stay
  // Entries added later, moving the table, keep their readings.
  for (int i = 0; i < 2000; ++i) cache.add(5, std::to_string(i), {"n+Num"});
  ASSERT_NE(cache.readings(1, "walks"), nullptr);
  EXPECT_EQ(cache.readings(1, "walks")->back().morpho_syntax, Strings({"Pl"}));
  cache.clear();
  EXPECT_EQ(cache.readings(1, "walks"), nullptr);
}

// One probe tells what the cache holds; store keeps the first answer, and an empty one as
// unanswered only while unanswered texts are remembered.
TEST(LookupCache, AnswerAndStore) {
  using Answer = LookupCache::Answer;
  LookupCache cache;
  // Stores each answer where the probe of its text found room.
  auto store = [&](core::LookupId link, const std::string& text, Strings results) {
    const Answer& absent = cache.answer(link, text);
    EXPECT_EQ(absent.kind, Answer::kAbsent) << link;
    return cache.store(absent, link, text, std::move(results)).kind;
  };
  EXPECT_EQ(store(1, "walks", {"walk+V+3"}), Answer::kReadings);
  EXPECT_EQ(store(2, "walks", {"#walk+V#s+Nn"}), Answer::kResults);
  EXPECT_EQ(store(3, "walks", {}), Answer::kUnanswered);
  struct Case {
    core::LookupId link;
    Answer::Kind kind;
    Strings results;  // with kReadings and kResults
  };
  const Case cases[] = {
      {1, Answer::kReadings, {"walk+V+3"}},
      {2, Answer::kResults, {"#walk+V#s+Nn"}},
      {3, Answer::kUnanswered, {}},
      {4, Answer::kAbsent, {}},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      const Answer& a = cache.answer(c.link, "walks");
      EXPECT_EQ(a.kind, c.kind) << c.link;
      EXPECT_EQ(a.readings != nullptr, c.kind == Answer::kReadings) << c.link;
      EXPECT_EQ(a.notes != nullptr, c.kind == Answer::kReadings) << c.link;
      if (a.results != nullptr) {
        EXPECT_EQ(*a.results, c.results) << c.link;
      }
      EXPECT_EQ(a.results != nullptr, !c.results.empty()) << c.link;
    }
    // A later answer for a stored text changes nothing.
    const Answer& held = cache.answer(1, "walks");
    EXPECT_EQ(cache.store(held, 1, "walks", {"other+Nn"}).readings->front().stem, "walk");
  }
  EXPECT_EQ(cache.answer(1, "walks").readings, cache.readings(1, "walks"));
  EXPECT_EQ(cache.lookup(3, "walks"), nullptr);
  EXPECT_TRUE(cache.is_unanswered(3, "walks"));

  cache.set_remember_unanswered(false);
  EXPECT_EQ(cache.answer(3, "walks").kind, Answer::kAbsent);
  EXPECT_EQ(store(3, "walks", {}), Answer::kAbsent);
  EXPECT_EQ(cache.answer(3, "walks").kind, Answer::kAbsent);
  EXPECT_EQ(cache.answer(1, "walks").kind, Answer::kReadings);  // answers are kept
}

// A place found absent goes stale when the cache changes before the store (the chain fills
// the cache while a merged answer is made): the text is then placed by a probe of its own,
// found, and none of the entries added meanwhile is lost.
TEST(LookupCache, StoreAfterTheCacheChanged) {
  using Answer = LookupCache::Answer;
  struct Case {
    const char* name;
    int added;  // entries added between the answer and the store (2000: the table grows)
    bool clear;
  };
  const Case cases[] = {{"unchanged", 0, false},
                        {"one added", 1, false},
                        {"grown", 2000, false},
                        {"cleared", 0, true}};
  for (const Case& c : cases) {
    LookupCache cache;
    cache.add(1, "seed", {"seed+Nn"});
    const Answer& absent = cache.answer(1, "walks");
    ASSERT_EQ(absent.kind, Answer::kAbsent) << c.name;
    for (int i = 0; i < c.added; ++i) cache.add(1, std::to_string(i), {"n+Num"});
    if (c.clear) cache.clear();
    // The text itself, added meanwhile by another way in: that answer is kept.
    if (c.added == 1) cache.add(1, "walks", {"walk+Nn+Pl"});
    const Answer& stored = cache.store(absent, 1, "walks", {"walk+V+3"});
    ASSERT_EQ(stored.kind, Answer::kReadings) << c.name;
    EXPECT_EQ(stored.readings->front().pos, c.added == 1 ? "Nn" : "V") << c.name;
    EXPECT_EQ(cache.answer(1, "walks").readings, stored.readings) << c.name;
    for (int i = 0; i < c.added; i += 97) {
      EXPECT_NE(cache.lookup(1, std::to_string(i)), nullptr) << c.name << " " << i;
    }
    EXPECT_EQ(cache.lookup(1, "seed") != nullptr, !c.clear) << c.name;
  }
}

// Readings of a shared tag and a short stem alone copy as bytes; a long stem's do not. The caller's notes stay with the answer, also through forgetting unanswered texts.
TEST(LookupCache, AnswerTraitsAndNotes) {
  using Answer = LookupCache::Answer;
  LookupCache cache;
  cache.add(1, "walks", {"walk+V"});
  cache.add(1, "long", {std::string(40, 'a') + "+Nn"});
  cache.add_unanswered(1, "none");
  EXPECT_TRUE(cache.answer(1, "walks").as_bytes);
  EXPECT_FALSE(cache.answer(1, "long").as_bytes);
  const Answer& walks = cache.answer(1, "walks");
  ASSERT_NE(walks.notes, nullptr);
  EXPECT_EQ(*walks.notes, 0u);
  *walks.notes = 7;
  cache.set_remember_unanswered(false);  // moves the answered entries
  const Answer& moved = cache.answer(1, "walks");
  ASSERT_EQ(moved.kind, Answer::kReadings);
  EXPECT_EQ(*moved.notes, 7u);
  EXPECT_EQ(moved.readings, cache.readings(1, "walks"));
  EXPECT_EQ(moved.readings->front().stem, "walk");
  EXPECT_EQ(cache.answer(1, "long").readings->front().stem, std::string(40, 'a'));
}

// A cache that lets read texts go gives the same answers and readings as one that keeps them;
// only the texts of answers read as readings are gone, and `lookup` finds nothing for them, so
// that the lexicon is asked again rather than answered with no texts.
TEST(LookupCache, ReadTextsLetGoLeaveTheAnswers) {
  using Answer = LookupCache::Answer;
  using ReadTexts = LookupCache::ReadTexts;
  struct Case {
    core::LookupId link;
    Strings results;
    Answer::Kind kind;
  };
  // The unanswered first, so that forgetting it moves the others.
  const Case cases[] = {
      {3, {}, Answer::kUnanswered},
      {1, {"walk+V+3", "walk+Nn+Pl"}, Answer::kReadings},
      {2, {"#walk+V#s+Nn"}, Answer::kResults},
  };
  for (const ReadTexts read_texts : {ReadTexts::kKept, ReadTexts::kLetGo}) {
    const bool kept = read_texts == ReadTexts::kKept;
    LookupCache cache(read_texts);
    for (const Case& c : cases) {
      cache.store(cache.answer(c.link, "walks"), c.link, "walks", c.results);
    }
    for (int round = 0; round < 2; ++round) {
      for (const Case& c : cases) {
        // Forgotten in the second round.
        const Answer::Kind kind =
            round == 1 && c.kind == Answer::kUnanswered ? Answer::kAbsent : c.kind;
        const Answer& a = cache.answer(c.link, "walks");
        ASSERT_EQ(a.kind, kind) << kept << " " << c.link;
        const bool texts = kind == Answer::kResults || (kind == Answer::kReadings && kept);
        EXPECT_EQ(a.results != nullptr, texts) << kept << " " << c.link;
        EXPECT_EQ(cache.lookup(c.link, "walks") != nullptr, texts) << kept << " " << c.link;
        if (texts) {
          EXPECT_EQ(*a.results, c.results) << kept << " " << c.link;
        }
      }
      const Readings* readings = cache.answer(1, "walks").readings;
      ASSERT_NE(readings, nullptr);
      ASSERT_EQ(readings->size(), 2u);
      EXPECT_EQ(readings->back().morpho_syntax, Strings({"Pl"}));
      // Added again, the answer stays as it was read; then the unanswered entries are
      // forgotten, which moves the answered ones.
      cache.add(1, "walks", {"other+Nn"});
      EXPECT_EQ(cache.answer(1, "walks").readings, readings);
      cache.set_remember_unanswered(false);
    }
  }
}

// Forgetting the unanswered texts of a large cache keeps every answer, with its texts, and
// drops only the unanswered entries.
TEST(LookupCache, ForgetUnansweredKeepsEveryAnswer) {
  LookupCache cache;
  constexpr int kTexts = 3000;
  for (int i = 0; i < kTexts; ++i) {
    if (i % 3 == 0) {
      cache.add_unanswered(1, std::to_string(i));
    } else {
      cache.add(1 + i % 2, std::to_string(i), {std::to_string(i) + "+Num"});
    }
  }
  for (bool remember : {true, false}) {
    cache.set_remember_unanswered(remember);
    for (int i = 0; i < kTexts; ++i) {
      const std::string text = std::to_string(i);
      const core::LookupId link = i % 3 == 0 ? 1 : 1 + i % 2;
      const std::vector<std::string>* found = cache.lookup(link, text);
      if (i % 3 == 0) {
        EXPECT_EQ(found, nullptr) << i;
        EXPECT_EQ(cache.is_unanswered(1, text), remember) << i;
      } else {
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(*found, Strings({text + "+Num"})) << i;
        EXPECT_EQ(cache.lookup(3 - link, text), nullptr) << i;
        // Read in the first round, kept through the forgetting in the second.
        const Readings* readings = cache.readings(link, text);
        ASSERT_NE(readings, nullptr) << i;
        EXPECT_EQ(readings->front().stem, text) << i;
      }
    }
  }
}

// A cache as large as a book's words puts its entries in blocks on huge pages; every entry is
// found after the blocks and the table grew, and again after a clear.
TEST(LookupCache, LargeCacheFindsEveryEntry) {
  LookupCache cache;
  constexpr int kTexts = 140000;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kTexts; ++i) cache.add(1, std::to_string(i), {std::to_string(round)});
    for (int i = 0; i < kTexts; i += 7) {
      const std::vector<std::string>* found = cache.lookup(1, std::to_string(i));
      ASSERT_NE(found, nullptr) << i;
      EXPECT_EQ(*found, Strings({std::to_string(round)})) << i;
    }
    EXPECT_EQ(cache.lookup(1, std::to_string(kTexts)), nullptr);
    cache.clear();
    EXPECT_EQ(cache.lookup(1, "0"), nullptr);
  }
}

// A lexicon lookup that answers from a table and counts the questions.
class CountingLookup : public jov::tlex::LookupInterface {
 public:
  explicit CountingLookup(std::map<std::string, Strings> answers) : answers_(std::move(answers)) {}
  int type() const override { return jov::tlex::kLookupPlain; }
  Strings up(const std::string& word) override {
    ++calls;
    auto it = answers_.find(word);
    return it == answers_.end() ? Strings() : it->second;
  }
  int calls = 0;

 private:
  std::map<std::string, Strings> answers_;
};

TEST(LookupProxy, ChainsReadingOneWordDifferentlyKeepTheirOwnAnswers) {
  Document d;
  auto nouns = std::make_shared<CountingLookup>(std::map<std::string, Strings>{
      {"house", {"house+Nn"}}});
  auto names = std::make_shared<CountingLookup>(std::map<std::string, Strings>{
      {"house", {"House+Prop"}}});
  core::LookupProxy main(nouns, d.bb.lookup_cache.get());
  core::LookupProxy property(names, d.bb.lookup_cache.get());
  property.additional_properties = "+Geo";
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(main.lookup("house"), Strings({"house+Nn"}));
    EXPECT_EQ(property.lookup("house"), Strings({"House+Prop+Geo"}));
  }
  EXPECT_EQ(nouns->calls, 1);
  EXPECT_EQ(names->calls, 1);
}

TEST(LookupProxy, CachesAnswersAndUnansweredWordsAndAppendsTheSuffixOnce) {
  Document d;
  auto lexicon =
      std::make_shared<CountingLookup>(std::map<std::string, Strings>{{"house", {"house+Nn"}}});
  core::LookupProxy proxy(lexicon, d.bb.lookup_cache.get());
  proxy.additional_properties = "+Foo";
  EXPECT_EQ(proxy.lookup("house"), Strings({"house+Nn+Foo"}));
  EXPECT_EQ(proxy.lookup("house"), Strings({"house+Nn+Foo"}));
  EXPECT_EQ(lexicon->calls, 1);
  EXPECT_TRUE(proxy.lookup("hut").empty());
  EXPECT_TRUE(proxy.lookup("hut").empty());
  EXPECT_EQ(lexicon->calls, 2);  // an empty answer is remembered as unanswered
  EXPECT_EQ(d.bb.lookup_cache->lookup(proxy.id(), "hut"), nullptr);
  EXPECT_TRUE(d.bb.lookup_cache->is_unanswered(proxy.id(), "hut"));
  EXPECT_EQ(proxy.lookup_no_cache("house"), Strings({"house+Nn+Foo"}));
  EXPECT_EQ(lexicon->calls, 3);

  // Emptying the cache forgets unanswered words too; with remembering off they are asked again.
  d.bb.lookup_cache->clear();
  d.bb.lookup_cache->set_remember_unanswered(false);
  EXPECT_TRUE(proxy.lookup("hut").empty());
  EXPECT_TRUE(proxy.lookup("hut").empty());
  EXPECT_EQ(lexicon->calls, 5);
  EXPECT_FALSE(d.bb.lookup_cache->is_unanswered(proxy.id(), "hut"));
}

TEST(LookupChain, FirstAnswerWins) {
  Document d;
  auto none = std::make_shared<CountingLookup>(std::map<std::string, Strings>{});
  auto first = std::make_shared<CountingLookup>(std::map<std::string, Strings>{{"w", {"a"}}});
  auto second = std::make_shared<CountingLookup>(std::map<std::string, Strings>{{"w", {"b"}}});
  core::LookupChain chain = {std::make_shared<core::LookupProxy>(none, d.bb.lookup_cache.get()),
                             std::make_shared<core::LookupProxy>(first, d.bb.lookup_cache.get()),
                             std::make_shared<core::LookupProxy>(second, d.bb.lookup_cache.get())};
  EXPECT_EQ(core::lookup_chain(chain, "w"), Strings({"a"}));
  EXPECT_EQ(core::lookup_chain_no_cache(chain, "w"), Strings({"a"}));
  EXPECT_EQ(second->calls, 0);
  EXPECT_TRUE(core::lookup_chain(chain, "v").empty());
  EXPECT_TRUE(core::lookup_chain({}, "w").empty());
}

// A language with a main chain (nouns, then verbs), a guess chain and one property chain.
std::shared_ptr<LanguageModule> chained_language(const std::string& name) {
  auto language = module(name, {descriptor({"walk:walk[+Nn]"}), descriptor({"walk:walk[+V]", "run:run[+V]"})},
                         {descriptor({"zorp:zorp[+Nn]"}, "+guess")},
                         {{"geo", {descriptor({"paris:Paris[+Prop]"}, "+Geo")}}});
  language->data->abbreviations = "[a-c]bbr";
  language->data->postagger = jov::tlex::testing::lexicon_from_lines({"x"});
  return language;
}

TEST(Blackboard, SetAnalyzerBuildsTheChains) {
  struct Case {
    const char* call;
    const char* analyzer;
    Strings guess;
  };
  const Case cases[] = {
      {"{}", "{}", {"zorp+Nn+guess"}},
      {R"({"guesser":"false"})", "{}", {"zorp+Nn+guess"}},
      {"{}", R"({"guesser":"false"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " over " + c.analyzer);
    auto language = chained_language("english");
    Document d(c.call, c.analyzer, language);
    SetAnalyzerGuard attach(d.bb.analyzer, &d.bb);
    EXPECT_EQ(d.bb.engine(), d.engine.get());
    EXPECT_EQ(d.bb.language, "english");
    EXPECT_EQ(d.bb.language_module, language);
    const core::MorphData& chains = *d.bb.morph_data;
    EXPECT_EQ(chains.lookup("walk"), Strings({"walk+Nn"}));
    EXPECT_EQ(chains.first("run"), Strings());
    EXPECT_EQ(chains.others("run"), Strings({"run+V"}));
    EXPECT_EQ(chains.guess("zorp"), c.guess);
    EXPECT_EQ(chains.postagger, language->data->postagger);
    ASSERT_EQ(d.bb.named_lookups.count("geo"), 1u);
    EXPECT_EQ(core::lookup_chain(d.bb.named_lookups["geo"], "paris"), Strings({"Paris+Prop+Geo"}));
    ASSERT_NE(d.bb.abbreviations, nullptr);
    EXPECT_TRUE(d.bb.abbreviations->regex_match("bbbr"));
    EXPECT_EQ(d.bb.apostrophes, nullptr);
  }
}

TEST(Blackboard, NullModuleClearsOnlyTokenizerAndPatterns) {
  Document d("{}", "{}", chained_language("english"));
  d.bb.set_analyzer(d.bb.analyzer);
  const auto chains = d.bb.morph_data;
  d.bb.set_languge_module(nullptr);
  EXPECT_EQ(d.bb.language_module, nullptr);
  EXPECT_EQ(d.bb.abbreviations, nullptr);
  EXPECT_EQ(d.bb.morph_data, chains);
  EXPECT_EQ(d.bb.language, "english");
}

TEST(Blackboard, SetLanguageLoadsThenCommits) {
  Document d(R"({"language":"english","x":"1"})", "{}", chained_language("english"));
  d.engine->modules["swedish"] = module("swedish", {descriptor({"hus:hus[+Nn]"})});
  d.bb.set_analyzer(d.bb.analyzer);

  d.bb.set_language("swedish");
  EXPECT_EQ(d.bb.language, "swedish");
  EXPECT_EQ(d.bb.language_genitive, "s");
  EXPECT_EQ(d.bb.call_options->get("language"), "swedish");
  EXPECT_EQ(d.bb.language_module, d.engine->modules["swedish"]);
  EXPECT_EQ(d.bb.morph_data->lookup("hus"), Strings({"hus+Nn"}));
  ASSERT_EQ(d.engine->requests.size(), 1u);
  EXPECT_EQ(d.engine->requests[0], R"({"language":"swedish","x":"1"})");

  d.bb.set_language("swedish");  // already the language: the engine is not asked
  EXPECT_EQ(d.engine->requests.size(), 1u);
}

// Documents of one analyzer, as threads analyse them: each has call options of its own, so a
// switch of one document's language reaches neither its neighbour nor the analyzer.
TEST(Blackboard, LanguageSwitchStaysWithItsDocument) {
  auto engine = std::make_shared<FakeEngine>();
  engine->modules["swedish"] = module("swedish", {descriptor({"hus:hus[+Nn]"})});
  const auto english = chained_language("english");
  const auto shared = analyzer(engine, english, R"({"language":"english"})");
  const char* calls[] = {"{}", R"({"language":"english"})"};
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    Blackboard switched(shared, options(call));
    Blackboard neighbour(shared, options(call));
    switched.set_analyzer(shared);
    neighbour.set_analyzer(shared);

    switched.set_language("swedish");
    EXPECT_EQ(switched.option_view->get("language"), "swedish");
    EXPECT_EQ(neighbour.option_view->get("language"), "english");
    EXPECT_EQ(neighbour.call_options->str(), options(call)->str());
    EXPECT_EQ(shared->options->str(), R"({"language":"english"})");
    EXPECT_EQ(neighbour.language, "english");
    EXPECT_EQ(neighbour.language_module, english);
    EXPECT_EQ(neighbour.morph_data->lookup("walk"), Strings({"walk+Nn"}));

    // The neighbour's own switch back to the analyzer's language asks nothing of the engine.
    const std::size_t asked = engine->requests.size();
    neighbour.set_language("english");
    EXPECT_EQ(engine->requests.size(), asked);
  }
}

TEST(Blackboard, FailedLanguageSwitchLeavesTheDocumentAsItWas) {
  auto broken = module("broken", {descriptor({"a:a[+Nn]"}, "", jov::tlex::kLookupGuesser)});
  const char* languages[] = {"klingon", "broken"};  // cannot load; cannot build its chains
  for (const char* language : languages) {
    SCOPED_TRACE(language);
    Document d(R"({"language":"english"})", "{}", chained_language("english"));
    d.engine->modules["broken"] = broken;
    d.bb.set_analyzer(d.bb.analyzer);
    d.bb.language_genitive = "before";
    const auto english = d.bb.language_module;
    const auto chains = d.bb.morph_data;
    const auto named = d.bb.named_lookups;
    const auto abbreviations = d.bb.abbreviations;

    EXPECT_THROW(d.bb.set_language(language), jov::Exception);
    EXPECT_EQ(d.bb.language, "english");
    EXPECT_EQ(d.bb.language_genitive, "before");
    EXPECT_EQ(d.bb.call_options->get("language"), "english");
    EXPECT_EQ(d.bb.language_module, english);
    EXPECT_EQ(d.bb.morph_data, chains);
    EXPECT_EQ(d.bb.named_lookups, named);
    EXPECT_EQ(d.bb.abbreviations, abbreviations);
  }
}

TEST(Blackboard, SetLanguageWithoutEngineThrows) {
  Document d;
  EXPECT_THROW(d.bb.set_language("swedish"), jov::Exception);
  EXPECT_TRUE(d.bb.language.empty());
}

// A domain file path in the test's scratch folder, with its incremental-build cache holding a
// rule source file map.
std::string domain_with_cache(const std::string& name, const compiler::StringStringMap& files) {
  const std::filesystem::path folder = std::filesystem::path(NORVIK_TEST_TMP_DIR) / "blackboard";
  std::filesystem::create_directories(folder);
  const std::filesystem::path dom = folder / (name + ".dom");
  std::filesystem::path cache = dom;
  cache += "_inc";
  std::filesystem::remove(cache);
  if (!files.empty()) {
    auto db = tlex::serialization::open_file(cache);
    tlex::serialization::create_cbf_table(db.get());
    tlex::serialization::store_object(db.get(), "uniq_id_2_filename_map", files);
  }
  return dom.string();
}

TEST(Blackboard, CurrentDomainMergesRuleFilesFromItsCache) {
  compiler::StringStringMap files;
  files["7"] = "rules/people.nvk";
  files["8"] = "rules/places.nvk";
  auto domain = std::make_shared<DomainFacade>("people");
  domain->sqlite_filename = domain_with_cache("people", files);

  Document with_info("{}", R"({"dbg":"rule_info"})");
  with_info.bb.rule_files["8"] = "kept.nvk";
  with_info.bb.set_current_domain(domain);
  EXPECT_EQ(with_info.bb.current_domain, domain);
  EXPECT_EQ(with_info.bb.rule_files.size(), 2u);
  EXPECT_EQ(with_info.bb.full_rule_name("7:12"), "file:/rules/people.nvk:12");
  EXPECT_EQ(with_info.bb.full_rule_name("8:1"), "file:/kept.nvk:1");

  Document without_info;
  without_info.bb.set_current_domain(domain);
  EXPECT_EQ(without_info.bb.current_domain, domain);
  EXPECT_TRUE(without_info.bb.rule_files.empty());

  auto uncached = std::make_shared<DomainFacade>("nocache");
  uncached->sqlite_filename = domain_with_cache("nocache", {});
  with_info.bb.set_current_domain(uncached);
  EXPECT_EQ(with_info.bb.current_domain, uncached);
  EXPECT_EQ(with_info.bb.rule_files.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(uncached->sqlite_filename + "_inc"));
}

// A keyed-store value that, when destroyed, reads the document and the analyzer: both must
// still be alive (the sanitizer reports it otherwise) when the store goes.
struct Witness {
  ~Witness() {
    if (token != nullptr) log->push_back("store:" + token->literal);
    if (guard != nullptr) log->push_back("analyzer:" + (*guard)->analyzer->options->str());
  }
  const Token* token = nullptr;
  const std::shared_ptr<AnalyzerGuard>* guard = nullptr;
  std::vector<std::string>* log = nullptr;
};

struct WitnessKey {
  using type = Witness;
  static constexpr const char* key = "witness";
};

TEST(Blackboard, StoresGoBeforeTheDocumentAndTheAnalyzer) {
  std::vector<std::string> log;
  {
    Document d("{}", R"({"a":"1"})", chained_language("english"));
    d.bb.set_analyzer(d.bb.analyzer);
    auto* sentence = new Sentence(0, 4);
    auto* token = new Token(0, 4, "walk");
    sentence->collection.push_back(token);
    d.bb.document->push_back(sentence);
    Witness& witness = d.bb[WitnessKey()];
    witness.token = token;
    witness.guard = &d.bb.analyzer_guard;
    witness.log = &log;
    d.bb.release_analyzer();
  }
  EXPECT_EQ(log, Strings({"store:walk", R"(analyzer:{"a":"1"})"}));
}

}  // namespace
}  // namespace norvik
}  // namespace jov
