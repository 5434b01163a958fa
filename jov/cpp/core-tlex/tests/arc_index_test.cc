// The arc index against a plain reading of its layout, over random networks: built from a
// network in memory and read from its saved bytes, in memory and from files.
#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core-tlex/network_ops.h"
#include "core-tlex/tests/lookup_lexicon.h"
#include "core-tlex/tlex.h"

namespace jov {
namespace tlex {
namespace {

struct PlainIndex {
  std::vector<std::uint32_t> words;
  std::uint32_t start = ArcIndex::kNoRecord;
  std::vector<std::int64_t> bad_targets;
};

// The layout written out plainly: records depth first from the start in arc order, then the
// states not reached in state order; per record the head, the plain entries sorted by first
// code point and then arc order, the others in arc order. Quiet records are marked by
// mark_quiet_records, which has tests of its own.
PlainIndex plain_index(const fst::StdVectorFst& network, const TLex& tlex) {
  const int states = network.NumStates();
  std::vector<int> order;
  std::vector<bool> seen(static_cast<std::size_t>(states), false);
  const auto inside = [&](int state) { return state >= 0 && state < states; };
  std::function<void(int)> visit = [&](int state) {
    seen[static_cast<std::size_t>(state)] = true;
    order.push_back(state);
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
      const int target = arcs.Value().nextstate;
      if (inside(target) && !seen[static_cast<std::size_t>(target)]) visit(target);
    }
  };
  if (inside(network.Start())) visit(network.Start());
  for (int state = 0; state < states; ++state) {
    if (!seen[static_cast<std::size_t>(state)]) order.push_back(state);
  }
  std::vector<std::uint32_t> records(static_cast<std::size_t>(states));
  std::uint32_t size = 0;
  for (const int state : order) {
    records[static_cast<std::size_t>(state)] = size;
    size += 2 + 4 * static_cast<std::uint32_t>(network.NumArcs(state));
  }
  PlainIndex index;
  const auto target_word = [&](int target) {
    if (inside(target)) return records[static_cast<std::size_t>(target)];
    index.bad_targets.push_back(target);
    return ArcIndex::kBadTarget | static_cast<std::uint32_t>(index.bad_targets.size() - 1);
  };
  if (network.Start() != fst::kNoStateId) index.start = target_word(network.Start());
  const std::vector<InputLabelInfo>& info = tlex.input_label_info();
  const std::uint16_t not_plain = InputLabelInfo::kEmpty | InputLabelInfo::kEpsilon |
                                  InputLabelInfo::kAny | InputLabelInfo::kClass |
                                  InputLabelInfo::kMarker | InputLabelInfo::kBadUtf8;
  index.words.resize(size);
  for (int state = 0; state < states; ++state) {
    using Entry = std::vector<std::uint32_t>;
    std::vector<Entry> plain;
    std::vector<Entry> others;
    std::uint32_t position = 0;
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done();
         arcs.Next(), ++position) {
      const fst::StdArc& arc = arcs.Value();
      const auto output = static_cast<std::uint32_t>(arc.olabel);
      const std::uint32_t target = target_word(arc.nextstate);
      if (arc.ilabel >= 0 && static_cast<std::size_t>(arc.ilabel) < info.size() &&
          (info[static_cast<std::size_t>(arc.ilabel)].flags & not_plain) == 0) {
        const InputLabelInfo& label = info[static_cast<std::size_t>(arc.ilabel)];
        const bool long_label = (label.flags & InputLabelInfo::kShort) == 0;
        plain.push_back({label.first, position | (long_label ? ArcIndex::kLongLabel : 0u),
                         output, target});
      } else {
        others.push_back({static_cast<std::uint32_t>(arc.ilabel), position, output, target});
      }
    }
    std::stable_sort(plain.begin(), plain.end(),
                     [](const Entry& a, const Entry& b) { return a[0] < b[0]; });
    std::uint32_t* out = index.words.data() + records[static_cast<std::size_t>(state)];
    *out++ = position | (tlex.is_final(state) ? ArcIndex::kFinal : 0u);
    *out++ = static_cast<std::uint32_t>(plain.size());
    for (const std::vector<Entry>* part : {&plain, &others}) {
      for (const Entry& entry : *part) out = std::copy(entry.begin(), entry.end(), out);
    }
  }
  // Quiet records are marked as the index marks them.
  ArcIndex marked;
  marked.words.assign(index.words.begin(), index.words.end());
  mark_quiet_records(marked, info);
  index.words.assign(marked.words.begin(), marked.words.end());
  return index;
}

void expect_index(const ArcIndex& index, const PlainIndex& expected, const std::string& what) {
  EXPECT_EQ(std::vector<std::uint32_t>(index.words.begin(), index.words.end()), expected.words)
      << what;
  EXPECT_EQ(index.start, expected.start) << what;
  EXPECT_EQ(index.bad_targets, expected.bad_targets) << what;
}

std::string saved(const fst::StdVectorFst& network) {
  std::ostringstream out;
  EXPECT_TRUE(ops::write_with_tables(network, out));
  return out.str();
}

// A saved network read for lookups only, from memory and (when `path` is given) from a file.
void expect_read_index(const fst::StdVectorFst& network, const PlainIndex& expected,
                       const std::string& path, const std::string& what) {
  const std::string bytes = saved(network);
  const TLexPtr read = TLex::read(bytes.data(), bytes.size());
  ASSERT_NE(read, nullptr) << what;
  expect_index(read->arc_index(), expected, what + ", read from bytes");
  if (path.empty()) return;
  std::ofstream(path, std::ios::binary) << bytes;
  const TLexPtr from_file = TLex::read(path);
  std::remove(path.c_str());
  ASSERT_NE(from_file, nullptr) << what;
  expect_index(from_file->arc_index(), expected, what + ", read from a file");
}

TEST(ArcIndex, LaidOutAsWrittenOverRandomNetworks) {
  // Plain labels whose first characters come in no order, and every other kind.
  const char* const inputs[] = {"z", "b", "\xC3\xA9", "a", "ab", "b\xC3\xA9xyz", "eps", "??",
                                ":digit:", "#mark", "#end1", "", "y", "\xE2\x82\xAC"};
  const char* const outputs[] = {"eps", "in", "x", "+T"};
  const std::string path = std::string(NORVIK_TEST_TMP_DIR) + "/arc_index.fst";
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    const int states = 1 + static_cast<int>(random() % 9);
    std::vector<testing::ArcSpec> arcs;
    // Now and then one state with many arcs, more than are sorted in place.
    const int arc_count = round % 10 == 0 ? 60 : static_cast<int>(random() % 24);
    for (int i = 0; i < arc_count; ++i) {
      const int from = round % 10 == 0 ? 0 : static_cast<int>(random() % states);
      arcs.push_back({from, static_cast<int>(random() % states),
                      inputs[random() % (sizeof inputs / sizeof *inputs)],
                      outputs[random() % (sizeof outputs / sizeof *outputs)]});
    }
    std::vector<int> finals;
    for (int state = 0; state < states; ++state) {
      if (random() % 3 == 0) finals.push_back(state);
    }
    NetworkPtr network = testing::network_from_arcs(states, arcs, finals);
    // Labels outside the tables and targets outside the network.
    for (int i = static_cast<int>(random() % 3); i > 0; --i) {
      const int from = static_cast<int>(random() % states);
      if (random() % 2 == 0) {
        network->AddArc(from, fst::StdArc(90 + static_cast<int>(random() % 5), 0, 0, 0));
      } else {
        const int target = random() % 3 == 0 ? -1 : states + static_cast<int>(random() % 3);
        network->AddArc(from, fst::StdArc(2, 2, 0, target));
      }
    }
    switch (round % 7) {
      case 1:
        network->SetStart(static_cast<int>(random() % states));
        break;
      case 2:
        network->SetStart(fst::kNoStateId);
        break;
      case 3:
        network->SetStart(states + 2);
        break;
      default:
        break;
    }
    const TLex made(network);
    const PlainIndex expected = plain_index(*network, made);
    const std::string what = "round " + std::to_string(round);
    expect_index(made.arc_index(), expected, what + ", made from the network");
    expect_read_index(*network, expected, round % 5 == 0 ? path : std::string(), what);
  }
}

TEST(ArcIndex, ReadAcrossBlocksOfTheFile) {
  // Enough states to fill several blocks of the read, and states with more arcs than a block
  // holds, so that states straddle blocks and blocks grow.
  struct Case {
    const char* what;
    int states;
    int arcs_per_state;
    int wide_state_arcs;  // of state 1
  };
  const Case cases[] = {
      {"many small states", 4000, 3, 0},
      {"one state wider than a block", 50, 2, 6000},
      {"both", 3000, 2, 9000},
  };
  const char* const inputs[] = {"a", "b", "c", "eps", "\xC3\xA9", "#mark"};
  const std::string path = std::string(NORVIK_TEST_TMP_DIR) + "/arc_index_blocks.fst";
  std::mt19937 random(9);
  for (const Case& c : cases) {
    std::vector<testing::ArcSpec> arcs;
    for (int state = 0; state < c.states; ++state) {
      const int count = state == 1 && c.wide_state_arcs > 0 ? c.wide_state_arcs : c.arcs_per_state;
      for (int i = 0; i < count; ++i) {
        arcs.push_back({state, static_cast<int>(random() % c.states),
                        inputs[random() % (sizeof inputs / sizeof *inputs)], "x"});
      }
    }
    NetworkPtr network = testing::network_from_arcs(c.states, arcs, {0, c.states - 1});
    const TLex made(network);
    const PlainIndex expected = plain_index(*network, made);
    expect_index(made.arc_index(), expected, c.what);
    expect_read_index(*network, expected, path, c.what);
  }
}

}  // namespace
}  // namespace tlex
}  // namespace jov
