// Domain file rows written through the writer in one transaction and read back through the
// reader: every text, transducer and identifier table row, with its attribute text, comes back
// as written, replaced rows by their last value, removed rows not at all, and the completion
// mark lists the rows. Transducer rows damaged after writing (cut, bytes overwritten) read the
// same both ways: straight into a lookup-only TLex exactly when the library's read takes them,
// and then as that network's TLex. The input is a program of operations (first byte of each:
// which one).
#include <fst/equal.h>
#include <fst/vector-fst.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "format/compiler_tables.h"
#include "core-tlex/tlex.h"
#include "core-tlex/tests/lookup_network_text.h"
#include "format/domain_file_store.h"
#include "fuzz_check.h"

namespace {

namespace df = jov::domain_file;
using jov::tlex::testing::lookup_network_text;
using norvik_fuzz::printable;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  unsigned next() { return at_ < size_ ? data_[at_++] : 0; }
  std::string bytes(std::size_t most) {
    const std::size_t n = std::min<std::size_t>(next() % (most + 1), size_ - std::min(at_, size_));
    std::string text(reinterpret_cast<const char*>(data_) + at_, n);
    at_ += n;
    return text;
  }
  // A row name of lower-case letters, digits, "_" and "%": never one of the upper-case marks.
  std::string name(const char* prefix) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_%";
    std::string text = prefix;
    const unsigned n = 1 + next() % 10;
    for (unsigned i = 0; i < n; ++i) text += kAlphabet[next() % (sizeof kAlphabet - 1)];
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Record {
  enum Kind { kText, kNetwork, kIds, kDamaged } kind = kText;
  std::string attributes;
  std::string text;
  fst::StdVectorFst network;
  std::map<std::string, std::uint64_t> ids;
};

// A chain of labels below the top bit (the store reads labels from 0x80000000 up as negative).
fst::StdVectorFst chain(Input& in) {
  fst::StdVectorFst network;
  const unsigned arcs = in.next() % 6;
  network.AddState();
  network.SetStart(0);
  for (unsigned i = 0; i < arcs; ++i) {
    const std::uint32_t kind = (in.next() % 8) << 28;
    const auto label = static_cast<int>(kind | (in.next() << 8) | in.next());
    network.AddState();
    network.AddArc(static_cast<int>(i), fst::StdArc(label, label, 0, static_cast<int>(i + 1)));
  }
  network.SetFinal(static_cast<int>(arcs), 0);
  return network;
}

// The bytes of `network` as the store writes them, then cut or overwritten as the input says.
std::string damaged_bytes(Input& in, const fst::StdVectorFst& network) {
  std::ostringstream out;
  network.Write(out, fst::FstWriteOptions());
  std::string bytes = out.str();
  for (unsigned n = 1 + in.next() % 3; n > 0 && !bytes.empty(); --n) {
    const std::size_t at = (in.next() << 8 | in.next()) % bytes.size();
    if (in.next() % 4 == 0) {
      bytes.resize(at);
    } else {
      bytes[at] = static_cast<char>(in.next());
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  std::map<std::string, Record> expected;
  df::Writer writer(":memory:");
  try {
    while (!in.done()) {
      switch (in.next() % 5) {
        case 0: {
          Record record;
          const std::string name = in.name("");
          record.attributes = in.bytes(16);
          record.text = in.bytes(48);
          writer.put_text(name, record.text, record.attributes);
          expected[name] = record;
          break;
        }
        case 1: {
          Record record;
          record.kind = Record::kNetwork;
          const std::string name = df::rule_row(in.name(""));
          record.attributes = in.name("rt=");
          record.network = chain(in);
          writer.put_network(name, record.network, record.attributes);
          expected[name] = record;
          break;
        }
        case 2: {
          Record record;
          record.kind = Record::kIds;
          const std::string name = in.name(df::kTableRowPrefix);
          jov::compiler::Id2Info table;
          for (unsigned n = in.next() % 4; n > 0; --n) {
            const std::string key = in.name("");
            record.ids[key] = table[key].id = in.next() + 1;
          }
          writer.put_object(name, table);
          expected[name] = record;
          break;
        }
        case 3: {
          Record record;
          record.kind = Record::kDamaged;
          const std::string name = df::rule_row(in.name("d"));
          record.text = damaged_bytes(in, chain(in));
          writer.put(name, record.attributes, record.text.data(), record.text.size());
          expected[name] = record;
          break;
        }
        default: {
          if (expected.empty()) break;
          auto victim = expected.begin();
          std::advance(victim, in.next() % expected.size());
          writer.remove(victim->first);
          expected.erase(victim);
          break;
        }
      }
    }
    std::vector<std::string> listed;
    for (const auto& [name, record] : expected) listed.push_back(name);
    writer.put_text(df::kCompleteRow, df::completion_mark_text(listed));
    writer.commit();
  } catch (const df::DomainFileError& e) {
    norvik_fuzz::fail("a write failed", e.what());
  }

  const df::Reader reader(writer.database(), "fuzz.dom");
  try {
    std::vector<std::string> names;
    for (const auto& [name, record] : expected) names.push_back(name);
    names.push_back(df::kCompleteRow);
    std::sort(names.begin(), names.end());
    FUZZ_CHECK(reader.row_names() == names, "the rows read back are not the rows written");
    const df::CompletionMark mark = reader.completion_mark();
    FUZZ_CHECK(mark.present && mark.version == df::kFormatVersion, "completion mark");
    for (const auto& [name, record] : expected) {
      // LIKE ignores the case of ASCII letters: "_complete_" also finds the mark.
      std::vector<df::RowRecord> rows;
      for (df::RowRecord& row : reader.rows_like(jov::tlex::serialization::escape_like(name))) {
        if (row.row == name) rows.push_back(std::move(row));
      }
      FUZZ_CHECK(rows.size() == 1, printable(name));
      FUZZ_CHECK(rows[0].attributes == record.attributes,
                 printable(name) + ": " + printable(rows[0].attributes));
      switch (record.kind) {
        case Record::kText:
          FUZZ_CHECK(reader.text(name) == record.text, printable(name));
          break;
        case Record::kNetwork: {
          const jov::tlex::NetworkPtr network = reader.network(name);
          FUZZ_CHECK(network != nullptr && fst::Equal(*network, record.network), printable(name));
          break;
        }
        case Record::kDamaged: {
          const auto library = reader.network_to_convert(name);
          const auto direct = reader.lookup_network(name);
          FUZZ_CHECK((direct.second != nullptr) == (library.second != nullptr),
                     printable(name) + ": only one reader takes " + printable(record.text));
          if (library.second != nullptr) {
            FUZZ_CHECK(lookup_network_text(*direct.second) ==
                           lookup_network_text(
                               jov::tlex::TLex(library.second, jov::tlex::TLex::Keep::kIndexOnly)),
                       printable(name) + ": the readers differ on " + printable(record.text));
          }
          break;
        }
        case Record::kIds: {
          std::map<std::string, std::uint64_t> ids;
          for (const auto& [key, info] : reader.object<jov::compiler::Id2Info>(name)) {
            ids[key] = info.id;
          }
          FUZZ_CHECK(ids == record.ids, printable(name));
          break;
        }
      }
    }
    FUZZ_CHECK(mark.rows.size() == expected.size(), "the mark lists other rows");
  } catch (const df::DomainFileError& e) {
    norvik_fuzz::fail("a read failed", e.what());
  }
  return 0;
}
