// Word, compound and guesser lookups of the input over a small fixed lexicon built here. The
// plain lookup must give exactly what a scan of the entries gives; compound readings are made
// of lexicon readings; guesses are lexicon readings marked as guesses. The first byte sets the
// compound component limit; the rest is the word.
#include <nlohmann/json.hpp>
#include <utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core-tlex/builder.h"
#include "core-tlex/compound_lookup.h"
#include "core-tlex/guesser_lookup.h"
#include "core-tlex/lexicon_line.h"
#include "core-tlex/tlex.h"
#include "core-tlex/word_lookup.h"
#include "fuzz_check.h"

namespace {

namespace tlex = jov::tlex;
using norvik_fuzz::printable;
using norvik_fuzz::valid_utf8;
using Strings = std::vector<std::string>;

// (input, reading) of every entry; the lines are "input:output[tags]".
struct Entry {
  const char* input;
  const char* output;
  // Kept without brackets; Fixture adds them for the builder's line but joins the bare tags to the
  // output for the expected reading.
  const char* tags;
};
// "walk" stands twice on purpose, so one input has two readings. No output or tag holds a '#',
// which check_compound_reading relies on when it cuts readings at that sign.
const Entry kEntries[] = {
    {"arbeit", "arbeit", "+Nn"}, {"platz", "platz", "+Nn"},   {"foto", "foto", "+Nn"},
    {"kamera", "kamera", "+Nn"}, {"summer", "summer", "+Nn"}, {"time", "time", "+Nn"},
    {"summertime", "summertime", "+Nn"},                      {"ur", "ur", "+Prefix"},
    {"wald", "wald", "+Nn"},     {"haus", "haus", "+Nn"},     {"ge", "ge", "+Affix"},
    {"tier", "tier", "+Nn"},     {"stall", "stall", "+Nn"},   {"tall", "tall", "+Adj-Long"},
    {"manns", "mann", "+Nn+gen"}, {"twenty", "twenty", "+Num-Std"},
    {"one", "one", "+Num-Std"},  {"and", "and", "+Conj-Coord"}, {"des", "der", "+Det+def"},
    {"zimmer", "Zimmer", "+Nn"}, {"walk", "walk", "+V"},      {"walk", "walk", "+Nn"},
    {"run", "run", "+V"},        {"café", "café", "+Nn"},     {"straße", "straße", "+Nn"},
    {"new york", "new york", "+City"},                        {"new", "new", "+A"},
    {"s", "s", "+Link"},         {"7", "7", "+Num"},
};

// Puts each line in a rule of its own between open_rule and close_rule, so that applyUnion has the
// separate rules to join before build runs. The result is a copy taken from the builder, which
// ends with this call.
tlex::TLexPtr build(const Strings& lines) {
  tlex::Builder builder;
  for (const std::string& line : lines) {
    builder.open_rule();
    tlex::push_arcs_line(builder, line);
    builder.close_rule();
  }
  builder.applyUnion(0);
  builder.build(true);
  return std::make_shared<tlex::TLex>(builder.simple_copy());
}

// Derives the automaton and the expected answers from the same table, so a new entry in kEntries
// updates both. The guesser has its own lines.
struct Fixture {
  // The set sorts and drops duplicates: "walk" maps to "walk+Nn", then "walk+V".
  std::map<std::string, std::set<std::string>> readings;  // by input
  // For compound labels and guesses, where the input that led to a reading is not known.
  std::set<std::string> all_readings;
  tlex::TLexPtr lexicon;
  tlex::TLexPtr guesser;

  Fixture() {
    Strings lines;
    for (const Entry& e : kEntries) {
      // The entry for "des" becomes the line "des:der[+Det+def]" and the expected reading
      // "der+Det+def".
      lines.push_back(std::string(e.input) + ":" + e.output + "[" + e.tags + "]");
      const std::string reading = std::string(e.output) + e.tags;
      readings[e.input].insert(reading);
      all_readings.insert(reading);
    }
    lexicon = build(lines);
    // Each output is also an input of kEntries, so a guessed stem can be found in the lexicon; one
    // line carries a tag as well.
    guesser = build({"walkk:walk", "walk:walk[+V]", "runs:run", "arbeit:arbeit", "café:café"});
  }
};

// Built on the first call and then shared by all inputs of the process, so a check must not change
// it.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// An unknown word gives an empty list, which is the right answer and not a failure. The list comes
// out in the set's order.
Strings expected_readings(const std::string& word) {
  const auto found = fixture().readings.find(word);
  if (found == fixture().readings.end()) return {};
  return Strings(found->second.begin(), found->second.end());
}

// Looks the word up whole, repeats that on the same object to catch state left by the first call,
// then checks the matches that may end at a space.
void check_word_lookup(const std::string& word) {
  tlex::WordLookup lookup(fixture().lexicon, nullptr);
  const Strings readings = lookup.up(word);
  // Vectors compare element by element, so the lookup must give its readings sorted and without
  // duplicates, as the set does.
  FUZZ_CHECK(readings == expected_readings(word), "word lookup of " + printable(word));
  FUZZ_CHECK(lookup.up(word) == readings, "word lookup again of " + printable(word));

  const auto found =
      lookup.up(word.data(), word.data() + word.size(), tlex::WordLookup::end_on_space());
  FUZZ_CHECK(found.size() <= 21, printable(word));
  for (const auto& [length, reading] : found) {
    // Must come before the next check and the substr, which use length as an index into the word.
    FUZZ_CHECK(length > 0 && static_cast<std::size_t>(length) <= word.size(), printable(word));
    // For "new york" a match of 3 bytes passes because a space follows it, and one of 8 because it
    // reaches the end; 5 would fail.
    FUZZ_CHECK(static_cast<std::size_t>(length) == word.size() || word[length] == ' ',
               printable(word) + " matched " + std::to_string(length) + " bytes");
    const Strings prefix = expected_readings(word.substr(0, length));
    FUZZ_CHECK(std::find(prefix.begin(), prefix.end(), reading) != prefix.end(),
               printable(word) + " gave " + printable(reading));
  }
}

// "#$" and the stem, then the labels, each a lexicon reading.
void check_compound_reading(const std::string& word, const std::string& reading) {
  // Stands before the return below, so it holds for words with a '#' too.
  FUZZ_CHECK(valid_utf8(reading), printable(word) + " gave " + printable(reading));
  if (word.find('#') != std::string::npos) return;  // such words get another stem form
  FUZZ_CHECK(reading.compare(0, 2, "#$") == 0, printable(word) + " gave " + printable(reading));
  // Prefix and affix components near the start have no reading, so there may be no label.
  std::size_t at = reading.find('#', 2);
  while (at != std::string::npos) {
    // In "#$x#platz+Nn#haus+Nn" at is 3 and next is 12, so the label is the 8 bytes "platz+Nn".
    // The last label has no next sign, and npos as the count takes the rest.
    const std::size_t next = reading.find('#', at + 1);
    const std::string label = reading.substr(at + 1, next == std::string::npos ? next
                                                                               : next - at - 1);
    FUZZ_CHECK(fixture().all_readings.count(label) == 1,
               printable(word) + " gave the label " + printable(label));
    at = next;
  }
}

// Runs the word through the three compound lookups by their common interface. Only V3 and the
// numbers lookup receive the limit; V2 is built without a configuration.
void check_compound_lookups(const std::string& word, int limit) {
  const nlohmann::json configuration = {{"max_components", limit}};
  tlex::CompoundLookupV2 v2(fixture().lexicon, nullptr);
  tlex::CompoundLookupV3 v3(fixture().lexicon, nullptr, configuration);
  tlex::CompoundLookupNumbers numbers(fixture().lexicon, nullptr, configuration);
  // The casts give the list one element type; three different pointer types could not be deduced.
  for (tlex::LookupInterface* lookup :
       {static_cast<tlex::LookupInterface*>(&v2), static_cast<tlex::LookupInterface*>(&v3),
        static_cast<tlex::LookupInterface*>(&numbers)}) {
    Strings readings;
    try {
      readings = lookup->up(word);
    } catch (const utf8::exception&) {
      // A UTF-8 error is accepted only if the word really is malformed. This handler has to
      // precede the next one, since utf8::exception derives from std::exception.
      FUZZ_CHECK(!valid_utf8(word), "UTF-8 error for " + printable(word));
      continue;
    } catch (const std::exception& e) {
      norvik_fuzz::fail(e.what(), "compound lookup of " + printable(word));
    }
    for (const std::string& reading : readings) check_compound_reading(word, reading);
  }
}

// Unlike the compound check, this one accepts no exception, not even for malformed UTF-8.
void check_guesser(const std::string& word) {
  tlex::GuesserLookup lookup(fixture().guesser, fixture().lexicon, nullptr);
  Strings readings;
  try {
    readings = lookup.up(word);
  } catch (const std::exception& e) {
    norvik_fuzz::fail(e.what(), "guesser lookup of " + printable(word));
  }
  // No guess is a valid answer for any word, so a missing guess is not noticed here.
  if (readings.empty()) return;
  // A word that is malformed, too long or not all lower case must have given no guesses.
  FUZZ_CHECK(valid_utf8(word) && word.size() <= tlex::kMaxGuesserWordBytes &&
                 tlex::all_lowecase(word),
             "guesses for " + printable(word));
  const std::string mark = "+guess+nf";
  for (const std::string& reading : readings) {
    // The strict comparison demands something before the mark and also keeps the subtraction after
    // it from wrapping below zero.
    FUZZ_CHECK(reading.size() > mark.size() &&
                   reading.compare(reading.size() - mark.size(), mark.size(), mark) == 0,
               printable(word) + " guessed " + printable(reading));
    // "walk+V+guess+nf" leaves "walk+V", which must be a reading of the lexicon.
    const std::string base = reading.substr(0, reading.size() - mark.size());
    FUZZ_CHECK(fixture().all_readings.count(base) == 1,
               printable(word) + " guessed " + printable(reading));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no limit to read, and size - 1 would wrap.
  if (size == 0) return 0;
  // Gives 0 to 15; the byte 'a' (97) gives 1.
  const int limit = data[0] % 16;
  // Built with an explicit length, so NUL bytes stay in the word. A one-byte input tests the empty
  // word.
  const std::string word(reinterpret_cast<const char*>(data) + 1, size - 1);
  check_word_lookup(word);
  check_compound_lookups(word, limit);
  check_guesser(word);
  return 0;
}
