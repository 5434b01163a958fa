// The analyzer's pipeline over a small language in a temporary data folder: the input types,
// the document triggers on every exit, the disambiguation switches, the ICU sentence splitter
// and the JSON document import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core-tlex/network_ops.h"
#include "core-tlex/tests/lookup_lexicon.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/concept_insertion.h"
#include "runtime/document/tests/fake_plugin_host.h"
#include "runtime/engine/analyzer.h"
#include "runtime/engine/engine.h"
#include "runtime/engine/json_import.h"
#include "runtime/engine/result_json.h"
#include "runtime/engine/tests/temp_language.h"
#include "runtime/language/core/language_module.h"
#include "util/exception.h"
#include "util/options.h"
#include "testing/test_folder.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Log;
using testing::message_of;
using testing::write_file;
using testing::write_lexicon;

// Sentences as "[begin,end)" joined by blanks.
std::string ranges(const Blackboard& blackboard) {
  // Only the document's top level is walked, so anything that is not a sentence there is skipped,
  // and a document without sentences gives the empty string.
  std::string out;
  for (Annotation* a = blackboard.document->front(); a != nullptr; a = a->next) {
    if (a->kind != Annotation::kSentence) continue;
    if (!out.empty()) out += ' ';
    out += "[" + std::to_string(a->begin) + "," + std::to_string(a->end) + ")";
  }
  return out;
}

// The annotations of one sentence as kind letters and texts: S(entence concept), C uri,
// T literal/stem:pos..., E end marker with its concept count, Z end of stream.
std::string dump(const Sentence& sentence) {
  std::string out;
  for (Annotation* a = sentence.collection.front(); a != nullptr; a = a->next) {
    if (!out.empty()) out += ' ';
    switch (a->kind) {
      case Annotation::kConcept:
        out += "C:" + static_cast<Concept*>(a)->uri;
        break;
      case Annotation::kToken: {
        auto* token = static_cast<Token*>(a);
        out += "T:" + token->literal;
        // Every reading is appended in list order, so a token with two readings shows as
        // "T:w/a:Nn/b:V".
        for (const MorphData& r : token->readings) out += "/" + r.stem + ":" + r.pos;
        break;
      }
      case Annotation::kEndAnnotation:
        out += "E" + std::to_string(static_cast<EndAnnotation*>(a)->concepts.size());
        break;
      case Annotation::kEndOfStream:
        out += "Z";
        break;
    }
    // The range closes each entry, whatever its kind: a token "Hello" with one reading gives
    // "T:Hello/hello:Int@0-5".
    out += "@" + std::to_string(a->begin) + "-" + std::to_string(a->end);
  }
  return out;
}

// The n-th sentence of the document, counted from 0, or null when there are fewer. The kind is
// tested before n is counted down, so other annotations between the sentences do not shift the
// index.
Sentence* sentence_at(const Blackboard& blackboard, int n) {
  for (Annotation* a = blackboard.document->front(); a != nullptr; a = a->next) {
    if (a->kind == Annotation::kSentence && n-- == 0) return static_cast<Sentence*>(a);
  }
  return nullptr;
}

// Sets up a data folder with two languages and an engine over it for each test. "tiny" has a
// lexicon and no postagger, "tagged" has a postagger and an empty morphology chain; the
// disambiguation cases rest on this difference. Tests make analyzers with analyzer(), blackboards
// with options from call(), and read what the plugins were asked from plugins_.
class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::fresh_test_folder("pipeline");
    fs::create_directories(root_ / "data");
    write_lexicon(root_ / "data" / "words.morph", {"cat:cat[+Nn]", "sat:sit[+V]"});
    write_file(root_ / "data" / "tiny.language",
               R"({"morph_chain": [{"file": "words.morph", "lookup": "plain",
                                    "transform": "none"}],
                   "tokenizer_locale": "en"})");
    // A minimal network, written as a file so that "tagged" has a postagger to name. The tests
    // check how many readings are left, not which tags are given.
    auto tagger = jov::tlex::testing::network_from_arcs(2, {{0, 1, "N", "#1"}}, {1});
    ASSERT_TRUE(jov::tlex::ops::write(*tagger, (root_ / "data" / "tagged.postagger").string()));
    write_file(root_ / "data" / "tagged.language",
               R"({"morph_chain": [], "tokenizer_locale": "en",
                   "postagger": "tagged.postagger"})");
    auto set = std::make_shared<jov::Options>();
    set->add("root_path", root_.string());
    set->add("durpak", (root_ / "data").string());
    // The engine gets the same plugin host the fixture holds, so answers set by a test take effect
    // and the calls can be read back afterwards.
    engine_ = std::make_shared<Engine>(set, EngineServices{plugins_, {}});
  }

  // Analyzer options pass through JSON text and the same conversion as call options, so both kinds
  // are written alike in the tests. Each call makes a new analyzer on the shared engine.
  std::shared_ptr<Analyzer> analyzer(const std::string& language,
                                     const json& options = json::object()) {
    auto set = jov::convert_string_to_api_options(options.dump());
    return std::make_shared<Analyzer>(engine_, engine_->get_language_module(language), set);
  }
  static std::shared_ptr<jov::IOptions> call(const json& options) {
    return jov::convert_string_to_api_options(options.dump());
  }

  // The uris of the trigger calls, in order (documents released on destruction are left out).
  std::vector<std::string> triggers() const {
    // Other kinds of plugin calls are left out, so a test can compare the list with exactly the
    // triggers it set.
    std::vector<std::string> uris;
    for (const auto& c : plugins_->calls) {
      if (c.kind == "trigger") uris.push_back(c.uri);
    }
    return uris;
  }

  fs::path root_;
  std::shared_ptr<Engine> engine_;
  // Made by its initializer and not in SetUp, so it exists when SetUp hands it to the engine.
  std::shared_ptr<testing::FakePluginHost> plugins_ = std::make_shared<testing::FakePluginHost>();
};

TEST_F(Pipeline, InputTypes) {
  auto tiny = analyzer("tiny", {{"input_type", "json"}});  // ignored: a call option only
  const std::string text = "The cat sat. It ran.";
  // An empty type means plain text, just as "text" does.
  for (const char* type : {"", "text"}) {
    SCOPED_TRACE(type);
    Blackboard bb(tiny, call({{"input_type", type}}));
    EXPECT_TRUE(tiny->generate(bb, text.data(), text.size()));
    EXPECT_EQ(bb.sentences.size(), 2u);
    EXPECT_EQ(bb.input_length, text.size());
    ASSERT_TRUE(bb.offset_table);
  }
  // No type is given in the call at all. If the analyzer's "json" were used here, this plain text
  // would fail to parse and generate() would throw.
  Blackboard silent(tiny, call(json::object()));
  EXPECT_TRUE(tiny->generate(silent, text.data(), text.size()));
  EXPECT_EQ(silent.sentences.size(), 2u);

  // A prepared document: no splitting.
  Blackboard prepared(tiny, call({{"input_type", "document"}}));
  EXPECT_TRUE(tiny->generate(prepared, text.data(), text.size()));
  EXPECT_TRUE(prepared.document->empty());

  Blackboard unknown(tiny, call({{"input_type", "xml"}, {"open_document", "::p::m::open"},
                                 {"close_document", "::p::m::close"}}));
  // An unknown type is refused with an exception, not with a false return.
  EXPECT_EQ(message_of([&] { tiny->generate(unknown, text.data(), text.size()); }),
            "Input type not supported: [text,json]");
  // The close trigger ran although generate() threw. The list was never cleared in this test, so
  // it also shows that the blackboards above, which set no triggers, caused none.
  EXPECT_EQ(triggers(), (std::vector<std::string>{"::p::m::open", "::p::m::close"}));
}

// Whatever way generate() is left, by return or by exception, the open trigger must be the first
// plugin call and the close trigger the last. A plugin that prepares something on opening can rely
// on this.
TEST_F(Pipeline, TriggersCloseOnEveryExit) {
  auto tiny = analyzer("tiny");
  const json triggers = {{"open_document", "::p::m::open"}, {"close_document", "::p::m::close"}};
  struct Case {
    const char* name;
    const char* input_type;
    std::string text;
    const char* error;
    std::size_t calls;
  };
  // The last number counts plugin calls of every kind. Two are the open and close triggers; the
  // valid JSON document causes two more between them, which the broken one does not reach. In the
  // last text the bytes "The " fill offsets 0 to 3, so the invalid byte is reported at offset 4. A
  // null error marks a message that is checked by its beginning alone.
  const Case cases[] = {
      {"Text", "text", "The cat sat.", "(no exception)", 2},
      {"Json", "json", R"({"sentences": []})", "(no exception)", 4},
      {"BadJson", "json", "{", nullptr, 2},
      {"BadUtf8", "text", "The \xff cat.",
       "Invalid utf8 character. First invalid byte at offset 4. Input: doc-1", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared at the start of each round, when the blackboard of the round before is already
    // destroyed, so calls made by its release are dropped as well.
    plugins_->calls.clear();
    json options = triggers;
    options["input_type"] = c.input_type;
    // The id is expected in two places: as the argument of the open trigger and as the input's
    // name in the invalid-UTF-8 message.
    options["id"] = "doc-1";
    Blackboard bb(tiny, call(options));
    const std::string message = message_of([&] { tiny->generate(bb, c.text.data(), c.text.size()); });
    if (c.error != nullptr) {
      EXPECT_EQ(message, c.error);
    } else {
      // The rest of this message comes from the JSON library, so its wording is not fixed here.
      EXPECT_EQ(message.rfind("Invalid nvk/json format,", 0), 0u) << message;
    }
    ASSERT_EQ(plugins_->calls.size(), c.calls);
    EXPECT_EQ(plugins_->calls.front().uri, "::p::m::open");
    EXPECT_EQ(plugins_->calls.back().uri, "::p::m::close");
    EXPECT_EQ(plugins_->calls.front().arguments, std::vector<std::string>{"doc-1"});
  }
}

// An open trigger that answers "false" stops the document: generate() returns false, no sentence
// is made, and the close trigger is not called, since the document was never opened.
TEST_F(Pipeline, RefusedDocumentIsLeftAlone) {
  auto tiny = analyzer("tiny");
  plugins_->answers["::p::m::open"] = "false";
  Blackboard bb(tiny, call({{"open_document", "::p::m::open"}, {"close_document", "::p::m::c"}}));
  const std::string text = "The cat sat.";
  EXPECT_FALSE(tiny->generate(bb, text.data(), text.size()));
  EXPECT_EQ(ranges(bb), "");
  EXPECT_EQ(triggers(), std::vector<std::string>{"::p::m::open"});

  // The comparison is exact, so a different case does not refuse the document.
  plugins_->answers["::p::m::open"] = "False";  // only "false" refuses
  Blackboard other(tiny, call({{"open_document", "::p::m::open"}}));
  EXPECT_TRUE(tiny->generate(other, text.data(), text.size()));

  // With plugins switched off in the analyzer, the trigger named in the call is passed over and
  // the text is processed as usual.
  auto closed = analyzer("tiny", {{"allow_plugins", "false"}});
  // The two blackboards above are still alive here and stay so until the test ends, so no release
  // call of theirs can slip in after the clearing.
  plugins_->calls.clear();
  Blackboard quiet(closed, call({{"open_document", "::p::m::open"}}));
  EXPECT_TRUE(closed->generate(quiet, text.data(), text.size()));
  EXPECT_TRUE(plugins_->calls.empty());
}

// Readings with 0 and 2 component readings on a token from a compound lookup: the automatic
// step keeps the first only, when the language has a postagger and "disambiguate" holds.
TEST_F(Pipeline, DisambiguationSwitches) {
  struct Case {
    const char* language;
    json analyzer_options;
    json call_options;
    std::size_t readings;
  };
  // Disambiguation is on by default. Either set of options can switch it off, and the call wins
  // over the analyzer: in the fourth case "true" in the call overrides "false" in the analyzer.
  // Without a postagger the step does not run, so "tiny" keeps both readings.
  const Case cases[] = {
      {"tagged", json::object(), json::object(), 1},
      {"tagged", json::object(), {{"disambiguate", "false"}}, 2},
      {"tagged", {{"disambiguate", "false"}}, json::object(), 2},
      {"tagged", {{"disambiguate", "false"}}, {{"disambiguate", "true"}}, 1},
      {"tiny", json::object(), json::object(), 2},  // no postagger
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + c.analyzer_options.dump() + c.call_options.dump());
    auto made = analyzer(c.language, c.analyzer_options);
    Blackboard bb(made, call(c.call_options));
    // The annotations are built by hand, because the words of the lexicon would not give a token
    // with these two readings.
    auto* sentence = new Sentence(0, 3);
    bb.document->push_back(sentence);
    auto* token = new Token(0, 3, "xyz");
    // Without this flag the readings would be kept whatever the switches say.
    token->token_flags.set(token_flag::compound);
    token->add("Nn", "xyz", 0);
    MorphData& parts = token->add("Nn", "x+yz", 0);
    parts.components.emplace_back("Nn", "x", 0);
    parts.components.emplace_back("Nn", "yz", 0);
    sentence->collection.push_back(token);
    // The overload without a text works on the annotations already in the document.
    EXPECT_TRUE(made->generate(bb));
    EXPECT_EQ(token->readings.size(), c.readings);
  }
}

// The rule behind the automatic step: going through the readings in order, one is kept when it has
// fewer components than every reading kept before it. Equal counts do not suffice, so the first
// reading of a given count wins.
TEST(AutoDisambiguate, FewerComponentsOnly) {
  struct Case {
    std::vector<int> components;
    std::vector<int> kept;
    bool flagged;
  };
  // In the second case 3 is kept as the first, 1 is fewer, 2 is not fewer than 1 and goes, and 0
  // is fewer again, which leaves 3, 1, 0. In the third case the second 2 is not fewer than the
  // first and goes.
  const Case cases[] = {
      {{0, 2, 0, 1}, {0}, true},
      {{3, 1, 2, 0}, {3, 1, 0}, true},
      {{2, 2}, {2}, true},
      {{3, 1, 2, 0}, {3, 1, 2, 0}, false},  // readings not from a compound lookup
  };
  // Neither an engine nor a language is needed, because auto_disambiguate() is called directly and
  // not through generate().
  auto analyzer = std::make_shared<Analyzer>(nullptr, nullptr, std::make_shared<jov::Options>());
  for (const Case& c : cases) {
    Blackboard bb(analyzer, std::make_shared<jov::Options>());
    auto* sentence = new Sentence(0, 1);
    bb.document->push_back(sentence);
    auto* token = new Token(0, 1, "w");
    token->token_flags.set(token_flag::compound, c.flagged);
    for (int count : c.components) {
      MorphData& r = token->add("Nn", "w", 0);
      for (int i = 0; i < count; ++i) r.components.emplace_back("Nn", "p", 0);
    }
    sentence->collection.push_back(token);
    // The step must reach tokens at both levels, inside a sentence and directly in the document,
    // so the same readings are set up twice.
    auto* loose = new Token(1, 2, "v");  // directly in the document
    loose->token_flags.set(token_flag::compound, c.flagged);
    for (int count : c.components) {
      MorphData& r = loose->add("Nn", "v", 0);
      for (int i = 0; i < count; ++i) r.components.emplace_back("Nn", "p", 0);
    }
    bb.document->push_back(loose);
    EXPECT_TRUE(auto_disambiguate(bb));
    for (const Token* t : {static_cast<const Token*>(token), static_cast<const Token*>(loose)}) {
      // The component counts stand for the readings, so this comparison checks which ones are left
      // and also that their order is unchanged.
      std::vector<int> kept;
      for (const MorphData& r : t->readings) kept.push_back(static_cast<int>(r.components.size()));
      EXPECT_EQ(kept, c.kept);
    }
  }
}

// The ICU splitter: sentence ranges (tokenizing ends a sentence at its last token), with
// "multiline" the analyzer's connectors.
struct IcuCase {
  // One text for the splitter and the sentences it must give in the form of ranges(). A null
  // `multiline` leaves the option unset, which differs from setting it; an empty `expected` means
  // no sentence at all.
  const char* name;
  const char* multiline;
  std::string text;
  const char* expected;
};

// Takes the fixture's languages and engine and adds the parameter, so each case runs on a fresh
// set-up.
class IcuSplitter : public Pipeline, public ::testing::WithParamInterface<IcuCase> {};

TEST_P(IcuSplitter, Ranges) {
  const IcuCase& c = GetParam();
  json options = json::object();
  if (c.multiline != nullptr) options["multiline"] = c.multiline;
  auto tiny = analyzer("tiny", options);
  Blackboard bb(tiny, call(json::object()));
  // generate() is bypassed here, so the blackboard has to be given its analyzer by hand before the
  // splitter is called.
  bb.set_analyzer(tiny);
  tiny->text_to_annotations_icu(bb, c.text.data(), c.text.size());
  EXPECT_EQ(ranges(bb), c.expected);
  // The blackboard's sentence list must agree with the document's annotations. Each expected
  // sentence contributes one '[', so counting the brackets gives the number.
  EXPECT_EQ(bb.sentences.size(), std::string(c.expected).empty()
                                     ? 0u
                                     : static_cast<std::size_t>(std::count(
                                           c.expected, c.expected + std::strlen(c.expected), '[')));
}

// A connector before a line feed joins the lines: "one,\ntwo." has its feed at 4 and gives one
// sentence up to 9. Blanks and tabs may stand between connector and feed, but a carriage return or
// an empty line still cuts. At most four joins are made: six lines of four bytes give one sentence
// over five lines, ending at 4*4+3 = 19, and the sixth stands alone from 20. Two units are too
// short for a sentence, three are enough. Offsets are bytes, so "Café é." ends at 9 and not at 7.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, IcuSplitter,
    ::testing::Values(
        IcuCase{"Empty", ",", "", ""},
        IcuCase{"TwoUnits", nullptr, "ab", ""},
        IcuCase{"ThreeUnits", nullptr, "ab!", "[0,3)"},
        IcuCase{"Joined", ",", "one,\ntwo.", "[0,9)"},
        IcuCase{"NoConnector", ",", "one\ntwo.", "[0,3) [4,8)"},
        IcuCase{"NotJoiningWithoutOption", nullptr, "one,\ntwo.", "[0,4) [5,9)"},
        IcuCase{"BlanksAndTabsBeforeTheLineFeed", ",", "one, \t\ntwo.", "[0,11)"},
        IcuCase{"CarriageReturnBlocks", ",", "one,\r\ntwo.", "[0,4) [6,10)"},
        IcuCase{"EmptyLineCuts", ",", "one,\n\ntwo.", "[0,4) [6,10)"},
        IcuCase{"FourJoinsAtMost", ",", "a1,\nb2,\nc3,\nd4,\ne5,\nf6.", "[0,19) [20,23)"},
        IcuCase{"TwoSentences", nullptr, "The cat sat. It ran.", "[0,12) [13,20)"},
        // Byte ranges through the offset table: 2-byte and 4-byte characters.
        IcuCase{"TwoByteCharacters", nullptr, "Café é. Olé!", "[0,9) [10,15)"},
        IcuCase{"SurrogatePairs", nullptr, "A \xF0\x9D\x84\x9E b. Ok c!", "[0,9) [10,15)"}),
    [](const ::testing::TestParamInfo<IcuCase>& info) { return info.param.name; });

// Each character of the option is a connector by itself: with ",;" a lone ';' before the line feed
// joins the two lines.
TEST_F(Pipeline, IcuConnectorsLogged) {
  auto tiny = analyzer("tiny", {{"multiline", ",;"}});
  // The log is shared by all tests. Clearing it after the analyzer is made means that the one
  // entry expected below was written during the splitting.
  Log::instance().clear();
  Blackboard bb(tiny, call(json::object()));
  bb.set_analyzer(tiny);
  const std::string text = "one;\ntwo.";
  tiny->text_to_annotations_icu(bb, text.data(), text.size());
  EXPECT_EQ(ranges(bb), "[0,9)");
  EXPECT_EQ(Log::instance().find(jov::wlog::kDebug, "Sentence Connectors: "),
            std::vector<std::string>{"Sentence Connectors: [,;]"});
}

TEST_F(Pipeline, IcuSplitterReadsOnlyTheGivenLength) {
  auto tiny = analyzer("tiny");
  // A buffer without a NUL, copied so that AddressSanitizer sees its exact end.
  const std::string source = "One cat. Two cats.";
  // Exactly 18 bytes with nothing after them, so a splitter that looked for a terminator would
  // leave the buffer.
  std::unique_ptr<char[]> buffer(new char[source.size()]);
  std::memcpy(buffer.get(), source.data(), source.size());
  // This call option makes generate() take the ICU splitter.
  Blackboard bb(tiny, call({{"sentyziser", "icu"}}));
  EXPECT_TRUE(tiny->generate(bb, buffer.get(), source.size()));
  EXPECT_EQ(bb.sentences.size(), 2u);
}

// When the splitter is called without generate(), no offset table exists yet. It must make one
// itself, because the sentence ranges are mapped back to bytes through it.
TEST_F(Pipeline, IcuSplitterBuildsAMissingOffsetTable) {
  auto tiny = analyzer("tiny");
  Blackboard bb(tiny, call({{"sentyziser", "icu"}}));
  bb.set_analyzer(tiny);
  const std::string text = "Olé olé. Ja!";
  // The input is set by hand, and the offset table is deliberately left empty.
  bb.input_text = text.data();
  bb.input_length = text.size();
  tiny->text_to_annotations_icu(bb, text.data(), text.size());
  ASSERT_TRUE(bb.offset_table);
  // Both accented letters of the first sentence take two bytes, so its 8 characters end at byte
  // 10, and the second begins after the blank, at 11.
  EXPECT_EQ(ranges(bb), "[0,10) [11,14)");
}

// JSON import: the parts of a result document, checked on the annotations they give.
TEST_F(Pipeline, JsonImportHelloDocument) {
  auto tiny = analyzer("tiny");
  const std::string text = R"({"language": "tiny", "id": "d1", "sentences": [
      [1, 0, 5, [[3, 0, 5, "Hello", [], [["hello", "Int"]]]], {}]]})";
  Blackboard bb(tiny, call({{"input_type", "json"}}));
  EXPECT_TRUE(tiny->generate(bb, text.data(), text.size()));
  ASSERT_EQ(ranges(bb), "[0,5)");
  // The import adds what the arrays do not contain: the leading Sentence concept, an end marker
  // that closes this one concept, and the end of the stream.
  EXPECT_EQ(dump(*sentence_at(bb, 0)), "C:Sentence@0-5 T:Hello/hello:Int@0-5 E1@5-5 Z@5-5");
  EXPECT_EQ(bb.language, "tiny");
  // The document's id becomes a call option, which is where the printer looks for it when the
  // result is written again.
  EXPECT_EQ(bb.call_options->get("id"), "d1");
  ASSERT_EQ(bb.sentences.size(), 1u);
  auto* leading = static_cast<Concept*>(sentence_at(bb, 0)->collection.front());
  // The leading concept is made by the import itself and not read from an item, so it does not
  // carry the flag; a filter for imported concepts therefore leaves it out.
  EXPECT_FALSE(leading->flags.test(concept_flag::import));
  const Token* hello = static_cast<const Token*>(leading->next);
  // The reading array gives no weight, so 1.0 is the default.
  EXPECT_DOUBLE_EQ(hello->readings.front().weight, 1.0);
}

// Covers the richer forms of the arrays: sentences nested under "document", concept attributes,
// token properties, and readings with extra features or components.
TEST_F(Pipeline, JsonImportConceptsAttributesAndReadings) {
  auto tiny = analyzer("tiny");
  Blackboard bb(tiny, call(json::object()));
  bb.set_analyzer(tiny);
  // In a reading, strings after the part of speech are features and an array is the list of
  // components. The number 3 among the features is passed over. Attribute values may be strings or
  // lists of strings.
  const std::string text = R"({"document": {"sentences": [
      [1, 0, 9, [[2, 0, 9, "Pair", {"k": ["a", "b"]}], [2, 4, 9, "Big", {"n": "1"}],
                 [3, 0, 3, "big", ["p", "p", "q"], [["big", "Adj", "comparative", 3]]],
                 [3, 4, 9, "bears", [], [["bear", "Nn", [["be", "V"], ["ar", "Nn"]]]]]],
       {"topic": "x"}]]}})";
  json_to_annotations_v2(bb, text.data(), text.size());
  Sentence* sentence = sentence_at(bb, 0);
  ASSERT_NE(sentence, nullptr);
  // All three concepts, Sentence, Pair and Big, end at 9 and share a single end marker, hence
  // "E3". The concepts stand before the first token they cover, the longer one first.
  EXPECT_EQ(dump(*sentence), "C:Sentence@0-9 C:Pair@0-9 C:Big@4-9 T:big/big:Adj@0-3 "
                             "T:bears/bear:Nn@4-9 E3@9-9 Z@9-9");
  auto* leading = static_cast<Concept*>(sentence->collection.front());
  auto* pair = static_cast<Concept*>(leading->next);
  auto* big = static_cast<Concept*>(pair->next);
  EXPECT_EQ(leading->get_attribute("topic"), "x");
  EXPECT_TRUE(pair->flags.test(concept_flag::import));
  EXPECT_EQ(pair->end_annotation, big->end_annotation);  // both end on "bears"
  const auto* adjective = static_cast<Token*>(big->next);
  // Properties are a set, so the repeated "p" is stored once.
  EXPECT_EQ(adjective->properties, (std::set<std::string>{"p", "q"}));
  EXPECT_EQ(adjective->readings.front().morpho_syntax, std::vector<std::string>{"comparative"});
  const auto* bears = static_cast<Token*>(adjective->next);
  ASSERT_EQ(bears->readings.front().components.size(), 2u);
  EXPECT_EQ(bears->readings.front().components.back().stem, "ar");
}

// An imported concept is found by the walk for bigger concepts, also when a matched concept of
// its uri was shorter and when the import put it before tokens that begin before it.
TEST_F(Pipeline, JsonImportConceptsBoundTheBiggerConceptWalk) {
  struct Case {
    const char* name;
    const char* items;  // tokens big, bad, bears, run; one "Big" over bad..run
  };
  const char* big = R"([2, 4, 17, "Big", {}])";
  const char* tokens[] = {R"([3, 0, 3, "big", [], []])", R"([3, 4, 7, "bad", [], []])",
                          R"([3, 8, 13, "bears", [], []])", R"([3, 14, 17, "run", [], []])"};
  // Joins the four tokens into an item list and puts the concept in front of the token with the
  // given index: 1 puts it before "bad", where it begins, and 0 before "big", which begins
  // earlier.
  auto items = [&](int big_before) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
      if (i == big_before) out += std::string(big) + ", ";
      out += std::string(tokens[i]) + (i < 3 ? ", " : "");
    }
    return out;
  };
  // The cases below keep pointers into these two strings, so they must be named variables that
  // outlive the loop.
  const std::string in_place = items(1);
  const std::string at_head = items(0);
  const Case cases[] = {{"in front of its first token", in_place.c_str()},
                        {"before an earlier token", at_head.c_str()}};
  auto tiny = analyzer("tiny");
  for (const Case& c : cases) {
    Blackboard bb(tiny, call(json::object()));
    bb.set_analyzer(tiny);
    const std::string text =
        std::string(R"({"sentences": [[1, 0, 17, [)") + c.items + "], {}]]}";
    json_to_annotations_v2(bb, text.data(), text.size());
    Sentence* sentence = sentence_at(bb, 0);
    ASSERT_NE(sentence, nullptr) << c.name;
    // A matched "Big" over "big" alone was placed before.
    note_concept_span(bb, Concept(0, 3, "Big", Attributes()));
    // The search starts from the last token, "run" at 14, which is the farthest the walk has to
    // come back from.
    Annotation* run = sentence->collection.front();
    while (run != nullptr && !(run->kind == Annotation::kToken && run->begin == 14)) run = run->next;
    ASSERT_NE(run, nullptr) << c.name;
    // Asks for a concept "Big" that is larger than the range 14 to 17. The imported one covers 4
    // to 17, so it is 13 bytes long and begins 10 bytes before the token. A walk bounded by the
    // noted length of 3 alone could not reach it.
    Concept* found = has_bigger_concepts(AnnotationIterator(run), 14, 17, "Big",
                                         &bb[concept_spans_key()]);
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->begin, 4) << c.name;
    EXPECT_TRUE(found->flags.test(concept_flag::import)) << c.name;
  }
}

// A document the import must refuse, the message it must give, and what may be left on the
// blackboard afterwards.
struct ImportError {
  const char* name;
  const char* document;
  const char* message;  // after the format prefix; a prefix of the whole when ending in '*'
  // The import fills the document as it reads and does not roll back, so a failure leaves the
  // sentences added up to that point.
  std::size_t sentences_left;
};

class JsonImportErrors : public Pipeline, public ::testing::WithParamInterface<ImportError> {};

TEST_P(JsonImportErrors, Message) {
  const ImportError& c = GetParam();
  auto tiny = analyzer("tiny");
  Blackboard bb(tiny, call(json::object()));
  bb.set_analyzer(tiny);
  const std::string text = c.document;
  const std::string message = message_of([&] { json_to_annotations_v2(bb, text.data(), text.size()); });
  // Every refusal carries the same prefix, also when the error comes from the JSON library, so the
  // cases give just the part after it.
  std::string expected = std::string("Invalid nvk/json format,") + c.message;
  // The star is a marker of the test and is removed before comparing; it is used for parse errors,
  // whose full text the library words.
  if (!expected.empty() && expected.back() == '*') {
    expected.pop_back();
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
  } else {
    EXPECT_EQ(message, expected);
  }
  // Counts everything at the top level of the document, so a stray annotation outside a sentence
  // would show up too.
  std::size_t count = 0;
  for (Annotation* a = bb.document->front(); a != nullptr; a = a->next) ++count;
  EXPECT_EQ(count, c.sentences_left);
}

// The counts tell how far the reading got. A bad offset in the sentence array itself leaves 0,
// because the sentence is not yet added; a bad item inside leaves 1, because its sentence already
// is. "ShortSentence" leaves the good first sentence and fails on the second, reported with index
// 1 as counting starts at 0. In the last case the sentence covers 5 to 8 while the concept begins
// at 0, so there is no sentence to put it in.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, JsonImportErrors,
    ::testing::Values(
        ImportError{"EmptyObject", "{}", "Invalid document object, missing 'sentence' section.", 0},
        ImportError{"TopLevelArray", "[]", "Invalid document object, missing 'sentence' section.",
                    0},
        ImportError{"NotJson", "{", "[json.exception.parse_error*", 0},
        ImportError{"Comment", R"({"sentences": []} // x)", "[json.exception.parse_error*", 0},
        ImportError{"StringComponentReading",
                    R"({"sentences": [[1, 0, 3, [[3, 0, 3, "big", [], [["big", "Adj", ["x"]]]]]]]})",
                    "[json.exception.invalid_iterator.214] cannot get value", 1},
        ImportError{"NumberAttribute", R"({"sentences": [[1, 0, 3, [[2, 0, 3, "C", {"k": 5}]]]]})",
                    "[json.exception.type_error.302] type must be string, but is number", 1},
        ImportError{"StringOffset", R"({"sentences": [[1, "0", 3, []]]})",
                    "[json.exception.type_error.302] type must be number, but is string", 0},
        ImportError{"HugeOffset", R"({"sentences": [[1, 0, 1e300, []]]})",
                    "a number that is not a whole number within 32 bits", 0},
        ImportError{"FractionalOffset", R"({"sentences": [[1, 0, 3, [[2, 0.5, 3, "C"]]]]})",
                    "a number that is not a whole number within 32 bits", 1},
        ImportError{"ShortSentence", R"({"sentences": [[1, 0, 3, []], [1, 4, 5]]})",
                    "sentence 1: expected an array of at least 4 elements", 1},
        ImportError{"ShortToken", R"({"sentences": [[1, 0, 3, [[3, 0, 3, "big", []]]]]})",
                    "sentence 0 item 0 (token): expected an array of at least 6 elements", 1},
        ImportError{"ShortConcept", R"({"sentences": [[1, 0, 3, [[2, 0, 3]]]]})",
                    "sentence 0 item 0 (concept): expected an array of at least 4 elements", 1},
        ImportError{"ShortReading", R"({"sentences": [[1, 0, 3, [[3, 0, 3, "big", [], [["big"]]]]]]})",
                    "reading of [big]: expected an array of at least 2 elements", 1},
        ImportError{"ConceptOutsideSentences",
                    R"({"sentences": [[1, 5, 8, [[2, 0, 3, "Early"]]]]})",
                    "concept [Early] at 0 lies in no sentence", 1}),
    [](const ::testing::TestParamInfo<ImportError>& info) { return info.param.name; });

// A printed result read back prints the same sentences.
TEST_F(Pipeline, PrintImportPrint) {
  auto tiny = analyzer("tiny");
  const std::string text = "The cat sat. The cat ran.";
  Blackboard first(tiny, call({{"id", "doc"}}));
  // An assertion, not an expectation: without a first result there is nothing to print and
  // compare.
  ASSERT_TRUE(tiny->generate(first, text.data(), text.size()));
  std::ostringstream printed;
  stream_json_api_format(first, printed);

  const std::string document = printed.str();
  // No id is given in this call, so the id printed the second time can come from the imported
  // document alone.
  Blackboard second(tiny, call({{"input_type", "json"}}));
  ASSERT_TRUE(tiny->generate(second, document.data(), document.size()));
  std::ostringstream again;
  stream_json_api_format(second, again);
  // Parsed values are compared and not the texts, so blanks and the order of keys play no part.
  // Sentences, id and language must survive the round trip; other parts of the document are not
  // compared.
  const json before = json::parse(document);
  const json after = json::parse(again.str());
  EXPECT_EQ(after["sentences"], before["sentences"]);
  EXPECT_EQ(after["id"], before["id"]);
  EXPECT_EQ(after["language"], before["language"]);
}

TEST_F(Pipeline, JsonImportEmptyDocuments) {
  auto tiny = analyzer("tiny");
  // An empty "document" object is accepted, while a top level with neither "document" nor
  // "sentences" is refused. In the last text both are present and "document" is taken, so the
  // sentence outside it is not imported.
  for (const char* text : {R"({"sentences": []})", R"({"document": {}})", R"({"language": "", "sentences": []})",
                           R"({"document": {"sentences": []}, "sentences": [[1, 0, 1, []]]})"}) {
    SCOPED_TRACE(text);
    Blackboard bb(tiny, call(json::object()));
    bb.set_analyzer(tiny);
    // The length is passed without the terminating NUL.
    json_to_annotations_v2(bb, text, std::strlen(text));
    EXPECT_TRUE(bb.document->empty());
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov
