// The grep tool's parts over hand-made documents: texts and collocation keys, the collector and
// its report forms, the document listing, display ids, the rule source and the analysis cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "grep_cache.h"
#include "grep_report.h"
#include "grep_tool.h"
#include "qel/common/annotation.h"

namespace {

namespace fs = std::filesystem;
using app::tool::grep::ResultCollector;
using qel::common::AnnotationCollection;
using qel::common::Concept;
using qel::common::Sentence;
using qel::common::Token;

// One document of one sentence per line of words; a concept is written "[Name word word]"
// around its words (captures may hold concepts), a token "word/stem" carries its stem.
class Document {
 public:
  explicit Document(const std::vector<std::string>& sentences) {
    int offset = 0;
    for (const std::string& line : sentences) {
      auto* sentence = new Sentence(offset, offset);
      list.push_back(sentence);
      std::istringstream words(line);
      // Concepts begun but not yet closed, innermost last. Brackets must balance within one line,
      // because the stack starts empty for each sentence.
      std::vector<Concept*> open;
      for (std::string word; words >> word;) {
        // A loop, since one concept may open directly inside another: "[CAPTURE [Person Anna]"
        // opens CAPTURE, then Person, and leaves "Anna]" as the word. Each name must be followed
        // by a word on the same line.
        while (word[0] == '[') {
          std::string name = word.substr(1);
          words >> word;
          auto* concept_ = new Concept(offset, offset, name);
          // The concept goes into the sentence before its first token, so an outer concept comes
          // before its inner ones.
          sentence->annotations.push_back(concept_);
          open.push_back(concept_);
        }
        int closing = 0;
        // Closing brackets are only counted here, because the concepts cannot end before the
        // token's own end is known. "Bob]]" becomes "Bob" with two to close.
        while (!word.empty() && word.back() == ']') {
          word.pop_back();
          ++closing;
        }
        // Without a slash, find gives npos and substr takes the whole word, so the token has its
        // literal but no reading. "houses/house" gives the literal "houses" and the stem "house".
        const std::size_t slash = word.find('/');
        const std::string literal = word.substr(0, slash);
        auto* token = new Token(offset, offset + static_cast<int>(literal.size()), literal);
        if (slash != std::string::npos) token->add_reading({"Nn", word.substr(slash + 1)});
        sentence->annotations.push_back(token);
        offset = token->end_offset;
        for (; closing > 0; --closing) {
          // The innermost concept closes first. All those closed by one word end at that word's
          // end, before the blank is added.
          open.back()->end_offset = offset;
          open.pop_back();
        }
        ++offset;
      }
      // The offset has already stepped over the blank after the last word, so one is taken off
      // again.
      sentence->end_offset = offset - 1;
    }
  }
  ~Document() { qel::common::delete_annotations(list); }

  // The concepts of every sentence, in order.
  std::vector<const Concept*> concepts() const {
    // The pointers are borrowed from the document and must not outlive it.
    std::vector<const Concept*> found;
    for (const qel::common::Annotation* s : list) {
      qel::common::foreach_concept(static_cast<const Sentence&>(*s), [&](const Concept& c) {
        found.push_back(&c);
        return true;
      });
    }
    return found;
  }

  // The annotations are created with new in the constructor and released through this list in the
  // destructor.
  AnnotationCollection list;
};

// Hands every concept of the document to the collector as the listing does.
void collect(ResultCollector& collector, const Document& document) {
  // Inner concepts are handed over in their own right as well as their capture, which is how
  // Person gets its own counts. The text is built with the collector's stem setting at this
  // moment, so that setting must be in place before collecting.
  for (const Concept* c : document.concepts()) {
    collector.collect_capture(document.list,
                              *c, app::tool::grep::get_text(*c, nullptr, collector.stem));
  }
}

TEST(GrepText, TokensOfConceptsAndKeys) {
  const Document document({"I [CAPTURE [Person Ann] met [Person aBob]] today",
                           "I [CAPTURE [Person Anna] met [Person Bob]] too",
                           "[Thing houses/house boats/boat]"});
  // In order: 0 is the first CAPTURE with Ann and aBob at 1 and 2, 3 is the second CAPTURE with
  // Anna and Bob at 4 and 5, and 6 is the Thing.
  const std::vector<const Concept*> c = document.concepts();
  // An ASSERT, since the indexes up to 6 used below would run past the end of a shorter vector.
  ASSERT_EQ(c.size(), 7u);
  EXPECT_EQ(app::tool::grep::get_text(*c[0], nullptr, false), "Ann met aBob");
  EXPECT_EQ(app::tool::grep::get_text(*c[1], nullptr, false), "Ann");
  // Tokens without a reading still take their blank.
  EXPECT_EQ(app::tool::grep::get_text(*c[0], nullptr, true), "  ");
  EXPECT_EQ(app::tool::grep::get_text(*c[6], nullptr, true), "house boat");
  // The texts of a key stay apart: "Ann"+"aBob" is not "Anna"+"Bob".
  EXPECT_NE(app::tool::grep::get_collocation_key(*c[0], nullptr, false),
            app::tool::grep::get_collocation_key(*c[3], nullptr, false));
}

TEST(GrepText, LexiconEscapes) {
  // Each listed punctuation mark gains one backslash, the backslash itself included. The hyphen
  // and the bytes of a non-ASCII letter pass through unchanged.
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"a(b)", "a\\(b\\)"},
      {"\"'().;,{}[]|*?+\\/", "\\\"\\'\\(\\)\\.\\;\\,\\{\\}\\[\\]\\|\\*\\?\\+\\\\\\/"},
      {"Zoë-x", "Zoë-x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::tool::grep::escape_lexicon_characters(c.text), c.escaped) << c.text;
  }
}

// What the collector keeps: counts per name and text, and a collocation per capture key.
struct CollectCase {
  // Also becomes the suffix of the generated test's name, so it must be unique and made of letters
  // and digits.
  const char* name;
  std::vector<std::string> sentences;
  bool case_sensitive;
  bool stem;
  int threshold;
  // "name:text=count" per count kept by the Markdown tables, in report order.
  std::string counts;
  // "count:name=text,..." per row, in row order.
  std::string rows;
};

std::string kept_counts(const ResultCollector& collector) {
  std::string out;
  for (const auto& [name, texts] : collector.counts) {
    for (const auto& [text, n] : texts) {
      // The cast makes a negative threshold huge: -1 becomes the largest unsigned value, so no
      // count passes and the result is empty.
      if (n >= static_cast<unsigned>(collector.threshold)) {
        out += name + ":" + text + "=" + std::to_string(n) + " ";
      }
    }
  }
  return out;
}

std::string row_dump(const ResultCollector& collector) {
  std::string out;
  for (const app::tool::grep::ColoctionData& row : collector.rows) {
    out += std::to_string(row.count) + ":";
    // A row shows one text per concept name. For a capture with Person Anna and Person Bob the
    // expected row has only Person=Bob, although both persons belong to its key.
    for (const auto& [name, text] : row.texts) out += name + "=" + text + ",";
    out += " ";
  }
  return out;
}

class GrepCollect : public ::testing::TestWithParam<CollectCase> {};

TEST_P(GrepCollect, CountsAndRows) {
  const CollectCase& c = GetParam();
  const Document document(c.sentences);
  ResultCollector collector;
  // The settings come before collect, which reads stem while building the texts. The rows are
  // compared only after report has run.
  collector.case_sensitive = c.case_sensitive;
  collector.stem = c.stem;
  collector.threshold = c.threshold;
  collector.very_silent = true;
  collect(collector, document);
  collector.report();
  EXPECT_EQ(kept_counts(collector), c.counts);
  EXPECT_EQ(row_dump(collector), c.rows);
}

// A capture without inner concepts is counted but yields no row. Captures with the same inner
// texts share a row even if the words between differ: "met" and "saw" around Anna and Bob give one
// row of 2. Folding case affects the counts only, so Anna and ANNA count as "anna" twice yet keep
// two rows of 1. With stems, "houses" and "house" meet in one row. A threshold of 3 drops Bob's
// single row, while -1 empties the counts and keeps the rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrepCollect,
    ::testing::Values(
        CollectCase{"NoInnerConcept", {"I saw [CAPTURE Anna]"}, true, false, 1,
                    "CAPTURE:Anna=1 ", ""},
        CollectCase{"TwoPersons",
                    {"[CAPTURE [Person Anna] met [Person Bob]]"},
                    true, false, 1,
                    "CAPTURE:Anna met Bob=1 Person:Anna=1 Person:Bob=1 ", "1:Person=Bob, "},
        CollectCase{"EqualInnerTextsShare",
                    {"[CAPTURE [Person Anna] met [Person Bob]]",
                     "[CAPTURE [Person Anna] saw [Person Bob]]",
                     "[CAPTURE [Person Eve] saw [Place Rome]]"},
                    true, false, 1,
                    "CAPTURE:Anna met Bob=1 CAPTURE:Anna saw Bob=1 CAPTURE:Eve saw Rome=1 "
                    "Person:Anna=2 Person:Bob=2 Person:Eve=1 Place:Rome=1 ",
                    "2:Person=Bob, 1:Person=Eve,Place=Rome, "},
        CollectCase{"KeysKeepTextsApart",
                    {"[CAPTURE [Person Ann] met [Person aBob]]",
                     "[CAPTURE [Person Anna] met [Person Bob]]"},
                    true, false, 1,
                    "CAPTURE:Ann met aBob=1 CAPTURE:Anna met Bob=1 Person:Ann=1 Person:Anna=1 "
                    "Person:Bob=1 Person:aBob=1 ",
                    "1:Person=Bob, 1:Person=aBob, "},
        CollectCase{"StemsDecide",
                    {"[CAPTURE [Thing houses/house]]", "[CAPTURE [Thing house/house]]"},
                    true, true, 1, "CAPTURE:house=2 Thing:house=2 ", "2:Thing=house, "},
        CollectCase{"CaseInsensitiveCounts",
                    {"[CAPTURE [Person Anna]]", "[CAPTURE [Person ANNA]]"},
                    false, false, 1, "CAPTURE:anna=2 Person:anna=2 ",
                    "1:Person=ANNA, 1:Person=Anna, "},
        CollectCase{"ThresholdThree",
                    {"[CAPTURE [Person Anna]]", "[CAPTURE [Person Anna]]",
                     "[CAPTURE [Person Anna]]", "[CAPTURE [Person Bob]]"},
                    true, false, 3, "CAPTURE:Anna=3 Person:Anna=3 ", "3:Person=Anna, "},
        CollectCase{"NegativeThreshold",
                    {"[CAPTURE [Person Anna]]", "[CAPTURE2 [Person Bob]]"},
                    true, false, -1, "", "1:Person=Anna, 1:Person=Bob, "}),
    [](const ::testing::TestParamInfo<CollectCase>& info) { return info.param.name; });

// Workers collect at once: every count and every collocation arrives.
TEST(GrepCollectThread, WorkersCollectAtOnce) {
  const Document document({"[CAPTURE [Person Anna] met [Person Bob]]", "[CAPTURE [Person Eve]]"});
  ResultCollector collector;
  // Set before the threads start, because every worker reads stem through collect.
  collector.stem = false;
  collector.threshold = 1;
  collector.very_silent = true;
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    // The workers share one collector and take no lock here, so collect_capture has to guard its
    // own state. The document is only read.
    workers.emplace_back([&] {
      for (int n = 0; n < 200; ++n) collect(collector, document);
    });
  }
  // All workers must be done before the report and the direct reads of counts, which happen
  // without a lock.
  for (std::thread& worker : workers) worker.join();
  collector.report();
  // Four workers times 200 rounds give 800 for a text that occurs once in the document. A lost
  // update would show as a smaller number.
  EXPECT_EQ(collector.counts["Person"]["Anna"], 800u);
  EXPECT_EQ(collector.counts["CAPTURE"]["Eve"], 800u);
  EXPECT_EQ(row_dump(collector), "800:Person=Bob, 800:Person=Eve, ");
}

// A collector over three sentences with two inner concept names, one holding quotes.
class GrepReports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rome stands outside the capture, so it appears among the Place counts but in no collocation.
    // Nobody has no inner concept and is likewise only counted. The quotes around Big exercise the
    // escaping of each output form.
    document_ = std::make_unique<Document>(std::vector<std::string>{
        "[CAPTURE [Person Anna] met [Person Bob]] in [Place Rome]",
        "[CAPTURE [Person Anna] met [Person Bob]]",
        "[CAPTURE [Person Eve] saw [Place \"Big\"]]",
        "[CAPTURE Nobody]"});
    collector_.stem = false;
    collector_.threshold = 1;
    collector_.options.pipeline = "english";
    collector_.options.input_file = {"/data/corpus"};
    collector_.options.expression = {"Person <'meet'> Person", "Person <> Place"};
    collector_.engine_options = {{"pipeline", "english"}};
    collect(collector_, *document_);
  }
  // Can be called repeatedly on the same collector with different types. The numbers must stay the
  // same each time, so a report may not add to what was collected.
  std::string report(const std::string& type) {
    collector_.output_type = type;
    std::ostringstream out;
    collector_.report(out);
    return out.str();
  }
  // Held by pointer because a Document can only be built from its sentences, which happens in
  // SetUp. Declared before the collector, it is destroyed after it.
  std::unique_ptr<Document> document_;
  ResultCollector collector_;
};

TEST_F(GrepReports, Markdown) {
  // An empty output type gives the Markdown form.
  std::string text = report("");
  // The run's time is the one line that changes.
  const std::size_t run = text.find("## Run ");
  ASSERT_NE(run, std::string::npos);
  // Seven is the length of "## Run ", so the heading stays and only the rest of its line, up to
  // the newline, is cut.
  text.erase(run + 7, text.find('\n', run) - run - 7);
  // The count tables run from the smallest count to the largest, with equal counts in text order,
  // while the collocations start with the largest. A name that a collocation lacks leaves a blank
  // cell, as Place does for Bob.
  EXPECT_EQ(text,
            "# Norvik Corpus Analysis Tool\n"
            "## Run \n"
            "\n"
            "### options:\n"
            "* pipeline:english\n"
            "* domains:[]\n"
            "* corpus:[/data/corpus]\n"
            "* threshold:1\n"
            "\n"
            "### expression:\n"
            "\tPerson <'meet'> Person\n"
            "\tPerson <> Place\n"
            "\n"
            "## CAPTURE\n"
            "\n"
            "|  cnt|                       literal|\n"
            "|:---:|                          :---|\n"
            "|    1|                 Eve saw \"Big\"|\n"
            "|    1|                        Nobody|\n"
            "|    2|                  Anna met Bob|\n"
            "\n"
            "## Person\n"
            "\n"
            "|  cnt|                       literal|\n"
            "|:---:|                          :---|\n"
            "|    1|                           Eve|\n"
            "|    2|                          Anna|\n"
            "|    2|                           Bob|\n"
            "\n"
            "## Place\n"
            "\n"
            "|  cnt|                       literal|\n"
            "|:---:|                          :---|\n"
            "|    1|                         \"Big\"|\n"
            "|    1|                          Rome|\n"
            "\n"
            "## Collocations:\n"
            "\n"
            "\tPerson <'meet'> Person\n"
            "\tPerson <> Place\n"
            "\n"
            "\n"
            "|  cnt|              Person|               Place|\n"
            "|:---:|                ---:|                ---:|\n"
            "|    2|                 Bob|                    |\n"
            "|    1|                 Eve|               \"Big\"|\n"
            "\n");
}

TEST_F(GrepReports, CsvJsonAndLexicon) {
  // Texts are quoted and inner quotes doubled, so "Big" with its quotes becomes three quotes on
  // either side. A missing Place leaves an empty, unquoted field.
  EXPECT_EQ(report("csv"), "cnt,Person,Place\n2,\"Bob\",\n1,\"Eve\",\"\"\"Big\"\"\"\n");
  // Here a missing name is left out of the object instead of being written empty.
  EXPECT_EQ(report("json"),
            "{\"data\":[{\"Person\":\"Bob\",\"cnt\":2},"
            "{\"Person\":\"Eve\",\"Place\":\"\\\"Big\\\"\",\"cnt\":1}]}\n");
  // One lexicon per concept name, with texts in alphabetical order and not by count. Quotes are
  // escaped with a backslash.
  EXPECT_EQ(report("nvk"),
            "// Norvik Generated lexicon. \nlexicon:{\nAnna met Bob,\nEve saw \\\"Big\\\",\n"
            "Nobody,\n} = CAPTURE;\n"
            "// Norvik Generated lexicon. \nlexicon:{\nAnna,\nBob,\nEve,\n} = Person;\n"
            "// Norvik Generated lexicon. \nlexicon:{\n\\\"Big\\\",\nRome,\n} = Place;\n");
  // An unknown type writes nothing and raises no error.
  EXPECT_EQ(report("xml"), "");
}

TEST(GrepReportsEmpty, NoMatches) {
  ResultCollector collector;
  collector.options.expression = {"<Prop>"};
  std::ostringstream json, csv, md;
  collector.output_type = "json";
  collector.report(json);
  // With no rows the data is null, not an empty array.
  EXPECT_EQ(json.str(), "{\"data\":null}\n");
  collector.output_type = "csv";
  collector.report(csv);
  EXPECT_EQ(csv.str(), "cnt\n");
  collector.output_type = "md";
  collector.report(md);
  EXPECT_NE(md.str().find("### expression:\n\t<Prop>\n\n"), std::string::npos) << md.str();
  // The expressions are still listed without any match, but the collocation section is dropped as
  // a whole.
  EXPECT_EQ(md.str().find("Collocations"), std::string::npos) << md.str();
}

TEST(GrepListing, SentencesWithExpressionConceptsOnly) {
  // The second sentence covers offsets 19 to 31, so although it is not listed, the third still
  // starts at 32.
  const Document document({"I saw [CAPTURE Anna] and [CAPTURE Bob]", "Nothing [Other here]",
                           "Then [CAPTURE Eve] came"});
  ResultCollector collector;
  collector.stem = false;
  app::tool::grep::Printer printer(&collector, document.list, {"CAPTURE"}, ":grep:doc");
  printer.list();
  EXPECT_EQ(printer.out.str(),
            "DOCUMENT::grep:doc\n"
            "  SENTENCE:(0,18) I saw Anna and Bob\n"
            "    CAPTURE -> Anna\n"
            "    CAPTURE -> Bob\n"
            "  SENTENCE:(32,45) Then Eve came\n"
            "    CAPTURE -> Eve\n");
  // Listing also feeds the collector: Anna, Bob and Eve arrive as three texts without a separate
  // collect call.
  EXPECT_EQ(collector.counts["CAPTURE"].size(), 3u);
  // Asked with count, because the index operator would insert the missing name.
  EXPECT_EQ(collector.counts.count("Other"), 0u);

  const Document none({"Nothing [Other here]"});
  app::tool::grep::Printer quiet(&collector, none.list, {"CAPTURE"}, ":grep:none");
  // With no sentence to show, even the DOCUMENT heading is held back.
  quiet.list();
  EXPECT_EQ(quiet.out.str(), "");
}

TEST(GrepDriver, DisplayIdsAndRuleSource) {
  const fs::path corpus = fs::path(NORVIK_TEST_TMP_DIR) / "grep_display" / "corpus";
  fs::create_directories(corpus);
  // The folder and file really exist, so that the cases can set an existing input against a
  // missing one.
  std::ofstream(corpus / "a.txt") << "x";
  const std::string parent = corpus.parent_path().string();
  norvik_console::Options options;
  // The id is shortened only for a single input that exists: a folder keeps its own name, a file
  // just the file name. Two inputs, a missing path or a stream id are shown in full after the
  // ":grep:" prefix.
  const struct {
    std::vector<std::string> inputs;
    std::string id;
    std::string shown;
  } cases[] = {
      {{corpus.string()}, corpus.string() + "/a.txt", ":grep:.../corpus/a.txt"},
      {{(corpus / "a.txt").string()}, (corpus / "a.txt").string(), ":grep:.../a.txt"},
      {{corpus.string(), "other"}, corpus.string() + "/a.txt",
       ":grep:" + corpus.string() + "/a.txt"},
      {{parent + "/missing"}, parent + "/missing/a.txt", ":grep:" + parent + "/missing/a.txt"},
      {{}, "stream_12", ":grep:stream_12"},
  };
  for (const auto& c : cases) {
    options.input_file = c.inputs;
    EXPECT_EQ(app::tool::grep::display_id(options, c.id), c.shown) << c.id;
  }
  // The last case left the inputs empty, so the single folder is set again. The id "/x" is shorter
  // than that folder's path and does not lie under it, which ends in out_of_range.
  options.input_file = {corpus.string()};
  EXPECT_THROW(app::tool::grep::display_id(options, "/x"), std::out_of_range);
  fs::remove_all(corpus.parent_path());

  // Each expression is wrapped into a CAPTURE rule on its own line. Raw expressions follow after
  // them, unchanged.
  options.expression = {"x y", "<Prop>"};
  options.raw_expression = {"rule:{ <'ann'> } = Person;"};
  EXPECT_EQ(app::tool::grep::rule_source(options),
            "rule:{x y}=CAPTURE;\nrule:{<Prop>}=CAPTURE;\nrule:{ <'ann'> } = Person;\n");
  options.expression.clear();
  EXPECT_EQ(app::tool::grep::rule_source(options), "rule:{ <'ann'> } = Person;\n");
}

TEST(GrepDriver, WorkFolderGoesWithTheRun) {
  fs::path made;
  {
    app::tool::grep::WorkFolder folder;
    // Remembered outside the block, since the folder object is gone by the time its path is
    // checked.
    made = folder.domain().parent_path();
    EXPECT_TRUE(fs::is_directory(folder.domain()));
    // A file inside makes sure that removal also works on a folder that is not empty. The
    // temporary stream closes at the end of this statement.
    std::ofstream(folder.domain() / "expressions.nvk") << "rule:{x}=CAPTURE;\n";
    app::tool::grep::WorkFolder other;
    // Two folders alive at the same time must not share a path.
    EXPECT_NE(other.domain(), folder.domain());
  }
  EXPECT_FALSE(fs::exists(made));
}

// The cache over a scratch database, with analyses counted.
class GrepCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp removes the two levels above the file, so opening has to create the missing folders
    // itself.
    path_ = fs::path(NORVIK_TEST_TMP_DIR) / "grep_cache" / "sub" / ".grep.sqlite";
    fs::remove_all(path_.parent_path().parent_path());
    db_ = app::tool::grep::open_cache(path_, false);
  }
  void TearDown() override {
    // The database handle is released before its file is deleted.
    db_.reset();
    fs::remove_all(path_.parent_path().parent_path());
  }
  std::string lookup(const std::string& key, const std::string& id, const std::string& text) {
    // The callback runs only when no stored analysis fits, so analyses_ counts the misses. The id
    // and text in the result show whose analysis came back.
    return app::tool::grep::analysis_json(db_.get(), key, id, text, [&] {
      ++analyses_;
      return "{" + id + ":" + text + "}";
    });
  }
  fs::path path_;
  jov::tlex::serialization::Database db_;
  int analyses_ = 0;
};

TEST_F(GrepCache, ReusedUntilKeyOrTextChanges) {
  // As SQL LIKE patterns, "a_b" would also match "aXb", "a%" would match all the others, and
  // SQLite's LIKE ignores ASCII case, so "A.txt" would match "a.txt".
  const std::vector<std::string> ids = {"/c/a_b.txt", "/c/aXb.txt", "/c/A.txt", "/c/a.txt",
                                        "/c/a%.txt"};
  for (const std::string& id : ids) EXPECT_EQ(lookup("1", id, "t"), "{" + id + ":t}");
  EXPECT_EQ(analyses_, 5);
  // Names that a pattern would confuse each keep their own analysis.
  for (const std::string& id : ids) EXPECT_EQ(lookup("1", id, "t"), "{" + id + ":t}");
  EXPECT_EQ(analyses_, 5);
  EXPECT_EQ(lookup("1", "/c/a.txt", "changed"), "{/c/a.txt:changed}");
  EXPECT_EQ(analyses_, 6);
  // The same file and text under another key counts as a new analysis.
  EXPECT_EQ(lookup("2", "/c/a_b.txt", "t"), "{/c/a_b.txt:t}");
  EXPECT_EQ(analyses_, 7);

  // The file lives across openings; "reindex" starts it afresh.
  db_ = app::tool::grep::open_cache(path_, false);
  lookup("2", "/c/a_b.txt", "t");
  EXPECT_EQ(analyses_, 7);
  // The right side is evaluated before db_ gives up its old handle, so the cache is started afresh
  // while the earlier connection is still open.
  db_ = app::tool::grep::open_cache(path_, true);
  lookup("2", "/c/a_b.txt", "t");
  EXPECT_EQ(analyses_, 8);

  // A failed analysis stores nothing.
  EXPECT_THROW(app::tool::grep::analysis_json(db_.get(), "2", "/c/x", "t",
                                              []() -> std::string { throw std::runtime_error("x"); }),
               std::runtime_error);
  // The exception reaches the caller, and this lookup must analyse again, raising the count from 8
  // to 9.
  lookup("2", "/c/x", "t");
  EXPECT_EQ(analyses_, 9);
}

TEST(GrepCacheFile, EnvironmentOrder) {
  // Copies the value, because the pointer from getenv may not survive a later setenv. The "\x01"
  // marks a variable that was not set, which an empty string could not tell apart from one set to
  // nothing.
  const auto keep = [](const char* name) {
    const char* value = std::getenv(name);
    return std::make_pair(std::string(name), value == nullptr ? std::string("\x01") : value);
  };
  const auto saved = {keep("NORVIK_GREP_CACHE"), keep("XDG_CACHE_HOME"), keep("HOME")};
  // All three are set at first, then taken away from the strongest down, so each check shows which
  // one wins next.
  setenv("HOME", "/home/u", 1);
  setenv("XDG_CACHE_HOME", "/x/cache", 1);
  setenv("NORVIK_GREP_CACHE", "/tmp/mine.sqlite", 1);
  EXPECT_EQ(app::tool::grep::cache_file(), fs::path("/tmp/mine.sqlite"));
  unsetenv("NORVIK_GREP_CACHE");
  EXPECT_EQ(app::tool::grep::cache_file(), fs::path("/x/cache/norvik/.grep.sqlite"));
  // A relative XDG_CACHE_HOME is passed over, and the folder under HOME is used.
  setenv("XDG_CACHE_HOME", "relative", 1);
  EXPECT_EQ(app::tool::grep::cache_file(), fs::path("/home/u/.cache/norvik/.grep.sqlite"));
  unsetenv("XDG_CACHE_HOME");
  unsetenv("HOME");
  EXPECT_THROW(app::tool::grep::cache_file(), std::runtime_error);
  // The environment belongs to the whole process, so later tests would see these changes. The
  // EXPECT checks do not leave the function on a mismatch, so the values are still put back.
  for (const auto& [name, value] : saved) {
    if (value == "\x01") {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
}

TEST(GrepCacheKey, HashOfTheKeyText) {
  // The expected value is computed, not written out, because std::hash may give different numbers
  // with another standard library.
  EXPECT_EQ(app::tool::grep::make_hash_options("english"),
            std::to_string(std::hash<std::string>()("english")));
  // Text added to the key changes the hash, and a changed key makes the cache analyse again.
  EXPECT_NE(app::tool::grep::make_hash_options("english"),
            app::tool::grep::make_hash_options("english,/d/x.dom1700000000"));
}

}  // namespace
