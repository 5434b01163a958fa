// The shell's lookups over the network being built, the word-list test and the merge of
// transducer files.
#include <fst/union.h>
#include <fst/vector-fst.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "core-tlex/builder.h"
#include "core-tlex/compound_lookup.h"
#include "core-tlex/endings_lookup.h"
#include "core-tlex/word_lookup.h"
#include "tlex_shell.h"
#include "util/escapes.h"

namespace app {
namespace detail {
namespace {

using jov::tlex::Builder;

std::string decoded(const std::string& word) {
  jov::string::unicode::ErrorCode ignored;
  return jov::string::unicode::detail::decode(
      word.data(), word.data() + word.size(),
      jov::string::unicode::default_valid_escape_characters, &ignored);
}

}  // namespace

int CompoundLookup(Builder& builder, const CommandInfo& info) {
  if (info.arguments.empty()) return 0;
  jov::tlex::CompoundLookupV2 lookup(builder.simple_copy(), nullptr);
  static_cast<jov::tlex::LookupInterface&>(lookup).print_results(decoded(info.arguments[0]));
  return 0;
}

// Compound analysis is only the fallback: it runs when the plain lookup printed no result, on the
// same arguments.
int lookup(Builder& builder, const CommandInfo& info) {
  if (info.arguments.empty()) return 0;
  std::size_t found = 0;
  {
    // This scope ends the plain lookup before the fallback builds its own from a second
    // simple_copy().
    jov::tlex::WordLookup word_lookup(builder.simple_copy(), nullptr);
    found = word_lookup.print_results(decoded(info.arguments[0]));
  }
  if (found == 0) return CompoundLookup(builder, info);
  return 0;
}

int EndingsLookup(Builder& builder, const CommandInfo& info) {
  if (info.arguments.empty()) return 0;
  jov::tlex::EndingsLookup lookup(builder.simple_copy(), nullptr);
  lookup.print_results(decoded(info.arguments[0]));
  return 0;
}

int GuessLookup(Builder&, const CommandInfo&) { return 0; }

int normal_lookup(Builder& builder, const CommandInfo& info) {
  if (info.arguments.empty()) return 0;
  jov::tlex::WordLookup lookup(builder.simple_copy(), nullptr);
  lookup.print_results(info.arguments[0]);
  return 0;
}

int down_lookup(Builder& builder, const CommandInfo&) {
  jov::tlex::WordLookup lookup(builder.simple_copy(), nullptr);
  return 0;
}

// One lookup serves the whole file, so the network is copied once and not per word. Words are
// trimmed but not decoded, and a miss does not stop the run; it only turns the final status into
// 2.
int lookup_test(Builder& builder, const CommandInfo& info) {
  if (info.arguments.empty()) return 0;
  const std::string& name = info.arguments[0];
  // With an error code, exists() does not throw; a path that cannot be examined counts as not
  // found.
  std::error_code ignored;
  if (!std::filesystem::exists(name, ignored)) {
    std::cerr << "Input file not found [" << name << "]" << std::endl;
    return 2;
  }
  jov::tlex::WordLookup lookup(builder.simple_copy(), nullptr);
  jov::tlex::WordAnalyses analyses;
  std::ifstream file(name);
  std::string line;
  std::size_t lines = 0;
  bool missed = false;
  while (std::getline(file, line)) {
    // Trimming also drops the carriage return of a CRLF file. A blank line stays in the test as
    // the empty word and is counted.
    const std::string word = trim(line);
    if (lookup.up(word, analyses) == 0) {
      std::cerr << "Word not found [" << word << "]" << std::endl;
      missed = true;
    }
    // Progress appears at every 10000th line and the total follows after the loop, so a file of
    // 20000 lines reports 20000 twice.
    if (++lines % 10000 == 0) std::cerr << "lookups (" << lines << ")" << std::endl;
  }
  std::cerr << "lookups (" << lines << ")" << std::endl;
  return missed ? 2 : 0;
}

// The shell's builder is touched only by the last step, so a missing or unreadable file leaves it
// as it was, even when earlier files were already read.
int merge_fsms(Builder& builder, const CommandInfo& info) {
  if (info.arguments.empty()) return 0;
  // Each file is read with its own tables and relabelled into one scratch set, so files whose
  // tables number the labels differently still unite correctly.
  Builder files;
  for (const std::string& path : info.arguments) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) {
      std::cerr << "Could not find " << path << std::endl;
      return 2;
    }
    try {
      files.read(path);
    } catch (const std::exception& error) {
      std::cerr << error.what() << std::endl;
      return 2;
    }
  }
  // Relabelled, every member carries a copy of a table from an earlier step: give them all the
  // final one, which the library's union checks them against.
  const auto& members = files.roots.front()->group;
  for (const auto& member : members) {
    member->network->SetInputSymbols(files.lower_table.get());
    member->network->SetOutputSymbols(files.upper_table.get());
  }
  auto merged = std::make_shared<fst::StdVectorFst>(*members.front()->network);
  for (std::size_t i = 1; i < members.size(); ++i) fst::Union(merged.get(), *members[i]->network);
  // Union marks its result with kError when the symbol tables do not match, so this test must come
  // before the push.
  if (merged->Properties(fst::kError, false) != 0) {
    std::cerr << "Could not merge the transducer files." << std::endl;
    return 2;
  }
  builder.push_network(merged);
  return 0;
}

}  // namespace detail
}  // namespace app
