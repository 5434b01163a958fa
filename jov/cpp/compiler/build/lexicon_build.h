// Lexicon statements of the result store and the lexicon builder that turns the cached entries
// of each input-stream group into the group's transducer row.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/build/result_store.h"
#include "compiler/frontend/syntax_tree.h"
#include "format/compiler_tables.h"

namespace jov {
namespace tlex {
class Builder;
}
namespace compiler {

class Blackboard;

// The one attribute key a lexicon statement may have: "input".
extern const std::set<std::string> lexicon_valid_attribute_keys;
// The characters a lexicon pattern escapes, handed to the pattern tokeniser.
extern const std::set<char> lexicon_escape_characters;

// True when every attribute key is allowed; the first bad key is reported.
bool check_valid_attribute(const ast::node::Lexicon& lexicon);
// Checks every entry that holds wildcards.
void warn_lexicon_complexity(const ast::node::Lexicon& lexicon);
// Diagnostics for slow or malformed patterns; true when more than two warnings were raised.
bool is_complex_regex_pattern(std::string_view text, int line);
// Warns about the two known slow fragments, once at most.
void known_complex_regex_pattern(std::string_view text, int line);

// The longest text every whole match of the expression `pattern` starts with ("" when an
// alternative at the top level could start otherwise).
std::string literal_prefix(const std::string& pattern);

// The thread count from the build option "threads" ("auto", 0 or no digits: the hardware's).
unsigned get_concurrency_number(Blackboard& blackboard);
// Buckets of a group of `entries` entries: parallel when above 1.
int get_nrof_buckets(int threads, int entries);
// Buckets of the serial mode.
int get_nrof_buckets_st(int entries);

using Bucket = std::vector<const EntryInfo*>;
// `count` buckets of consecutive entries, sizes differing by one at most, the larger last.
std::vector<Bucket> generate_buckets(const std::vector<const EntryInfo*>& entries,
                                     unsigned count);

inline const EntryInfo& get_entry_info_union_bucket(const EntryInfo* entry) { return *entry; }
inline const EntryInfo& get_entry_info_union_bucket(const EntryInfo& entry) { return entry; }
inline const EntryInfo& get_entry_info_union_bucket(
    const std::pair<const std::string, EntryInfo>& entry) {
  return entry.second;
}

// Adds one entry as a rule: its text on the input side, then as output-only arcs the bytes of
// the second text and "+", the target URI and "@" with the target's attributes.
void add_entry_to_builder(std::shared_ptr<tlex::Builder>& builder, const char* text,
                          const ast::node::AssignCaptureGroup& group, const char* second,
                          const std::string& table);
// Unites the builder's networks and saves them as a "tmp-nvk-*.fsm" file in the temporary
// folder; its path, or "" when the builder holds no network.
std::string create_intermediate_union_fsm(std::shared_ptr<tlex::Builder> builder,
                                          const std::string& table);

// The bucket's entries in one intermediate file; its path or "".
template <typename Container>
std::string union_bucket_base(const Container& bucket, const std::string& table);
std::string union_bucket_ptr(const Bucket& bucket, const std::string& table);

// One group build: prepares entries, holds the intermediate files and stores the row. Owns the
// files: those not yet united are deleted when it goes, also after a failure.
class BuildLexiconContext {
 public:
  BuildLexiconContext(ResultStore& store, std::string table, EntryCache& cache);
  ~BuildLexiconContext();
  BuildLexiconContext(const BuildLexiconContext&) = delete;
  BuildLexiconContext& operator=(const BuildLexiconContext&) = delete;

  // Strips a raw entry, and gives it an end label when an entry prepared before has the same
  // text or when it is a pattern (numbered, plus the group's entries it matches).
  void add_deterministic_entry(EntryInfo& entry);
  // Unites the files, stores the row and deletes the files.
  void finalize(ResultStore& store);

  void add_file(const std::string& path);
  int entry_count() const { return entry_count_; }
  const std::set<std::string>& files() const { return files_; }

 private:
  ResultStore& store_;
  int wildcard_number_ = 0;
  int entry_count_ = 0;
  std::string table_;
  EntryCache& cache_;
  std::set<std::string> files_;
};

}  // namespace compiler
}  // namespace jov
