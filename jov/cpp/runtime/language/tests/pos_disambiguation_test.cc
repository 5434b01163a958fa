// The postagger walk: weights on paths over a token's part of speech and its neighbours.
#include "runtime/language/pos_disambiguation.h"
#include "runtime/language/pos_disambiguation_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core-tlex/tests/lookup_lexicon.h"
#include "runtime/document/tests/test_document.h"
#include "runtime/language/core/morph_chain.h"

namespace jov {
namespace norvik {
namespace {

using jov::tlex::testing::ArcSpec;
using Readings = std::vector<std::vector<std::string>>;  // POS texts per token

// Arcs spelling `text` one character at a time from state `from`; the last arc carries
// `output`. Returns the state reached.
int spell(std::vector<ArcSpec>& arcs, int from, int& next_free, const std::string& text,
          const std::string& last_output = "eps") {
  int state = from;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int to = next_free++;
    arcs.push_back({state, to, std::string(1, text[i]), i + 1 == text.size() ? last_output : "eps"});
    state = to;
  }
  return state;
}

struct Postagger {
  std::vector<ArcSpec> arcs;
  std::vector<int> finals;
  int states = 1;
};

// `text` spelled from the start, then one arc labelled `label` into a final state.
Postagger spelled_then(const std::string& text, const std::string& label,
                       const std::string& output) {
  Postagger p;
  const int spelled = spell(p.arcs, 0, p.states, text);
  const int end = p.states++;
  p.arcs.push_back({spelled, end, label, output});
  p.finals.push_back(end);
  return p;
}

// "N n" into a final state, #2 on the last arc.
Postagger noun_weighs_two() {
  Postagger p;
  p.finals.push_back(spell(p.arcs, 0, p.states, "Nn", "#2"));
  return p;
}

// N n, +p1 (#1), A d j into a final state (#2 on the last arc).
Postagger noun_before_adjective() {
  Postagger p;
  const int noun = spell(p.arcs, 0, p.states, "Nn");
  const int moved = p.states++;
  p.arcs.push_back({noun, moved, "+p1", "#1"});
  p.finals.push_back(spell(p.arcs, moved, p.states, "Adj", "#2"));
  return p;
}

// N n - into a final state (#5).
Postagger noun_dash() {
  Postagger p;
  p.finals.push_back(spell(p.arcs, 0, p.states, "Nn-", "#5"));
  return p;
}

// Both "Nn" and "Vb" weigh 4.
Postagger two_ties() {
  Postagger p;
  p.finals.push_back(spell(p.arcs, 0, p.states, "Nn", "#4"));
  p.finals.push_back(spell(p.arcs, 0, p.states, "Vb", "#4"));
  return p;
}

// "Nn" followed by an epsilon into a final state at the very end of the input.
Postagger epsilon_at_end() { return spelled_then("Nn", "eps", "#7"); }

// Malformed move labels next to a good path: never applied, never thrown.
Postagger malformed_moves() {
  Postagger p = noun_weighs_two();
  for (const char* label : {"+m1", "+x1", "+pQ"}) p.arcs.push_back({0, 1, label, "#9"});
  return p;
}

// "N n" then a mark "+m0 plural" (the token's own property or reading attribute), #3.
Postagger noun_marked_plural() { return spelled_then("Nn", "+m0 plural", "#3"); }

// Seventy arcs that never match before "Nn" (#2): the path lies in the second word of the
// start state's arc rows.
Postagger wide_start() {
  Postagger p;
  const int dead = p.states++;
  for (int i = 0; i < 70; ++i) p.arcs.push_back({0, dead, "x", "#9"});
  p.finals.push_back(spell(p.arcs, 0, p.states, "Nn", "#2"));
  return p;
}

// After "N", a path spelling "nx" and then one ending on "n" (#3). On "Nn" the first runs into
// the end of the input; the state then reads on from where it was entered (the "N"), so the
// second path does not end.
Postagger failed_path_rewinds() {
  Postagger p;
  const int noun = spell(p.arcs, 0, p.states, "N");
  spell(p.arcs, noun, p.states, "nx");
  p.finals.push_back(spell(p.arcs, noun, p.states, "n", "#3"));
  return p;
}

// "N n" with a weight on every arc: #1, then #2 into a final state.
Postagger weights_along_the_path() {
  Postagger p;
  const int noun = spell(p.arcs, 0, p.states, "N", "#1");
  p.finals.push_back(spell(p.arcs, noun, p.states, "n", "#2"));
  return p;
}

// Two paths spelling "Nx" (#1) before one spelling "Nn" (#2).
Postagger same_spellings_then_another() {
  Postagger p;
  for (int i = 0; i < 2; ++i) p.finals.push_back(spell(p.arcs, 0, p.states, "Nx", "#1"));
  p.finals.push_back(spell(p.arcs, 0, p.states, "Nn", "#2"));
  return p;
}

// After "N", two paths spelling "NNN", the first ending in #3, the second in #4. On "NNN" the
// first runs out of input; the second then reads from where the state was entered and ends.
Postagger same_spelling_reread() {
  Postagger p;
  const int noun = spell(p.arcs, 0, p.states, "N");
  p.finals.push_back(spell(p.arcs, noun, p.states, "NNN", "#3"));
  p.finals.push_back(spell(p.arcs, noun, p.states, "NNN", "#4"));
  return p;
}

// "N", then an arc labelled "+p1" into a final state (#5): where the input goes on with "+",
// the label reads as that character.
Postagger move_sign_as_character() { return spelled_then("N", "+p1", "#5"); }

struct Case {
  const char* name;
  Postagger (*postagger)();
  Readings readings;       // per token of the sentence
  std::size_t token;       // the token disambiguated
  const char* expected;    // its readings afterwards, "POS:weight" joined by " "
  const char* properties;  // of the disambiguated token, or ""
};

std::string dump(const Token& token) {
  std::ostringstream out;
  for (const MorphData& r : token.readings) {
    if (out.tellp() > 0) out << ' ';
    out << r.pos << ':' << r.weight;
  }
  return out.str();
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Disambiguation : public ::testing::TestWithParam<Case> {};

TEST_P(Disambiguation, ScoresAndKeepsTheBest) {
  const Case& c = GetParam();
  std::string words;
  for (std::size_t i = 0; i < c.readings.size(); ++i) words += (i ? " w" : "w") + std::to_string(i);
  testing::TestDocument doc({words});
  for (std::size_t i = 0; i < c.readings.size(); ++i) {
    for (const std::string& pos : c.readings[i]) doc.tokens[i]->add(pos, "stem", 0);
  }
  if (*c.properties) doc.tokens[c.token]->properties.insert(c.properties);
  const Postagger p = c.postagger();
  core::MorphData data;
  data.postagger = jov::tlex::testing::tlex_from_arcs(p.states, p.arcs, p.finals);

  std::ostringstream errors;
  std::streambuf* cerr_buffer = std::cerr.rdbuf(errors.rdbuf());
  disambiguation::Engine engine(data);
  Sentence* sentence = doc.sentence_list[0];
  engine.reset(&sentence->collection);
  AnnotationIterator at = sentence->collection.begin();
  while (*at != doc.tokens[c.token]) ++at;
  engine(at);
  engine.remove_irrelevant(at);
  std::cerr.rdbuf(cerr_buffer);
  EXPECT_EQ(dump(*doc.tokens[c.token]), c.expected);
  EXPECT_EQ(errors.str(), std::string(c.postagger == epsilon_at_end
                                          ? "Warning, Check the Postagger file for strange "
                                            "constructions.\n"
                                          : ""));
}

INSTANTIATE_TEST_SUITE_P(
    Postagger, Disambiguation,
    ::testing::Values(
        Case{"SinglePath", noun_weighs_two, {{"Nn", "V"}}, 0, "Nn:2", ""},
        Case{"CrossToken", noun_before_adjective, {{"Nn", "V"}, {"Adj"}}, 0, "Nn:3", ""},
        Case{"CrossTokenWithoutTarget", noun_before_adjective, {{"Nn", "V"}, {"Vb"}}, 0,
             "Nn:0 V:0", ""},
        Case{"MoveOffTheSentence", noun_before_adjective, {{"Nn", "V"}}, 0, "Nn:0 V:0", ""},
        Case{"DashEndsAPattern", noun_dash, {{"Nn-Sg", "V"}}, 0, "Nn-Sg:5", ""},
        Case{"NoMoveAtADash", noun_before_adjective, {{"Nn-Sg", "V"}, {"Adj"}}, 0,
             "Nn-Sg:0 V:0", ""},
        Case{"TiesAllStay", two_ties, {{"Nn", "Vb", "Adj"}}, 0, "Nn:4 Vb:4", ""},
        Case{"EpsilonAtTheEndOnlyWarns", epsilon_at_end, {{"Nn", "V"}}, 0, "Nn:0 V:0", ""},
        Case{"MalformedMovesNeverApply", malformed_moves, {{"Nn", "V"}}, 0, "Nn:2", ""},
        Case{"MarkFromProperty", noun_marked_plural, {{"Nn", "V"}}, 0, "Nn:3", "plural"},
        Case{"PathAfterManyArcs", wide_start, {{"Nn", "V"}}, 0, "Nn:2", ""},
        Case{"FailedPathRewinds", failed_path_rewinds, {{"Nn", "V"}}, 0, "Nn:0 V:0", ""},
        Case{"MarkMissing", noun_marked_plural, {{"Nn", "V"}}, 0, "Nn:0 V:0", ""},
        Case{"WeightsAlongThePath", weights_along_the_path, {{"Nn", "V"}}, 0, "Nn:3", ""},
        Case{"SameSpellingsThenAnother", same_spellings_then_another, {{"Nn", "V"}}, 0, "Nn:2",
             ""},
        Case{"SameSpellingReread", same_spelling_reread, {{"NNN", "V"}}, 0, "NNN:4", ""},
        Case{"MoveLabelReadAsItsSign", move_sign_as_character, {{"N+", "V"}}, 0, "N+:5", ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Disambiguation, UnscoredReadingKeepsItsWeight) {
  testing::TestDocument doc({"w"});
  doc.tokens[0]->add("V", "s", 5);
  doc.tokens[0]->add("Nn", "s", 0);
  const Postagger p = noun_weighs_two();
  core::MorphData data;
  data.postagger = jov::tlex::testing::tlex_from_arcs(p.states, p.arcs, p.finals);
  disambiguation::Engine engine(data);
  engine.reset(&doc.sentence_list[0]->collection);
  AnnotationIterator at = doc.sentence_list[0]->collection.begin();
  while (*at != doc.tokens[0]) ++at;
  engine(at);
  engine.remove_irrelevant(at);
  EXPECT_EQ(dump(*doc.tokens[0]), "V:5");
}

// A damaged file's arc may name a label its tables lack: the error names the file, as for a
// bad arc target.
TEST(Disambiguation, LabelOutsideTheTablesNamesTheFile) {
  for (const bool input_side : {true, false}) {
    const Postagger p = noun_weighs_two();
    const tlex::NetworkPtr network = tlex::testing::network_from_arcs(p.states, p.arcs, p.finals);
    fst::MutableArcIterator<fst::StdVectorFst> arc(network.get(), 0);
    fst::StdArc damaged = arc.Value();
    (input_side ? damaged.ilabel : damaged.olabel) = 999;
    arc.SetValue(damaged);
    core::MorphData data;
    data.postagger = std::make_shared<tlex::TLex>(network);
    data.postagger->source_file = "damaged.postagger";
    testing::TestDocument doc({"w"});
    doc.tokens[0]->add("Nn", "s", 0);
    doc.tokens[0]->add("V", "s", 0);
    disambiguation::Engine engine(data);
    engine.reset(&doc.sentence_list[0]->collection);
    AnnotationIterator at = doc.sentence_list[0]->collection.begin();
    while (*at != doc.tokens[0]) ++at;
    try {
      engine(at);
      ADD_FAILURE() << "no error, input side " << input_side;
    } catch (const std::out_of_range& error) {
      EXPECT_NE(std::string(error.what()).find("damaged.postagger"), std::string::npos)
          << error.what();
    }
  }
}

TEST(Disambiguation, CheckReportsMalformedMoveLabels) {
  const Postagger good = noun_before_adjective();
  EXPECT_TRUE(disambiguation::check_postagger(
      *jov::tlex::testing::tlex_from_arcs(good.states, good.arcs, good.finals), "good"));
  const Postagger bad = malformed_moves();
  EXPECT_FALSE(disambiguation::check_postagger(
      *jov::tlex::testing::tlex_from_arcs(bad.states, bad.arcs, bad.finals), "bad"));
}

// The network with its odd states (or all of them) renumbered beyond the states whose arcs the
// engine keeps, so that a walk mixes kept states with states whose arcs are listed on each
// entry (or checks every arc of every state it enters, skipping none).
template <bool kEveryState>
class FarStateArcs {
 public:
  static constexpr std::uint32_t kNoState = tlex::testing::NetworkArcs::kNoState;
  explicit FarStateArcs(const tlex::TLex& tlex) : plain_(tlex) {}
  std::uint32_t start() const {
    const std::uint32_t start = plain_.start();
    return start == kNoState ? start : far(start);
  }
  bool inside(std::uint32_t state) const { return plain_.inside(near(state)); }
  bool final(std::uint32_t state) const { return plain_.final(near(state)); }
  [[noreturn]] void throw_outside(std::uint32_t state) const { plain_.throw_outside(near(state)); }
  void arcs(std::uint32_t state, std::vector<tlex::OrderedArc>& out) const {
    const std::size_t at = out.size();
    plain_.arcs(near(state), out);
    for (std::size_t i = at; i < out.size(); ++i) out[i].target = far(out[i].target);
  }

 private:
  static constexpr std::uint32_t kFar = 1u << 24;
  static std::uint32_t far(std::uint32_t state) {
    return kEveryState || state % 2 != 0 ? state + kFar : state;
  }
  static std::uint32_t near(std::uint32_t state) { return state >= kFar ? state - kFar : state; }
  tlex::testing::NetworkArcs plain_;
};

// A postagger shaped as the packs' are: one path per pattern from the start, spelling a tag,
// then moves each followed by a tag or a stem; weights on random arcs, patterns repeated with
// other weights, tags with a dash or a plus sign.
tlex::NetworkPtr random_patterns(std::mt19937& random, const std::vector<std::string>& tags) {
  const std::vector<std::string> moves = {"+p1", "-p1", "+s0", "+p0", "-s1", "+m0 pl"};
  const std::vector<std::string> outputs = {"eps", "eps", "eps", "#1", "#2", "#-3"};
  auto output = [&]() { return outputs[random() % outputs.size()]; };
  Postagger p;
  std::vector<std::vector<std::string>> patterns;
  for (int n = 2 + static_cast<int>(random() % 6); n > 0; --n) {
    if (!patterns.empty() && random() % 3 == 0) {
      patterns.push_back(patterns[random() % patterns.size()]);
      continue;
    }
    std::vector<std::string> steps = {tags[random() % tags.size()]};
    for (int k = static_cast<int>(random() % 3); k > 0; --k) {
      steps.push_back(moves[random() % moves.size()]);
      if (steps.back()[1] == 'm') continue;
      steps.push_back(random() % 4 == 0 ? "stem" : tags[random() % tags.size()]);
    }
    patterns.push_back(steps);
  }
  for (const std::vector<std::string>& steps : patterns) {
    int state = 0;
    for (const std::string& step : steps) {
      std::vector<std::string> labels;
      if (std::find(moves.begin(), moves.end(), step) != moves.end()) {
        labels.push_back(step);
      } else {
        for (char c : step) labels.emplace_back(1, c);
      }
      for (const std::string& label : labels) {
        const int to = p.states++;
        p.arcs.push_back({state, to, label, output()});
        state = to;
      }
    }
    p.finals.push_back(state);
  }
  return tlex::testing::network_from_arcs(p.states, p.arcs, p.finals);
}

// The engines over the arc index, over the network itself and over far state numbers score
// every reading as a walk that checks every arc does, on random postaggers with moves to the
// neighbours, marks, epsilons, weights, characters beyond ASCII and undecodable bytes, and on
// random pattern-shaped ones.
TEST(Disambiguation, IndexWalkAgreesWithTheNetworkOnRandomPostaggers) {
  const std::vector<std::string> inputs = {"N", "n", "V", "-", "a", "eps", "EPS", "+p1", "-p1",
                                           "+s0", "+m0 pl", "+p0", "N", "n", "\xC3\x91", "\xFF"};
  const std::vector<std::string> outputs = {"eps", "#1", "#2", "#5", "#-3", "x"};
  const std::vector<std::string> tags = {"Nn", "N", "V", "Nn-a", "a", "n", "\xC3\x91n", "\xFFN"};
  const std::vector<std::string> pattern_tags = {"Nn", "N", "Nn-a", "N+", "NNN", "V", "stem"};
  std::mt19937 random(5);
  std::mt19937 pattern_random(11);
  int scored[2] = {0, 0};  // readings scored by random and by pattern-shaped postaggers
  std::ostringstream errors;
  std::streambuf* cerr_buffer = std::cerr.rdbuf(errors.rdbuf());
  for (int round = 0; round < 600; ++round) {
    const bool patterns = round >= 300;
    // Acyclic: the engine follows moves and epsilons without bound, as real postaggers allow.
    const bool wide = round % 5 == 0;  // states of more than 64 arcs
    const tlex::NetworkPtr network =
        patterns ? random_patterns(pattern_random, pattern_tags)
                 : tlex::testing::random_network(random, inputs, outputs, wide ? 3 : 7,
                                                 wide ? 200 : 16, true);
    core::MorphData by_network;
    by_network.postagger = std::make_shared<tlex::TLex>(network, tlex::TLex::Keep::kNetwork);
    core::MorphData by_index;
    by_index.postagger = std::make_shared<tlex::TLex>(network);
    ASSERT_FALSE(by_index.postagger->has_network());
    // The same three-token sentence twice, one for each engine.
    std::mt19937& draw = patterns ? pattern_random : random;
    const std::vector<std::string>& drawn = patterns ? pattern_tags : tags;
    std::vector<std::vector<std::string>> readings(3);
    for (auto& token : readings) {
      for (int k = 1 + static_cast<int>(draw() % 3); k > 0; --k) {
        token.push_back(drawn[draw() % drawn.size()]);
      }
    }
    const bool plural = draw() % 2 == 0;
    auto scores = [&](const core::MorphData& data, auto engine_tag) {
      using EngineType = typename decltype(engine_tag)::type;
      testing::TestDocument doc({"w0 w1 w2"});
      for (std::size_t i = 0; i < readings.size(); ++i) {
        for (const std::string& pos : readings[i]) doc.tokens[i]->add(pos, "stem", 0);
      }
      if (plural) doc.tokens[1]->properties.insert("pl");
      EngineType engine(data);
      engine.reset(&doc.sentence_list[0]->collection);
      std::string out;
      for (AnnotationIterator at = doc.sentence_list[0]->collection.begin();
           at != doc.sentence_list[0]->collection.end(); ++at) {
        if ((*at)->kind != Annotation::kToken) continue;
        engine(at);
        out += dump(*static_cast<Token*>(*at)) + " | ";
      }
      return out;
    };
    struct ByNetwork {
      using type = disambiguation::BasicEngine<tlex::testing::NetworkArcs>;
    };
    struct ByIndex {
      using type = disambiguation::Engine;
    };
    struct ByFarStates {
      using type = disambiguation::BasicEngine<FarStateArcs<false>>;
    };
    struct EveryArc {
      using type = disambiguation::BasicEngine<FarStateArcs<true>>;
    };
    const std::string expected = scores(by_network, EveryArc());
    EXPECT_EQ(scores(by_network, ByNetwork()), expected) << "round " << round;
    EXPECT_EQ(scores(by_index, ByIndex()), expected) << "round " << round;
    EXPECT_EQ(scores(by_network, ByFarStates()), expected) << "round " << round;
    for (std::size_t at = 0; (at = expected.find(':', at)) != std::string::npos; ++at) {
      scored[patterns] += expected[at + 1] != '0';
    }
  }
  std::cerr.rdbuf(cerr_buffer);
  EXPECT_GT(scored[0], 100) << "too few scored readings to compare";
  EXPECT_GT(scored[1], 100) << "too few scored readings of pattern-shaped postaggers";
}

// After a stem move an epsilon takes any stem on: two tokens whose neighbours differ only in
// their stems are not alike, whatever the stems' first letters. Long stems differ only in their
// last byte, past the room the key starts with.
TEST(Disambiguation, StemsAfterAnEpsilonKeepTokensApart) {
  const std::string long_stem(300, 'o');
  const struct {
    std::string scored, other;
  } cases[] = {
      {"do", "x"},
      {long_stem + "1", long_stem + "2"},
  };
  for (const auto& c : cases) {
    Postagger p;
    const int noun = spell(p.arcs, 0, p.states, "N");
    const int moved = p.states++;
    p.arcs.push_back({noun, moved, "-s1", "eps"});
    const int on = p.states++;
    p.arcs.push_back({moved, on, "eps", "eps"});
    p.finals.push_back(spell(p.arcs, on, p.states, c.scored, "#5"));
    core::MorphData data;
    data.postagger = jov::tlex::testing::tlex_from_arcs(p.states, p.arcs, p.finals);
    testing::TestDocument doc({"did it x it"});
    const std::string stems[] = {c.scored, "", c.other, ""};
    for (std::size_t i = 0; i < 4; ++i) {
      if (i % 2 == 0) {
        doc.tokens[i]->add("V", stems[i], 0);
        continue;
      }
      doc.tokens[i]->add("N", "it", 0);
      doc.tokens[i]->add("V", "it", 0);
    }
    disambiguation::Engine engine(data);
    AnnotationList& list = doc.sentence_list[0]->collection;
    engine.reset(&list);
    for (AnnotationIterator at = list.begin(); at != list.end(); ++at) {
      if ((*at)->kind != Annotation::kToken) continue;
      engine(at);
      engine.remove_irrelevant(at);
    }
    EXPECT_EQ(dump(*doc.tokens[1]), "N:5") << c.scored.size();
    EXPECT_EQ(dump(*doc.tokens[3]), "N:0 V:0") << c.scored.size();
  }
}

// The document's first sentence through one engine as the analysis runs it (a token's dropped
// readings are gone for those after it): each token's readings, and the windows reused.
std::string disambiguate(const core::MorphData& data, testing::TestDocument& doc, bool remember,
                         std::size_t& reused) {
  disambiguation::Engine engine(data);
  engine.remember_windows(remember);
  AnnotationList& list = doc.sentence_list[0]->collection;
  engine.reset(&list);
  std::string out;
  for (AnnotationIterator at = list.begin(); at != list.end(); ++at) {
    if ((*at)->kind != Annotation::kToken) continue;
    if (static_cast<Token*>(*at)->readings.size() >= 2) {
      engine(at);
      engine.remove_irrelevant(at);
    }
    out += dump(*static_cast<Token*>(*at)) + " | ";
  }
  reused = engine.windows_reused();
  return out;
}

// Windows that differ only in what no walk reads are one: a neighbour's tag or stem that no
// move's target can take, an own reading that no walk would score. Each sentence has two
// ambiguous tokens, the second alike to the first or not; the scores are a walk's either way.
TEST(Disambiguation, WindowsApartOnlyInWhatNoWalkReadsAreOne) {
  // "Vi" after an "Ax" or after the stem "do", as the packs' patterns are made; `stem_patterns`
  // of the second, each with a stem move of its own.
  auto postagger = [](int stem_patterns) {
    Postagger p;
    const int verb = spell(p.arcs, 0, p.states, "Vi");
    const int after_tag = p.states++;
    p.arcs.push_back({verb, after_tag, "-p1", "eps"});
    p.finals.push_back(spell(p.arcs, after_tag, p.states, "Ax", "#10"));
    for (int i = 0; i < stem_patterns; ++i) {
      const int verb_again = spell(p.arcs, 0, p.states, "Vi");
      const int after_stem = p.states++;
      p.arcs.push_back({verb_again, after_stem, "-s1", "eps"});
      p.finals.push_back(spell(p.arcs, after_stem, p.states, "do", "#10"));
    }
    return p;
  };
  using Shape = std::vector<std::pair<std::string, std::string>>;  // (tag, stem) per reading
  const struct {
    const char* name;
    std::vector<Shape> tokens;
    std::size_t reused;
    int stem_patterns = 1;
  } cases[] = {
      {"tags before that no move takes", {{{"Nn", "x"}}, {{"Vi", "v"}, {"Nn", "v"}}, {{"Qq", "x"}},
                                          {{"Vi", "v"}, {"Nn", "v"}}}, 1},
      {"a tag before that a move takes", {{{"Ax", "x"}}, {{"Vi", "v"}, {"Nn", "v"}}, {{"Qq", "x"}},
                                          {{"Vi", "v"}, {"Nn", "v"}}}, 0},
      {"a tag before taken among others", {{{"Nn", "x"}, {"Ax", "x"}}, {{"Vi", "v"}, {"Nn", "v"}},
                                           {{"Ax", "x"}}, {{"Vi", "v"}, {"Nn", "v"}}}, 1},
      {"stems before that no move takes", {{{"Nn", "day"}}, {{"Vi", "v"}, {"Nn", "v"}},
                                           {{"Nn", "d"}}, {{"Vi", "v"}, {"Nn", "v"}}}, 1},
      {"a stem before that a move takes", {{{"Nn", "do"}}, {{"Vi", "v"}, {"Nn", "v"}},
                                           {{"Nn", "day"}}, {{"Vi", "v"}, {"Nn", "v"}}}, 0},
      // Too many stem moves to check each stem against: a stem that may lead is kept.
      {"stems before, too many moves to check", {{{"Nn", "day"}}, {{"Vi", "v"}, {"Nn", "v"}},
                                                 {{"Nn", "d"}}, {{"Vi", "v"}, {"Nn", "v"}}}, 0, 17},
      {"own readings never walked", {{{"Nn", "x"}}, {{"Vi", "v"}, {"Nn", "v"}}, {{"Nn", "x"}},
                                     {{"Vi", "v"}, {"Vx", "v"}}}, 1},
      {"no reading walked at all", {{{"Ax", "x"}}, {{"Nn", "v"}, {"Vx", "v"}}, {{"Ax", "x"}},
                                    {{"Nn", "v"}, {"Vx", "v"}}}, 0},
  };
  for (const auto& c : cases) {
    // A postagger of its own: the thread's windows of the last one are not this case's.
    const Postagger p = postagger(c.stem_patterns);
    core::MorphData data;
    data.postagger = jov::tlex::testing::tlex_from_arcs(p.states, p.arcs, p.finals);
    auto run = [&](bool remember, std::size_t& reused) {
      testing::TestDocument doc({"w0 w1 w2 w3"});
      for (std::size_t i = 0; i < c.tokens.size(); ++i) {
        for (const auto& [tag, stem] : c.tokens[i]) doc.tokens[i]->add(tag, stem, 0);
      }
      return disambiguate(data, doc, remember, reused);
    };
    std::size_t none = 0;
    std::size_t reused = 0;
    const std::string walked = run(false, none);
    EXPECT_EQ(run(true, reused), walked) << c.name;
    EXPECT_EQ(reused, c.reused) << c.name;
  }
}

// Tokens whose readings and neighbours read alike to the postagger take the scores of the first
// such token: on random postaggers with tag, stem and mark moves on both sides, over sentences
// of a few token shapes (so that windows recur), every token ends as a walk of its own leaves
// it, in the document that met the windows first and in the next one.
TEST(Disambiguation, RememberedWindowsScoreAsWalks) {
  const std::vector<std::string> inputs = {"N", "n", "V", "-", "a", "d", "o", "s", "eps", "+p1",
                                           "-p1", "-p2", "+s0", "-s1", "+s2", "+m0 pl", "-m1 pl",
                                           "+p0", "\xC3\x91"};
  const std::vector<std::string> outputs = {"eps", "#1", "#2", "#5", "#-3"};
  // Few tags, so that shapes share their tags but not their stems.
  const std::vector<std::string> tags = {"Nn", "N", "V", "\xC3\x91n"};
  const std::vector<std::string> stems = {"do", "as", "a", "x", "", "dx", "\xC3\x91"};
  const std::vector<std::string> pattern_tags = {"Nn", "N", "V", "stem"};
  const std::vector<std::string> pattern_stems = {"stem", "st", "x", "", "stemx"};
  std::mt19937 random(17);
  std::size_t reused = 0;
  std::size_t rounds_reusing = 0;
  std::ostringstream errors;
  std::streambuf* cerr_buffer = std::cerr.rdbuf(errors.rdbuf());
  for (int round = 0; round < 300; ++round) {
    // Half the rounds on pattern-shaped postaggers, whose stem moves lead on to a stem.
    const bool patterns = round % 2 == 1;
    const tlex::NetworkPtr network =
        patterns ? random_patterns(random, pattern_tags)
                 : tlex::testing::random_network(random, inputs, outputs, 7, 18, true);
    const std::vector<std::string>& drawn_tags = patterns ? pattern_tags : tags;
    const std::vector<std::string>& drawn_stems = patterns ? pattern_stems : stems;
    core::MorphData data;
    data.postagger = std::make_shared<tlex::TLex>(network);
    // A few token shapes: readings (tag, stem, whether it carries the mark), and the property.
    struct Shape {
      std::vector<std::pair<std::string, std::string>> readings;
      std::vector<bool> marked;
      bool plural = false;
      bool markup = false;
    };
    std::vector<Shape> shapes(3 + random() % 3);
    for (Shape& shape : shapes) {
      for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k) {
        shape.readings.emplace_back(drawn_tags[random() % drawn_tags.size()],
                                    drawn_stems[random() % drawn_stems.size()]);
        shape.marked.push_back(random() % 4 == 0);
      }
      shape.plural = random() % 4 == 0;
      shape.markup = random() % 8 == 0;
    }
    std::vector<std::size_t> sentence(16);
    for (std::size_t& shape : sentence) shape = random() % shapes.size();
    auto scores = [&](bool remember, std::size_t& windows_reused) {
      std::string text;
      for (std::size_t i = 0; i < sentence.size(); ++i) text += (i == 0 ? "w" : " w") + std::to_string(i);
      testing::TestDocument doc({text});
      for (std::size_t i = 0; i < sentence.size(); ++i) {
        const Shape& shape = shapes[sentence[i]];
        Token& token = *doc.tokens[i];
        for (std::size_t r = 0; r < shape.readings.size(); ++r) {
          token.add(shape.readings[r].first, shape.readings[r].second, 0);
          if (shape.marked[r]) token.readings.back().morpho_syntax.push_back(InternedText("pl"));
        }
        if (shape.plural) token.properties.insert("pl");
        if (shape.markup) token.token_flags.set(8);
      }
      return disambiguate(data, doc, remember, windows_reused);
    };
    std::size_t none = 0;
    std::size_t some = 0;
    std::size_t again = 0;
    const std::string walked = scores(false, none);
    EXPECT_EQ(scores(true, some), walked) << "round " << round;
    // A second document of the postagger on this thread starts from the windows of the first.
    EXPECT_EQ(scores(true, again), walked) << "round " << round;
    EXPECT_EQ(none, 0u);
    EXPECT_GE(again, some);
    reused += some;
    rounds_reusing += some > 0;
  }
  std::cerr.rdbuf(cerr_buffer);
  EXPECT_GT(rounds_reusing, 100u) << "too few rounds reused a window";
  EXPECT_GT(reused, 500u);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
