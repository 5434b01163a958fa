// Reading networks from bytes and files: the same network as the library's own reader gives.
#include <fst/const-fst.h>
#include <fst/equal.h>
#include <fst/symbol-table.h>
#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core-tlex/network_bytes.h"
#include "core-tlex/network_header.h"
#include "core-tlex/network_ops.h"
#include "core-tlex/guesser_lookup.h"
#include "core-tlex/tlex.h"
#include "core-tlex/word_lookup.h"
#include "core-tlex/tests/lookup_lexicon.h"

namespace jov {
namespace tlex {
namespace {

// The tables flag drives both label tables together; the header is written in either case. A
// failed write is reported with EXPECT, since an ASSERT cannot return from a function that gives
// back a value.
std::string bytes_of(const fst::StdVectorFst& network, bool tables) {
  std::ostringstream out;
  EXPECT_TRUE(ops::write(network, out, fst::FstWriteOptions("test", true, tables, tables)));
  return out.str();
}

// The first check lets both tables be missing but not just one, so a single null test on the
// expected side is enough before either is dereferenced. Ids are compared from 0 up to the symbol
// count, so with 3 symbols ids 0, 1 and 2 are looked at and a key such as 9 would not be.
void expect_same_tables(const fst::SymbolTable* read, const fst::SymbolTable* expected) {
  ASSERT_EQ(read == nullptr, expected == nullptr);
  if (expected == nullptr) return;
  ASSERT_EQ(read->NumSymbols(), expected->NumSymbols());
  for (std::int64_t id = 0; id < static_cast<std::int64_t>(expected->NumSymbols()); ++id) {
    EXPECT_EQ(read->Find(id), expected->Find(id));
  }
}

// The null check ends only this helper, so a failed read is reported under its case name and the
// caller goes on with the next one. The helper takes a plain pointer and does not own the network.
void expect_same(const fst::StdVectorFst* read, const fst::StdVectorFst& expected,
                 const std::string& what) {
  ASSERT_NE(read, nullptr) << what;
  EXPECT_TRUE(fst::Equal(*read, expected)) << what;
  EXPECT_EQ(read->Start(), expected.Start()) << what;
  // Passing false asks for the property bits as stored, without computing missing ones, so this
  // compares what each reader recorded and not just what could be worked out from the arcs.
  EXPECT_EQ(read->Properties(fst::kFstProperties, false),
            expected.Properties(fst::kFstProperties, false))
      << what;
  expect_same_tables(read->InputSymbols(), expected.InputSymbols());
  expect_same_tables(read->OutputSymbols(), expected.OutputSymbols());
}

// The reference is what the library reads back from the same bytes, not the network that was
// written, so whatever a round trip changes is the same on both sides. Each case goes through
// memory and then through a file.
TEST(NetworkRead, GivesWhatTheLibraryReads) {
  struct Case {
    const char* what;
    NetworkPtr network;
    bool tables;
  };
  // A shape the lexicons do not give: the start is state 1, not 0, an epsilon arc loops on it, and
  // arcs and the final state carry weights. A reader that assumed start 0 or dropped weights would
  // differ here.
  auto weighted = std::make_shared<fst::StdVectorFst>();
  weighted->AddState();
  weighted->AddState();
  weighted->SetStart(1);
  weighted->AddArc(1, fst::StdArc(3, 4, 0.5f, 0));
  weighted->AddArc(1, fst::StdArc(0, 0, 1.25f, 1));
  weighted->SetFinal(0, 2.5f);
  const Case cases[] = {
      {"a lexicon", testing::lexicon_from_lines({"work:work[+V]", "works:work[+V][+3]", "b\xC3\xA9"})
                        ->network_ptr(),
       true},
      {"a lexicon without tables", testing::lexicon_from_lines({"ab:c[+X]"})->network_ptr(),
       false},
      {"weights and a cycle", weighted, false},
      {"no states", std::make_shared<fst::StdVectorFst>(), true},
  };
  for (const Case& c : cases) {
    const std::string bytes = bytes_of(*c.network, c.tables);
    std::istringstream in(bytes);
    std::unique_ptr<fst::StdVectorFst> expected(
        fst::StdVectorFst::Read(in, fst::FstReadOptions("test")));
    ASSERT_NE(expected, nullptr) << c.what;
    // The object returned by the read lives until the end of this statement, so the pointer taken
    // from it stays valid for the whole call.
    expect_same(ops::read(bytes.data(), bytes.size()).get(), *expected, c.what);

    const std::string path = std::string(NORVIK_TEST_TMP_DIR) + "/network_read.fst";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read below. Binary mode keeps bytes that look like line ends unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    expect_same(ops::read(path).get(), *expected, std::string(c.what) + " (file)");
    std::remove(path.c_str());
  }
}

TEST(NetworkRead, RefusesCutOffAndForeignBytes) {
  const NetworkPtr network = testing::lexicon_from_lines({"work:work[+V]", "walk"})->network_ptr();
  const std::string bytes = bytes_of(*network, true);
  // Each proper prefix is tried, from no bytes to all but the last, so the cut falls in the
  // header, the tables, the states and the arcs in turn.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_EQ(ops::read(bytes.data(), size), nullptr) << size << " of " << bytes.size();
  }
  // Nothing reaches standard error: a damaged header never gets to the library's reader.
  const std::string foreign = "not a network at all";
  std::string damaged = bytes;
  // Flipping one bit is sure to change the byte, whatever it held. It belongs to the magic number,
  // which opens the header, so the rest of the bytes are still those of a good network.
  damaged[0] = static_cast<char>(damaged[0] ^ 0x10);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ops::read(foreign.data(), foreign.size()), nullptr);
  EXPECT_EQ(ops::read(damaged.data(), damaged.size()), nullptr);
  // This also ends the capture, so whatever the reads of missing paths below print is not part of
  // the check.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ops::read(std::string(NORVIK_TEST_TMP_DIR) + "/missing.fst"), nullptr);
  EXPECT_EQ(ops::read(std::string()), nullptr);
}

TEST(NetworkHeader, ReadsWhatTheLibraryWrote) {
  // One state with a loop labelled 1:2 and a table for the input side alone, so the two table
  // flags in the header differ.
  auto sparse = std::make_shared<fst::StdVectorFst>();
  sparse->AddState();
  sparse->SetStart(0);
  sparse->AddArc(0, fst::StdArc(1, 2, 0, 0));
  // Three symbols with keys 0, 9 and 1: the keys are neither dense nor added in order, so the
  // position of an entry in the table cannot stand in for its key.
  fst::SymbolTable gaps("gaps");
  gaps.AddSymbol("eps", 0);
  gaps.AddSymbol("far", 9);  // beyond the symbol count: not in the copy
  gaps.AddSymbol("b\xC3\xA9", 1);
  sparse->SetInputSymbols(&gaps);
  const NetworkPtr lexicon =
      testing::lexicon_from_lines({"work:work[+V]", "works:work[+V][+3]", "b\xC3\xA9"})->network_ptr();
  // The constant layout differs from the vector one after the header and tables, yet both open
  // with the same kind of header, so the header reader has to take it even though the network
  // readers refuse it.
  std::ostringstream constant;
  ASSERT_TRUE(fst::StdConstFst(*lexicon).Write(constant, fst::FstWriteOptions("test")));
  std::ostringstream aligned;
  ASSERT_TRUE(lexicon->Write(aligned, fst::FstWriteOptions("test", true, true, true, true)));
  const std::pair<const char*, std::string> cases[] = {
      {"a lexicon with tables", bytes_of(*lexicon, true)},
      {"a lexicon without tables", bytes_of(*lexicon, false)},
      {"keys with gaps, only input labels", bytes_of(*sparse, true)},
      {"no states", bytes_of(fst::StdVectorFst(), true)},
      {"another layout", constant.str()},
      {"aligned", aligned.str()},
  };
  for (const auto& [what, bytes] : cases) {
    std::istringstream in(bytes);
    fst::FstHeader expected;
    ASSERT_TRUE(expected.Read(in, "test")) << what;
    // Both stay null unless the flags announce a table. The stream is read in sequence, so the
    // input table must be taken before the output table, and the position afterwards is the end of
    // the tables.
    std::unique_ptr<fst::SymbolTable> input;
    std::unique_ptr<fst::SymbolTable> output;
    if (expected.GetFlags() & fst::FstHeader::HAS_ISYMBOLS) {
      input.reset(fst::SymbolTable::Read(in, fst::SymbolTableReadOptions()));
    }
    if (expected.GetFlags() & fst::FstHeader::HAS_OSYMBOLS) {
      output.reset(fst::SymbolTable::Read(in, fst::SymbolTableReadOptions()));
    }
    ops::MemorySource source(bytes.data(), bytes.size());
    ops::NetworkHeader header;
    ASSERT_TRUE(ops::read_network_header(source, header)) << what;
    EXPECT_EQ(header.network_type, expected.FstType()) << what;
    EXPECT_EQ(header.arc_type, expected.ArcType()) << what;
    EXPECT_EQ(header.version, expected.Version()) << what;
    EXPECT_EQ(header.flags, expected.GetFlags()) << what;
    EXPECT_EQ(header.properties, expected.Properties()) << what;
    EXPECT_EQ(header.start, expected.Start()) << what;
    EXPECT_EQ(header.states, expected.NumStates()) << what;
    EXPECT_EQ(header.arcs, expected.NumArcs()) << what;
    // The library's table goes through the same conversion as a lexicon's labels would, which
    // leaves out key 9 of the table with gaps. For a missing table the pointer is null, and the
    // header must then hold what a null table converts to.
    EXPECT_EQ(header.input_labels, SymbolTable(input.get())) << what;
    EXPECT_EQ(header.output_labels, SymbolTable(output.get())) << what;
    // The reader must stop exactly where the library does, because the states follow directly; one
    // byte too many or too few would shift whatever is read next. The count also bounds the cuts
    // below.
    const std::size_t used = bytes.size() - source.left();
    EXPECT_EQ(static_cast<std::streamoff>(used), static_cast<std::streamoff>(in.tellg())) << what;
    // Every cut inside the header or its tables is refused.
    for (std::size_t size = 0; size < used; ++size) {
      ops::MemorySource cut(bytes.data(), size);
      ops::NetworkHeader ignored;
      EXPECT_FALSE(ops::read_network_header(cut, ignored)) << what << ", " << size << " bytes";
    }
  }
  const std::string foreign = "not a network at all, but long enough to read a header from";
  ops::MemorySource source(foreign.data(), foreign.size());
  ops::NetworkHeader header;
  EXPECT_FALSE(ops::read_network_header(source, header));
}

// A TLex read for lookups only must look up what one made from the library's network does.
void expect_same_lookups(const TLexPtr& read, const TLexPtr& made, const std::string& what) {
  ASSERT_NE(read, nullptr) << what;
  EXPECT_EQ(read->input_labels(), made->input_labels()) << what;
  EXPECT_EQ(read->output_labels(), made->output_labels()) << what;
  EXPECT_EQ(read->final_states(), made->final_states()) << what;
  WordLookup read_lookup(read, nullptr);
  WordLookup made_lookup(made, nullptr);
  // Only agreement between the two is asked for, so a word need not be in the lexicon: "works" is
  // an entry in some callers' lexicons and not in others. "wor" stops partway through an entry,
  // and "x" begins none of them.
  for (const std::string word : {"work", "works", "walk", "b\xC3\xA9", "wor", "", "x"}) {
    EXPECT_EQ(read_lookup.up(word), made_lookup.up(word)) << what << ": " << word;
  }
}

TEST(NetworkRead, ForLookupsOnly) {
  const TLexPtr made =
      testing::lexicon_from_lines({"work:work[+V]", "works:work[+V][+3]", "walk", "b\xC3\xA9"});
  // This needs the network itself, which the lexicon helper keeps; the TLex read from these bytes
  // has only its index, as the checks below show.
  const std::string bytes = bytes_of(made->network(), true);
  const TLexPtr read = TLex::read(bytes.data(), bytes.size());
  expect_same_lookups(read, made, "bytes");
  EXPECT_FALSE(read->has_network());
  EXPECT_EQ(read->network_ptr(), nullptr);
  EXPECT_THROW(read->network(), std::logic_error);
  // The guesser walks the index too.
  EXPECT_EQ(GuesserLookup(read, nullptr, nullptr).up("wokr"),
            GuesserLookup(made, nullptr, nullptr).up("wokr"));
  // Two empty answers would also be equal, so this makes sure that the comparison above had
  // suggestions to compare. The word is "work" with its last two letters swapped.
  EXPECT_FALSE(GuesserLookup(read, nullptr, nullptr).up("wokr").empty());

  const std::string path = std::string(NORVIK_TEST_TMP_DIR) + "/network_read_lookup.fst";
  std::ofstream(path, std::ios::binary) << bytes;
  expect_same_lookups(TLex::read(path), made, "file");

  // The direct path alone reads the same, and nothing else.
  const TLexPtr direct = TLex::read_direct(bytes.data(), bytes.size());
  expect_same_lookups(direct, made, "bytes, direct");
  EXPECT_FALSE(direct->has_network());
  expect_same_lookups(TLex::read_direct(path), made, "file, direct");
  std::remove(path.c_str());

  // Another layout goes to the library's reader, and is refused where it refuses it.
  std::ostringstream out;
  ASSERT_TRUE(fst::StdConstFst(made->network()).Write(out, fst::FstWriteOptions("test")));
  const std::string constant = out.str();
  // The bytes are a well-formed network, but of the constant type, which a reader of vector
  // networks does not take; TLex::read has to end in null as well.
  EXPECT_EQ(ops::read(constant.data(), constant.size()), nullptr);
  EXPECT_EQ(TLex::read(constant.data(), constant.size()), nullptr);
  std::ostringstream aligned_out;
  ASSERT_TRUE(made->network().Write(aligned_out, fst::FstWriteOptions("test", true, true, true, true)));
  const std::string aligned = aligned_out.str();
  const TLexPtr through_library = TLex::read(aligned.data(), aligned.size());
  // Whether an aligned vector network can be read is left to the library. The test takes its
  // answer as given and requires TLex::read to follow it, with equal lookups on one side and null
  // on the other.
  if (ops::read(aligned.data(), aligned.size()) != nullptr) {
    expect_same_lookups(through_library, made, "aligned, through the library");
    EXPECT_FALSE(through_library->has_network());  // let go of once indexed
  } else {
    EXPECT_EQ(through_library, nullptr);
  }
  // Unlike TLex::read, the direct path has no second reader to turn to, so it gives null for both
  // layouts whatever the library makes of them.
  EXPECT_EQ(TLex::read_direct(aligned.data(), aligned.size()), nullptr);
  EXPECT_EQ(TLex::read_direct(constant.data(), constant.size()), nullptr);

  // The bytes end with the network, so even a cut of one byte must be refused. TLex::read is held
  // to this as well, which shows that its way through the library does not let a partial network
  // in.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_EQ(TLex::read(bytes.data(), size), nullptr) << size << " of " << bytes.size();
    EXPECT_EQ(TLex::read_direct(bytes.data(), size), nullptr) << size << " of " << bytes.size();
  }
  const std::string foreign = "not a network at all";
  EXPECT_EQ(TLex::read(foreign.data(), foreign.size()), nullptr);
  EXPECT_EQ(TLex::read(std::string(NORVIK_TEST_TMP_DIR) + "/missing.fst"), nullptr);
  EXPECT_EQ(TLex::read(std::string()), nullptr);
  EXPECT_EQ(TLex::read_direct(std::string(NORVIK_TEST_TMP_DIR) + "/missing.fst"), nullptr);
  EXPECT_EQ(TLex::read_direct(std::string()), nullptr);
}

// The runtime's read takes a saved lexicon only with both label tables, through the direct path
// and through the library's reader alike.
TEST(NetworkRead, LabelledTakesOnlyNetworksWithBothTables) {
  const TLexPtr made = testing::lexicon_from_lines({"work:work[+V]", "walk"});
  struct Case {
    const char* name;
    bool input_table;
    bool output_table;
    bool aligned;  // a layout only the library reads
  };
  // The four table combinations cover the direct path. The two aligned cases repeat the extremes,
  // both tables and none, for networks that have to go through the library's reader.
  const Case cases[] = {
      {"both", true, true, false},         {"input only", true, false, false},
      {"output only", false, true, false}, {"none", false, false, false},
      {"both, aligned", true, true, true}, {"none, aligned", false, false, true},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    ASSERT_TRUE(ops::write(made->network(), out,
                           fst::FstWriteOptions("test", true, c.input_table, c.output_table,
                                                c.aligned)))
        << c.name;
    const std::string path = std::string(NORVIK_TEST_TMP_DIR) + "/network_read_labelled.fst";
    std::ofstream(path, std::ios::binary) << out.str();
    const TLexPtr read = TLex::read_labelled(path);
    if (c.input_table && c.output_table) {
      // With both tables present, null is accepted only if the library cannot read the aligned
      // file either; otherwise the checks below apply as for the plain layout.
      if (c.aligned && ops::read(path) == nullptr) {
        EXPECT_EQ(read, nullptr) << c.name;
        continue;
      }
      ASSERT_NE(read, nullptr) << c.name;
      expect_same_lookups(read, made, c.name);
      // The path is recorded on the TLex that was read, so a caller can tell which file it came
      // from.
      EXPECT_EQ(read->source_file, path) << c.name;
      EXPECT_FALSE(read->has_network()) << c.name;
    } else {
      EXPECT_EQ(read, nullptr) << c.name;
    }
    std::remove(path.c_str());
  }
  EXPECT_EQ(TLex::read_labelled(std::string(NORVIK_TEST_TMP_DIR) + "/missing.fst"), nullptr);
  EXPECT_EQ(TLex::read_labelled(std::string()), nullptr);
}

// Bytes of a saved network changed in place: the count of states in the header, a state's arc
// count, or bytes added after the network.
TEST(NetworkRead, ForLookupsOnlyTakesAbsurdCountsSafely) {
  const TLexPtr made = testing::lexicon_from_lines({"work:work[+V]", "walk", "b\xC3\xA9"});
  const fst::StdVectorFst& network = made->network();
  const std::string bytes = bytes_of(network, true);
  // States and arcs are the last thing in the bytes, so the first state is found by counting back
  // from the end: 12 bytes a state (a 4-byte weight and an 8-byte arc count) and 16 an arc (two
  // labels, a weight and a target of 4 bytes each). With 3 states and 2 arcs that is 36 + 32 = 68
  // bytes.
  std::size_t arcs = 0;
  for (int state = 0; state < network.NumStates(); ++state) arcs += network.NumArcs(state);
  // The header: magic, type and arc type (each a length and its bytes), version, flags,
  // properties, start, then the count of states.
  const std::size_t states_at = 4 + 4 + std::string("vector").size() + 4 +
                                fst::StdArc::Type().size() + 4 + 4 + 8 + 8;
  // The first state: its final weight, then its arc count.
  const std::size_t first_state_at =
      bytes.size() - static_cast<std::size_t>(network.NumStates()) * 12 - arcs * 16;
  // Overwrites eight bytes and keeps the length, so the offsets worked out from the unchanged
  // bytes stay right and just one count is false.
  const auto with = [&](std::size_t at, std::int64_t value) {
    std::string changed = bytes;
    changed.replace(at, sizeof value, reinterpret_cast<const char*>(&value), sizeof value);
    return changed;
  };
  std::int64_t states_read = 0;
  std::memcpy(&states_read, bytes.data() + states_at, sizeof states_read);
  // Proves the computed offset before the cases rely on it. With type names of 6 and 8 bytes it
  // comes to 50, which is not a multiple of 8, so the value is copied out with memcpy and not read
  // through a cast pointer.
  ASSERT_EQ(states_read, network.NumStates());
  // The input label table after the header: magic, name, available key, then its count.
  const std::size_t table_at = states_at + 8 + 8;
  std::int32_t name_size = 0;
  std::memcpy(&name_size, bytes.data() + table_at + 4, sizeof name_size);
  // The table name has no fixed length, so its stored size is needed to step over it: 4 bytes of
  // magic, 4 of name length, the name, and 8 of available key come before the count.
  const std::size_t labels_at = table_at + 4 + 4 + static_cast<std::size_t>(name_size) + 8;
  // Lengths of strings are stored in four bytes; the eight-byte version would also overwrite the
  // first four characters of the text that follows.
  const auto with32 = [&](std::size_t at, std::int32_t value) {
    std::string changed = bytes;
    changed.replace(at, sizeof value, reinterpret_cast<const char*>(&value), sizeof value);
    return changed;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each entry spoils one field. The counts that are off by one matter as much as the huge ones:
  // an extra state needs at least 12 bytes more than there are, and giving the first state one arc
  // more than the whole network has needs at least 16 more, whatever the other states claim.
  const Case refused[] = {
      {"2^30 + 1 input labels", with(labels_at, (std::int64_t{1} << 30) + 1)},
      {"a negative label count", with(labels_at, -1)},
      {"a table name of 2^30 bytes", with32(table_at + 4, std::int32_t{1} << 30)},
      {"a network type of 2^30 bytes", with32(4, std::int32_t{1} << 30)},
      {"2^40 states", with(states_at, std::int64_t{1} << 40)},
      {"a negative state count", with(states_at, -(std::int64_t{1} << 40))},
      {"one state more than the bytes hold", with(states_at, network.NumStates() + 1)},
      {"2^40 arcs", with(first_state_at + 4, std::int64_t{1} << 40)},
      {"a negative arc count", with(first_state_at + 4, -1)},
      {"one arc more than the bytes hold",
       with(first_state_at + 4, static_cast<std::int64_t>(arcs) + 1)},
  };
  const std::string path = std::string(NORVIK_TEST_TMP_DIR) + "/network_read_counts.fst";
  for (const Case& c : refused) {
    EXPECT_EQ(TLex::read(c.bytes.data(), c.bytes.size()), nullptr) << c.what;
    std::ofstream(path, std::ios::binary) << c.bytes;
    EXPECT_EQ(TLex::read(path), nullptr) << c.what << " (file)";
    // The reader that keeps the network checks the same counts before the library reads.
    EXPECT_EQ(ops::read(c.bytes.data(), c.bytes.size()), nullptr) << c.what;
    EXPECT_EQ(ops::read(path), nullptr) << c.what << " (file)";
  }
  // Bytes after the network are left unread.
  const std::string longer = bytes + std::string(4096, '\x7f');
  // The counts in the header and states say where the network ends, so the 4096 added bytes must
  // neither cause a refusal nor change a lookup.
  expect_same_lookups(TLex::read(longer.data(), longer.size()), made, "bytes after the network");
  std::ofstream(path, std::ios::binary) << longer;
  expect_same_lookups(TLex::read(path), made, "bytes after the network (file)");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tlex
}  // namespace jov
