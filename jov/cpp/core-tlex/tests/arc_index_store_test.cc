// The arc index stored after a saved network: read back as the index built from the network,
// refused (and the index built instead) when stale or damaged, and refused within bounds when
// its body is crafted to point outside itself.
#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core-tlex/arc_index_store.h"
#include "core-tlex/lookup_read.h"
#include "core-tlex/network_ops.h"
#include "core-tlex/tests/lookup_lexicon.h"
#include "core-tlex/tlex.h"

namespace jov {
namespace tlex {
namespace {

using ops::LookupParts;

// Serializes the network in memory with its tables. The check is an EXPECT because the function
// returns a value and gtest's ASSERT macros need a void function, so after a failed write the
// caller still gets whatever was written.
std::string network_bytes(const fst::StdVectorFst& network) {
  std::ostringstream out;
  EXPECT_TRUE(ops::write_with_tables(network, out));
  return out.str();
}

// The saved network followed by the entry made from it.
std::string with_entry(const std::string& network) {
  // The parts are built from the saved bytes, not from the network object, and index_entry gets
  // those same bytes, which ties the entry to exactly this saved form.
  const LookupParts parts = ops::build_lookup_parts(network.data(), network.size());
  EXPECT_EQ(parts.outcome, LookupParts::kDone);
  // The build must use up the whole string, otherwise the entry appended below would not start
  // where the network ends.
  EXPECT_EQ(parts.network_bytes, network.size());
  return network + ops::index_entry(ops::index_entry_body(parts), network.data(), network.size());
}

// Compares field by field without stopping, so one run reports each field that differs. The words
// are copied into vectors to compare them by value.
void expect_same_arc_index(const ArcIndex& a, const ArcIndex& b, const std::string& what) {
  EXPECT_EQ(std::vector<std::uint32_t>(a.words.begin(), a.words.end()),
            std::vector<std::uint32_t>(b.words.begin(), b.words.end()))
      << what;
  EXPECT_EQ(a.start, b.start) << what;
  EXPECT_EQ(a.bad_targets, b.bad_targets) << what;
  EXPECT_EQ(a.arc_labels, b.arc_labels) << what;
}

// The outcome checks come first and return early, because the index pointers are dereferenced
// straight after. An ASSERT here leaves only this helper; the calling test goes on with its next
// statement.
void expect_same_parts(const LookupParts& read, const LookupParts& built, const std::string& what) {
  ASSERT_EQ(read.outcome, LookupParts::kDone) << what;
  ASSERT_EQ(built.outcome, LookupParts::kDone) << what;
  expect_same_arc_index(*read.index, *built.index, what);
  EXPECT_EQ(read.final_states, built.final_states) << what;
  EXPECT_EQ(read.input_labels, built.input_labels) << what;
  EXPECT_EQ(read.output_labels, built.output_labels) << what;
  EXPECT_EQ(read.labelled, built.labelled) << what;
}

// The counterpart of expect_same_parts for finished lexicons, going through the TLex accessors, so
// it shows what a lookup would work from.
void expect_same_index(const TLex& read, const TLex& built, const std::string& what) {
  expect_same_arc_index(read.arc_index(), built.arc_index(), what);
  EXPECT_EQ(read.final_states(), built.final_states()) << what;
  EXPECT_EQ(read.input_labels(), built.input_labels()) << what;
  EXPECT_EQ(read.output_labels(), built.output_labels()) << what;
}

// Random networks with every kind of label, labels outside the tables, targets outside the
// network and starts of every kind (one, none, outside).
NetworkPtr stored_index_network(std::mt19937& random, int round) {
  const std::vector<std::string> inputs = {"z", "b", "\xC3\xA9", "a", "ab", "b\xC3\xA9xyz", "eps",
                                           "??", ":digit:", "#mark", "#end1", "", "y"};
  const std::vector<std::string> outputs = {"eps", "in", "x", "+T"};
  NetworkPtr network =
      testing::random_network(random, inputs, outputs, 12, round % 10 == 0 ? 80 : 30);
  const int states = network->NumStates();
  // Adds zero, one or two irregular arcs on top of the random ones.
  for (int i = static_cast<int>(random() % 3); i > 0; --i) {
    const int from = static_cast<int>(random() % states);
    if (random() % 2 == 0) {
      network->AddArc(from, fst::StdArc(90 + static_cast<int>(random() % 5), 0, 0, 0));
    } else {
      // Valid states run from 0 to states - 1, so both choices miss: with 5 states the arc leads
      // to 6, or to -1 about one time in three.
      network->AddArc(from, fst::StdArc(2, 2, 0, random() % 3 == 0 ? -1 : states + 1));
    }
  }
  // Rounds 2, 9, 16 and so on lose their start, and rounds 3, 10, 17 get one past the last state.
  // The other rounds keep the start random_network gave them.
  if (round % 7 == 2) network->SetStart(fst::kNoStateId);
  if (round % 7 == 3) network->SetStart(states + 2);
  return network;
}

TEST(StoredArcIndex, ReadsAsTheIndexBuiltFromTheNetwork) {
  const std::string path = std::string(NORVIK_TEST_TMP_DIR) + "/stored_index.fst";
  // The fixed seed makes the rounds repeat from run to run, so the round number in a failure
  // message is enough to find the network again. Adding or removing a draw changes the rounds
  // after it.
  std::mt19937 random(17);
  for (int round = 0; round < 200; ++round) {
    const std::string what = "round " + std::to_string(round);
    const std::string network = network_bytes(*stored_index_network(random, round));
    const std::string stored = with_entry(network);
    // The reference: built from the bare network, with no entry in sight.
    const LookupParts built = ops::build_lookup_parts(network.data(), network.size());
    LookupParts read;
    ASSERT_TRUE(ops::read_stored_index(stored.data(), stored.size(), read)) << what;
    expect_same_parts(read, built, what);
    // The stored bytes are longer than the network, and the count must still cover the network
    // alone.
    EXPECT_EQ(read.network_bytes, network.size()) << what;

    // TLex::read falls back to building when it refuses an entry, so equal indexes here do not
    // prove that the entry was used. The read_stored_index assertion above covers that.
    const TLexPtr from_network = TLex::read(network.data(), network.size());
    const TLexPtr from_stored = TLex::read(stored.data(), stored.size());
    ASSERT_NE(from_network, nullptr) << what;
    ASSERT_NE(from_stored, nullptr) << what;
    expect_same_index(*from_stored, *from_network, what + ", from bytes");
    if (round % 10 != 0) continue;
    // Through a file, stored by the tool's function: twice gives the same file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << network;
    // The temporary stream above is closed at the end of its statement, so the file is complete
    // before it is reopened. The second call meets a file that already has an entry; appending
    // another one would make the comparison below fail.
    store_arc_index(path);
    store_arc_index(path);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              stored)
        << what;
    const TLexPtr from_file = TLex::read(path);
    ASSERT_NE(from_file, nullptr) << what;
    expect_same_index(*from_file, *from_network, what + ", from a file");
    std::remove(path.c_str());
  }
}

// A network of a few states with plain, other and long labels and a target outside it.
std::string small_network() {
  NetworkPtr network = testing::network_from_arcs(
      4,
      {{0, 1, "a", "x"}, {0, 2, "b", "y"}, {1, 3, "c", "eps"}, {2, 3, "eps", "z"},
       {1, 2, "long-label", "x"}, {3, 0, "#mark", "eps"}},
      {3});
  // The network has states 0 to 3, so target 9 gives the index an outside target to keep.
  network->AddArc(2, fst::StdArc(2, 2, 0, 9));
  return network_bytes(*network);
}

TEST(StoredArcIndex, StaleOrDamagedEntriesAreRefusedAndTheIndexBuilt) {
  const std::string network = small_network();
  const std::string stored = with_entry(network);
  const std::size_t entry_size = stored.size() - network.size();
  // The same network with one label's text changed, of the same size.
  std::string changed = network;
  const std::size_t label = changed.find("long-label");
  // Without this stop, a failed search would index the string at npos.
  ASSERT_NE(label, std::string::npos);
  // Changes one byte and no length, so sizes alone cannot give the stale entry away.
  changed[label] = 'L';
  ASSERT_EQ(changed.size(), network.size());

  struct Case {
    std::string what;
    std::string bytes;
    std::string network;  // the network the bytes hold, whose built index a read must give
  };
  // In the second case the appended part is a complete network with its own matching entry, but
  // the bytes begin with a different network. The last case shows that the entry has to end
  // exactly at the last byte.
  std::vector<Case> cases = {
      {"the network changed after the entry was made",
       changed + stored.substr(network.size()), changed},
      {"an entry of another network",
       network + with_entry(network_bytes(*testing::network_from_arcs(2, {{0, 1, "a", "x"}}, {1}))),
       network},
      {"no entry", network, network},
      {"a truncated entry", stored.substr(0, stored.size() - 1), network},
      {"an entry without its trailer", stored.substr(0, stored.size() - ops::kIndexTrailerBytes),
       network},
      {"bytes after the entry", stored + "x", network},
  };
  // Every byte of the entry flipped, the trailer's and the body's.
  for (std::size_t at = network.size(); at < stored.size(); ++at) {
    // Starts from a fresh copy, so one byte differs per case. XOR with 0x10 turns over a single
    // bit and therefore changes the byte whatever its value: 0x61 becomes 0x71.
    std::string flipped = stored;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
    cases.push_back({"byte " + std::to_string(at - network.size()) + " of " +
                         std::to_string(entry_size) + " flipped",
                     flipped, network});
  }
  const std::string path = std::string(NORVIK_TEST_TMP_DIR) + "/stale_index.fst";
  for (const Case& c : cases) {
    LookupParts read;
    EXPECT_FALSE(ops::read_stored_index(c.bytes.data(), c.bytes.size(), read)) << c.what;
    EXPECT_EQ(read.outcome, LookupParts::kBad) << c.what;
    // Refusing the entry must not fail the read: the lexicon still loads, with an index equal to
    // one built from the case's own network.
    const TLexPtr tlex = TLex::read(c.bytes.data(), c.bytes.size());
    const TLexPtr built = TLex::read(c.network.data(), c.network.size());
    ASSERT_NE(tlex, nullptr) << c.what;
    ASSERT_NE(built, nullptr) << c.what;
    expect_same_index(*tlex, *built, c.what);
    // From a file, whose body is read in pieces.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_FALSE(ops::read_stored_index(path, read)) << c.what << ", from a file";
    const TLexPtr from_file = TLex::read(path);
    ASSERT_NE(from_file, nullptr) << c.what;
    expect_same_index(*from_file, *built, c.what + ", from a file");
  }
  std::remove(path.c_str());
}

// Body layout offsets (see arc_index_store.cc): states (8 bytes), start (4), word count (8).
constexpr std::size_t kStartAt = 8;
// Fields follow one another without padding: 8 + 4 puts the word count at 12, and 12 + 8 puts the
// first word at 20.
constexpr std::size_t kWordCountAt = 12;
constexpr std::size_t kWordsAt = 20;

// The type of the value decides how many bytes are overwritten, which is why callers cast:
// std::uint32_t for a word or the start, std::uint64_t for a count. The bound check keeps the
// write inside the body, and memcpy copes with offsets that are not aligned for the type.
template <typename T>
void put_at(std::string& body, std::size_t at, T value) {
  ASSERT_LE(at + sizeof value, body.size());
  std::memcpy(&body[at], &value, sizeof value);
}

// Follows every arc from the start in the walkers' view, each record once.
void walk_every_record(const TLex& tlex) {
  const IndexArcs view(tlex);
  std::vector<std::uint32_t> work;
  // States are named by the word offset of their record, so the marks are sized by words rather
  // than by states.
  std::vector<bool> seen(tlex.arc_index().words.size(), false);
  // With no start, or one outside the index, the work list stays empty and the walk ends at once.
  if (view.start() != IndexArcs::kNoState && view.inside(view.start())) {
    work.push_back(view.start());
  }
  std::vector<OrderedArc> arcs;
  while (!work.empty()) {
    const std::uint32_t state = work.back();
    work.pop_back();
    // A record can be queued several times before its turn comes, so the check is made on taking
    // it out. This also ends cycles, such as 0, 1, 3 and back to 0 in small_network.
    if (seen[state]) continue;
    seen[state] = true;
    arcs.clear();
    view.arcs(state, arcs);
    for (const OrderedArc& arc : arcs) {
      // Outside targets are legitimate in an index, so they are passed over instead of failing the
      // walk.
      if (view.inside(arc.target)) work.push_back(arc.target);
    }
  }
}

TEST(StoredArcIndex, CraftedBodiesAreRefusedWithinBounds) {
  const std::string path = std::string(NORVIK_TEST_TMP_DIR) + "/crafted_index.fst";
  const std::string network = small_network();
  const LookupParts parts = ops::build_lookup_parts(network.data(), network.size());
  ASSERT_EQ(parts.outcome, LookupParts::kDone);
  const ArcIndex& index = *parts.index;
  const std::string body = ops::index_entry_body(parts);
  const std::size_t words = index.words.size();
  // The start's record: its first entry's order and target words.
  const std::size_t start = index.start;
  // The count shares its word with flags and has to be masked out. The cases below patch the
  // start's first entry, so the record must have arcs.
  ASSERT_GE(index.words[start] & ArcIndex::kArcCount, 2u);
  const std::size_t first_entry = start + ArcIndex::kHeadWords;
  // Turns a word index into a byte offset in the body: word 3 lies at 20 + 4 * 3 = 32.
  const auto word_at = [](std::size_t word) { return kWordsAt + 4 * word; };
  // The label count comes directly after the last word; with 10 words it would be at byte 60.
  const std::size_t labels_count_at = word_at(words);

  struct Case {
    const char* what;
    std::function<void(std::string&)> craft;
  };
  // Each case makes one change to an otherwise good body, so a refusal can be put down to that
  // change. Many use the first value out of range, to test the exact limit.
  const Case cases[] = {
      {"a target past the words",
       [&](std::string& b) {
         put_at(b, word_at(first_entry + ArcIndex::kTarget), static_cast<std::uint32_t>(words));
       }},
      {"a target inside a record",
       [&](std::string& b) {
         // This offset is within the words but falls on the second head word, where no record
         // begins, so a plain range check would let it pass.
         put_at(b, word_at(first_entry + ArcIndex::kTarget), static_cast<std::uint32_t>(start + 1));
       }},
      {"a target outside naming no kept state",
       [&](std::string& b) {
         // Positions in bad_targets run from 0 to size - 1, so the size itself names no entry.
         put_at(b, word_at(first_entry + ArcIndex::kTarget),
                ArcIndex::kBadTarget | static_cast<std::uint32_t>(index.bad_targets.size()));
       }},
      {"an order past the arc count",
       [&](std::string& b) {
         // Orders run from 0 to count - 1: with 2 arcs, 2 is the first that is wrong.
         put_at(b, word_at(first_entry + ArcIndex::kOrder),
                index.words[start] & ArcIndex::kArcCount);
       }},
      {"more plain entries than arcs",
       [&](std::string& b) {
         // The second head word holds the number of plain entries, which cannot exceed the
         // record's arcs.
         put_at(b, word_at(start + 1), (index.words[start] & ArcIndex::kArcCount) + 1);
       }},
      {"more arcs than the words hold",
       [&](std::string& b) {
         // Keeps the flag bits and replaces just the count. An arc takes several words, so as many
         // arcs as there are words cannot fit.
         put_at(b, word_at(start), (index.words[start] & ~ArcIndex::kArcCount) |
                                       static_cast<std::uint32_t>(words));
       }},
      {"a huge arc count",
       [&](std::string& b) { put_at(b, word_at(start), ArcIndex::kArcCount); }},
      {"the start past the words",
       [&](std::string& b) { put_at(b, kStartAt, static_cast<std::uint32_t>(words + 2)); }},
      {"a state count unlike the network's",
       [&](std::string& b) { put_at(b, 0, std::uint64_t{5}); }},
      {"a word count past the body",
       [&](std::string& b) { put_at(b, kWordCountAt, std::uint64_t{1} << 40); }},
      {"a word count one short",
       [&](std::string& b) { put_at(b, kWordCountAt, static_cast<std::uint64_t>(words - 1)); }},
      {"a label count one short",
       [&](std::string& b) {
         put_at(b, labels_count_at, static_cast<std::uint64_t>(index.arc_labels.size() - 1));
       }},
      {"a label count past the body",
       [&](std::string& b) { put_at(b, labels_count_at, ~std::uint64_t{0}); }},
      {"a final state past the last",
       [&](std::string& b) { b.back() = static_cast<char>(b.back() | 0x80); }},
      {"a byte more", [&](std::string& b) { b += '\0'; }},
  };
  for (const Case& c : cases) {
    std::string crafted = body;
    c.craft(crafted);
    // The entry is made afresh around the crafted body, so it agrees with that body and the
    // refusal has to come from examining the contents.
    const std::string bytes = network + ops::index_entry(crafted, network.data(), network.size());
    LookupParts read;
    EXPECT_FALSE(ops::read_stored_index(bytes.data(), bytes.size(), read)) << c.what;
    const TLexPtr tlex = TLex::read(bytes.data(), bytes.size());
    ASSERT_NE(tlex, nullptr) << c.what;
    // The start must be the one from the sound index, including in the case that stores a
    // different one.
    EXPECT_EQ(tlex->arc_index().start, index.start) << c.what;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(ops::read_stored_index(path, read)) << c.what << ", from a file";
  }
  std::remove(path.c_str());
  // Every shorter body, and bodies of random bytes.
  for (std::size_t size = 0; size < body.size(); ++size) {
    // Sizes go from an empty body to one byte short; the full body is left out because it would be
    // accepted.
    const std::string bytes =
        network + ops::index_entry(body.substr(0, size), network.data(), network.size());
    LookupParts read;
    EXPECT_FALSE(ops::read_stored_index(bytes.data(), bytes.size(), read)) << size << " bytes";
  }
  std::mt19937 random(3);
  for (int round = 0; round < 500; ++round) {
    std::string noise = body;
    for (int i = 1 + static_cast<int>(random() % 4); i > 0; --i) {
      // Overwrites one to four bytes. A draw may repeat a position or the byte already there, so a
      // round can leave the body unchanged.
      noise[random() % noise.size()] = static_cast<char>(random());
    }
    const std::string bytes = network + ops::index_entry(noise, network.data(), network.size());
    LookupParts read;
    // A change that leaves the index sound (a key, an output) may be taken: the walks over it
    // then stay within it.
    if (ops::read_stored_index(bytes.data(), bytes.size(), read)) {
      const TLexPtr tlex = TLex::read(bytes.data(), bytes.size());
      ASSERT_NE(tlex, nullptr);
      // The walk expects nothing itself; it exercises the accepted index by reading each record
      // reachable from the start.
      walk_every_record(*tlex);
    }
  }
}

}  // namespace
}  // namespace tlex
}  // namespace jov
