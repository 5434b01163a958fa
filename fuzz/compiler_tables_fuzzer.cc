// The readers of the compiler tables that domain files hold. The first byte picks the table
// (identifier map, file map, concept definitions, identifier list, cached entry); the rest is
// the stored text. A read either raises the JSON parse error or returns; a wrong shape keeps
// the table whole and prints exactly its one line; a table that was read writes a text that
// reads back to the same table.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "format/compiler_tables.h"
#include "fuzz_check.h"
#include "util/output.h"

namespace {

namespace compiler = jov::compiler;
using nlohmann::json;
using norvik_fuzz::printable;

// Reads `text` into a copy of `sentinel` and checks the promises; `shape_line` is the start of
// the one line a wrong shape prints, null for a table that prints nothing.
template <typename Table>
void check_table(const std::string& text, Table sentinel, const char* shape_line) {
  std::ostringstream printed;
  jov::output::set_output_stream(&printed);
  Table table = sentinel;
  std::istringstream in(text);
  bool parsed = true;
  try {
    table.istream(in);
  } catch (const json::parse_error&) {
    parsed = false;
  } catch (const json::out_of_range& e) {
    // The JSON library refuses a number too large for a double while parsing (406).
    if (e.id != 406) throw;
    parsed = false;
  }
  jov::output::set_output_stream(nullptr);
  if (!parsed) {
    FUZZ_CHECK(table == sentinel, printable(text) + ": a parse error changed the table");
    FUZZ_CHECK(printed.str().empty(), printable(text) + " printed " + printable(printed.str()));
    return;
  }
  if (!printed.str().empty() || table == sentinel) {
    // A wrong shape, or JSON that spells the sentinel itself.
    if (!printed.str().empty()) {
      FUZZ_CHECK(shape_line != nullptr && printed.str().rfind(shape_line, 0) == 0 &&
                     printed.str().back() == '\n' &&
                     printed.str().find('\n') == printed.str().size() - 1,
                 printable(text) + " printed " + printable(printed.str()));
      FUZZ_CHECK(table == sentinel, printable(text) + ": a wrong shape changed the table");
    }
    return;
  }
  std::ostringstream written;
  table.ostream(written);
  Table again = sentinel;
  std::istringstream back(written.str());
  again.istream(back);
  FUZZ_CHECK(again == table, printable(text) + " wrote " + printable(written.str()) +
                                 ", which reads back differently");
}

void check_entry(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return;
  const compiler::EntryInfo sentinel{"text", {"uri", {{"k", "v"}}}, "second", true, 4};
  compiler::EntryInfo entry = sentinel;
  try {
    compiler::from_json(j, entry);
  } catch (const json::exception&) {
    FUZZ_CHECK(entry == sentinel, printable(text) + ": a wrong shape changed the entry");
    return;
  }
  FUZZ_CHECK(entry.text == sentinel.text && entry.line == sentinel.line,
             printable(text) + " changed the entry text or line");
  json written;
  compiler::to_json(written, entry);
  compiler::EntryInfo again = sentinel;
  compiler::from_json(written, again);
  FUZZ_CHECK(again == entry, printable(text) + " wrote " + printable(written.dump()) +
                                 ", which reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: {
      compiler::Id2Info ids;
      ids["sentinel"] = compiler::IdInfo{7};
      check_table(text, ids, nullptr);
      break;
    }
    case 1: {
      compiler::StringStringMap files;
      files["sentinel"] = "s";
      check_table(text, files, "Invalid json stream StringStringMap");
      break;
    }
    case 2: {
      compiler::AttributeCollectionMap definitions;
      definitions["sentinel"] = {{"a", std::string("v")}};
      check_table(text, definitions, "Invalid json stream AttributeCollectionMap");
      break;
    }
    case 3: {
      compiler::IDCollection list;
      list.push_back(7);
      check_table(text, list, "Invalid json stream IDCollection");
      break;
    }
    default:
      check_entry(text);
      break;
  }
  return 0;
}
