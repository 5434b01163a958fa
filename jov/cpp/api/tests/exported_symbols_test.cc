// The built library's dynamic symbol table against the committed list of exported names: a
// name exported by accident, or one of the list the library lost, fails and is named.
#include <fnmatch.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace jov {
namespace {

struct Entry {
  std::string name;
  bool pattern = false;
  bool matches(const std::string& symbol) const {
    return pattern ? fnmatch(name.c_str(), symbol.c_str(), 0) == 0 : name == symbol;
  }
};

std::vector<Entry> committed_list() {
  std::ifstream in(NORVIK_TEST_SOURCE_ROOT "/api/exported_symbols.txt");
  EXPECT_TRUE(in) << "cannot read the list";
  std::vector<Entry> entries;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    Entry entry;
    if (line.rfind("C++ ", 0) == 0) {
      entry.name = line.substr(4);
      entry.pattern = entry.name.find('*') != std::string::npos &&
                      entry.name.find(' ') == std::string::npos;
    } else {
      entry.name = line;
    }
    entries.push_back(entry);
  }
  return entries;
}

// The demangled names of the symbols the library defines in its dynamic symbol table.
std::set<std::string> exported_symbols() {
  std::set<std::string> names;
  FILE* nm = popen("nm -D --defined-only -C '" NORVIK_LIBRARY_FILE "'", "r");
  EXPECT_NE(nm, nullptr);
  if (nm == nullptr) return names;
  std::string line;
  for (int c; (c = std::fgetc(nm)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    // "<address> <kind> <name>"; the name may hold blanks.
    const size_t kind = line.find(' ');
    if (kind != std::string::npos && kind + 3 <= line.size()) names.insert(line.substr(kind + 3));
    line.clear();
  }
  EXPECT_EQ(pclose(nm), 0) << "nm failed";
  return names;
}

TEST(ExportedSymbols, ExactlyTheCommittedList) {
  const std::vector<Entry> entries = committed_list();
  const std::set<std::string> symbols = exported_symbols();
  ASSERT_FALSE(entries.empty());
  ASSERT_FALSE(symbols.empty());
  for (const std::string& symbol : symbols) {
    bool listed = false;
    for (const Entry& entry : entries) listed = listed || entry.matches(symbol);
    EXPECT_TRUE(listed) << "exported but not in the list: " << symbol;
  }
  for (const Entry& entry : entries) {
    bool found = false;
    for (const std::string& symbol : symbols) found = found || entry.matches(symbol);
    EXPECT_TRUE(found) << "listed but not exported: " << entry.name;
  }
}

}  // namespace
}  // namespace jov
