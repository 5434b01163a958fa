// The sample folder tests/data/domain compiled with build_domain, every row of the domain file and
// of its cache compared with the golden dumps in tests/data/golden; and the folders whose build
// must fail.
//
// To regenerate the goldens after an intended change, run the binary with
// NORVIK_UPDATE_GOLDENS=1 in the environment
// (NORVIK_UPDATE_GOLDENS=1 build/jov/cpp/compiler/build/build_tests --gtest_filter='DomainGolden*')
// and read the diff before committing it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fst/fstlib.h>
#include <nlohmann/json.hpp>

#include "compiler/build/compile_driver.h"
#include "compiler/build/domain_database.h"
#include "compiler/build/tests/build_test_folder.h"
#include "core-tlex/transducer_store.h"
#include "format/domain_cache.h"

namespace jov {
namespace compiler {
namespace {

namespace fs = std::filesystem;
namespace store = tlex::serialization;
using nlohmann::json;

// A label as text: the symbol table's text when it has one, the marker characters of the token
// encoder (U+EF00..U+EF09) written as \uEF0n so the dump stays readable.
std::string label_text(const fst::SymbolTable* symbols, int label) {
  if (label == 0) return "eps";
  std::string text = symbols != nullptr ? symbols->Find(label) : std::string();
  if (text.empty()) {
    // A rule's numeric label: kind and identifier in hexadecimal; attribute and property labels
    // also give the symbol text their low bits index.
    const auto value = static_cast<std::uint32_t>(label);
    std::ostringstream hex;
    hex << "0x" << std::hex << value;
    const std::uint32_t kind = value & 0xf0000000u;
    if ((kind == 0x50000000u || kind == 0xa0000000u) && symbols != nullptr) {
      hex << "{" << symbols->Find(value & 0xffffffu) << "}";
    }
    return hex.str();
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0xEE && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBC &&
        (static_cast<unsigned char>(text[i + 2]) & 0xF0) == 0x80) {
      static const char* kHex = "0123456789ABCDEF";
      out += "\\uEF0";
      out += kHex[static_cast<unsigned char>(text[i + 2]) & 0x0F];
      i += 2;
    } else if (byte < 0x20) {
      out += "\\x" + std::string(1, "0123456789abcdef"[byte >> 4]) +
             std::string(1, "0123456789abcdef"[byte & 0x0F]);
    } else {
      out += text[i];
    }
  }
  return out;
}

// The paths from `state`; a path that comes back to a state already on it ends there with "...",
// so a loop shows once.
void collect_paths(const fst::StdVectorFst& network, int state, const std::string& prefix,
                   std::vector<bool>& on_path, std::set<std::string>& paths) {
  if (network.Final(state) != fst::TropicalWeight::Zero()) paths.insert(prefix);
  on_path[state] = true;
  for (fst::ArcIterator<fst::StdVectorFst> arc(network, state); !arc.Done(); arc.Next()) {
    const fst::StdArc& a = arc.Value();
    std::string step = label_text(network.InputSymbols(), a.ilabel);
    const std::string output = label_text(network.OutputSymbols(), a.olabel);
    if (output != step) step += ":" + output;
    const std::string next = prefix.empty() ? step : prefix + " " + step;
    if (on_path[a.nextstate]) {
      paths.insert(next + " ...");
    } else {
      collect_paths(network, a.nextstate, next, on_path, paths);
    }
  }
  on_path[state] = false;
}

// The identifiers a build makes new every time: the priority group's UUID and the process-wide
// rule counter after it; and an unnamed capture's name, a hash of its source's full path.
std::string masked(const std::string& text) {
  static const std::regex group(
      R"(\$GRUUID:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}-[0-9]+_)");
  static const std::regex unnamed(R"(\$[0-9]{6,})");
  return std::regex_replace(std::regex_replace(text, group, "$$GRUUID:<uuid>-<n>_"), unnamed,
                            "$$<unnamed>");
}

class DomainGolden : public testing::BuildFolder {
 protected:
  // The sample folder copied where the build may write; its last two components are part of
  // every debug id, so they are fixed.
  fs::path copy_of(const std::string& name) {
    const fs::path target = root_ / "golden" / name;
    fs::create_directories(target.parent_path());
    fs::copy(fs::path(NORVIK_TEST_DATA_DIR) / name, target, fs::copy_options::recursive);
    return target;
  }

  // Every row of a database file, in URI order: the URI, the attribute text and the content as
  // stored text (JSON for the tables), or the sorted paths of its transducer.
  std::string dump(const fs::path& path) {
    const store::Database db = store::open_shared_db_read(path.string());
    std::vector<store::RuleRow> found;
    store::foreach_rule(
        db,
        [&](const store::RuleRow& row) {
          found.push_back(row);
          return true;
        },
        "%");
    std::ostringstream out;
    for (const auto& [uri, attributes] : found) {
      out << "row " << masked(uri) << "\n";
      out << "  attributes " << attributes << "\n";
      const store::BinaryRow row = store::get_binary_data(db.get(), uri);
      const std::string data(row.second.begin(), row.second.end());
      if (const tlex::NetworkPtr network = store::get_fsm(db, uri)) {
        std::set<std::string> paths;
        if (network->Start() != fst::kNoStateId) {
          std::vector<bool> on_path(network->NumStates(), false);
          collect_paths(*network, network->Start(), "", on_path, paths);
        }
        for (const std::string& one : paths) out << "  path " << one << "\n";
        continue;
      }
      out << "  data " << relative(data) << "\n";
    }
    return masked(out.str());
  }
  // The test's own folder is different in every run.
  std::string relative(std::string text) const {
    const std::string folder = root_.string();
    for (std::size_t at = text.find(folder); at != std::string::npos;
         at = text.find(folder, at)) {
      text.replace(at, folder.size(), "$ROOT");
    }
    return text;
  }

  void expect_golden(const std::string& name, const std::string& dumped) {
    const fs::path golden = fs::path(NORVIK_TEST_DATA_DIR) / "golden" / name;
    if (const char* update = std::getenv("NORVIK_UPDATE_GOLDENS"); update && *update) {
      fs::create_directories(golden.parent_path());
      std::ofstream(golden, std::ios::binary) << dumped;
      return;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing; see the head of this file";
    EXPECT_EQ(dumped, read(golden)) << "rows differ from " << golden;
  }

  json build(const fs::path& folder) {
    const json options = {{"domains", folder.string()}, {"threads", "1"}};
    return json::parse(build_domain(options.dump()));
  }
};

TEST_F(DomainGolden, SampleFolderGivesTheGoldenRows) {
  const fs::path folder = copy_of("domain");
  const json result = build(folder);
  ASSERT_TRUE(result.value("return", false)) << result.dump(1);
  const fs::path dom = folder / "domain.dom";
  expect_golden("domain.dom.txt", dump(dom));
  expect_golden("domain.cache.txt", dump(cache_database_name(dom.string())));
}

struct FailingCase {
  const char* folder;
  const char* source;  // the sink the error is filed under: a source of the folder, or "app"
  const char* message;
};

TEST_F(DomainGolden, FailingFoldersSayWhyAndLeaveNoDomain) {
  const std::vector<FailingCase> cases = {
      {"scope_conflict", "app",
       "The  'on Place {scope= ...} statement has multiple different scope definitions."},
      {"invalid_on_name", "names.nvk",
       "Invalid annotation name, spaces are not allowed in the uri name or should be bigger then 1 "
       "in the on statement. Did you forgot a ',' ? "},
  };
  for (const FailingCase& one : cases) {
    SCOPED_TRACE(one.folder);
    const fs::path folder = copy_of(one.folder);
    const json result = build(folder);
    EXPECT_FALSE(result.value("return", true)) << result.dump(1);
    const std::string sink =
        std::string(one.source) == "app" ? "app" : (folder / one.source).string();
    const json records = result.value("/sink"_json_pointer / sink, json::array());
    ASSERT_EQ(records.size(), 1u) << result.dump(1);
    EXPECT_EQ(records[0].value("type", ""), "error");
    EXPECT_EQ(records[0].value("msg", ""), one.message);
    EXPECT_FALSE(fs::exists(folder / "domain.dom"));
  }
}

}  // namespace
}  // namespace compiler
}  // namespace jov
