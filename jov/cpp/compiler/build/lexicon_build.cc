// Lexicon statements into the entity cache, and the cache into one transducer row per group.
#include "compiler/build/lexicon_build.h"

#include <fst/vector-fst.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "compiler/build/domain_database.h"
#include "compiler/build/work_copies.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/entry_forms.h"
#include "compiler/frontend/reporting.h"
#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "core-tlex/network_ops.h"
#include "core-tlex/transducer_store.h"
#include "util/input_pool.h"
#include "util/logger.h"
#include "util/options.h"
#include "util/output.h"
#include "util/regex.h"
#include "util/string_utils.h"

namespace jov {
namespace compiler {

namespace fs = std::filesystem;
namespace store = tlex::serialization;

// Collects the entries of lexicon statements in one cache table per input group and turns each
// table into a single transducer row of the domain file. add_lexicon fills the cache, so it has to
// run before build_lexicons, which picks the serial or the parallel path. Within a group, entries
// first get end markers that tell overlaps apart, then they are cut into buckets, each bucket
// becomes a temporary network file, and finalize joins those files into the row. The counts per
// group are merged with the earlier ones and stored last.
const std::set<std::string> lexicon_valid_attribute_keys = {"input"};
const std::set<char> lexicon_escape_characters = {'.', '*', '\\', '+', '?', '(', ')', '[',
                                                  ']', '{', '}', ',', '|', '$', ':'};

namespace {

constexpr unsigned short kBuilderLog = 0;

template <typename Compose>
void log(unsigned short component, unsigned short level, Compose&& compose) {
  wlog::log(component, level, std::forward<Compose>(compose));
}

std::string attribute_text(const ast::node::PairList& pairs) {
  std::ostringstream out;
  jov::operator<<(out, pairs);
  return out.str();
}

// Tests just the first character and then drops the last one with it: a quoted "literal" becomes
// literal, and a lone quote becomes empty.
void unquote(std::string& value) {
  if (value.empty() || value[0] != '"') return;
  value = value.size() == 1 ? std::string() : value.substr(1, value.size() - 2);
}

// Runs `work(i)` for i in [0, count) on at most `threads` threads, the calling thread among
// them; a thread the system cannot start leaves its share to the others. The results do not
// depend on how many ran. The first exception (by index) is raised again after all finished.
void run_pool(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work) {
  // One slot per index, so workers record failures without a lock and the lowest failing index can
  // be found afterwards.
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  auto worker = [&]() {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        work(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  // The calling thread is the one subtracted: 8 threads and 3 items give 2 helpers, and 0 threads
  // count as 1 and give none. Zero items are handled apart because the unsigned subtraction would
  // wrap.
  const std::size_t helpers =
      count == 0 ? 0 : std::min<std::size_t>(std::max(threads, 1u), count) - 1;
  std::vector<std::future<void>> started;
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      started.push_back(std::async(std::launch::async, worker));
    } catch (const std::system_error&) {
      break;
    }
  }
  worker();
  // Waiting here is required before leaving, since the helpers use the counter, the failure slots
  // and the work function by reference.
  for (auto& task : started) task.get();
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// Counts the members of the first root that have at least one state; null members and empty
// networks do not count.
std::size_t root_networks(const tlex::Builder& builder) {
  if (builder.roots.empty()) return 0;
  std::size_t count = 0;
  for (const auto& item : builder.roots.front()->group) {
    if (item && item->network && item->network->NumStates() > 0) ++count;
  }
  return count;
}

std::string lower_hex(int value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

// The union of the networks read, when all are acyclic: the minimal network of their strings,
// made in one pass instead of a general union and optimisation. False, `out` untouched, when
// one is cyclic or the networks hold far more paths than the group has entries.
bool union_of_strings(const tlex::Builder& builder, std::size_t entries, fst::StdVectorFst& out) {
  if (builder.roots.empty()) return false;
  // A pattern entry of a few alternatives adds a few paths; far more paths than entries means
  // a network the general union handles better.
  const std::size_t limit = 4 * entries + 64;
  tlex::ops::PairStrings strings;
  for (const auto& item : builder.roots.front()->group) {
    if (!item || !item->network || item->network->NumStates() == 0) continue;
    // Passes on what is left of the limit, so it bounds the networks together and not one by one.
    // With 100 entries the limit is 464 paths.
    if (!tlex::ops::acyclic_pairs(*item->network, strings, limit - strings.begins.size())) {
      return false;
    }
  }
  if (strings.begins.empty()) return false;  // nothing read: the general path's empty network
  tlex::ops::string_set_network(strings, out);
  // The strings were read as labels of the builder's tables, so the new network needs the same
  // tables for its labels to keep their meaning.
  out.SetInputSymbols(builder.lower_table.get());
  out.SetOutputSymbols(builder.upper_table.get());
  return true;
}

}  // namespace

// Works in two passes: the first looks just for an alternative outside groups and sets, the second
// cuts the text at the first special character. "ab.*" gives "ab", "ab?c" gives "a", and "ab|cd"
// gives an empty prefix, which rules out no key.
std::string literal_prefix(const std::string& pattern) {
  static const std::string kSpecial = "\\^$.|?*+()[]{}";
  // An alternative at the top level may start with anything.
  int depth = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      // Steps over the escaped character, so an escaped bracket or bar does not count as
      // structure.
      ++i;
    } else if (c == '[') {
      // A set ends at the first "]" after its first member (which may itself be "]").
      std::size_t end = i + 1;
      if (end < pattern.size() && pattern[end] == '^') ++end;
      if (end < pattern.size() && pattern[end] == ']') ++end;
      while (end < pattern.size() && pattern[end] != ']') end += pattern[end] == '\\' ? 2 : 1;
      // An unclosed set moves the index to the end of the pattern or past it, which ends the scan.
      i = end;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth <= 0) {
      // The depth can fall below zero on a stray closing bracket; a bar found there still counts
      // as top level, which errs towards the empty prefix.
      return std::string();
    }
  }
  const std::size_t stop = pattern.find_first_of(kSpecial);
  std::string prefix = pattern.substr(0, stop);
  // "+" is not in this list because its character must occur at least once: "ab+c" keeps "ab",
  // while "ab*c" keeps "a".
  if (stop != std::string::npos && !prefix.empty() &&
      (pattern[stop] == '?' || pattern[stop] == '*' || pattern[stop] == '{')) {
    // The quantifier makes the last character optional, all its bytes.
    while (!prefix.empty() && (static_cast<unsigned char>(prefix.back()) & 0xC0) == 0x80) {
      // Removes UTF-8 continuation bytes, and the line after the loop removes the lead byte. For a
      // last character stored as C3 A9, A9 goes here and C3 there.
      prefix.pop_back();
    }
    if (!prefix.empty()) prefix.pop_back();
  }
  return prefix;
}

// Stops at the first unknown name, so a statement with several of them gets one error.
bool check_valid_attribute(const ast::node::Lexicon& lexicon) {
  for (const auto& pair : lexicon.attributes) {
    if (lexicon_valid_attribute_keys.count(pair.first) != 0) continue;
    std::string allowed;
    for (const std::string& key : lexicon_valid_attribute_keys) allowed += key + " ";
    compiler_error("Invalid lexicon attribute name, [" + pair.first + "], valid values are [" +
                       allowed + "]",
                   static_cast<int>(lexicon.line), 0, std::string(), 0);
    return false;
  }
  return true;
}

// Runs for its diagnostics alone; the verdict of the check is dropped. Errors raised on the way
// are noticed by add_lexicon, which asks for them right after this call.
void warn_lexicon_complexity(const ast::node::Lexicon& lexicon) {
  for (const auto& entry : lexicon.entries) {
    if (has_wildcards(std::string_view(entry.text))) {
      is_complex_regex_pattern(entry.text, static_cast<int>(entry.location.line));
    }
  }
}

// Looks at the first place each fragment occurs and warns when a closure follows directly: "((.)*
// )+" is reported, "((.)* )" alone is not.
void known_complex_regex_pattern(std::string_view text, int line) {
  static const std::string around_blank = "((.)* )";
  static const std::string before_blank = "( (.)*)";
  auto closed_after = [&](const std::string& fragment) {
    const std::size_t at = text.find(fragment);
    if (at == std::string_view::npos) return false;
    const std::size_t after = at + fragment.size();
    return after < text.size() && (text[after] == '*' || text[after] == '+');
  };
  if (closed_after(around_blank) || closed_after(before_blank)) {
    compiler_warning(
        "This expression be very slow as it will check tokens until the end of sentence. ", line,
        0, 2);
  }
}

// Walks the format tokens with a stack of open groups and counts the costly shapes it meets. The
// result is true from the third counted warning on; the parse warning and those of
// known_complex_regex_pattern do not add to that count.
bool is_complex_regex_pattern(std::string_view text, int line) {
  known_complex_regex_pattern(text, line);
  string::unicode::ErrorCode error;
  const tlex::LineTokens items = tlex::parseline(text, lexicon_escape_characters, error);
  if (error.error != 0) {
    compiler_warning(error.text + " in '" + std::string(text) + "'", line, 0, 64);
  }
  struct Group {
    int alternatives = 0;
    std::size_t start = 0;
  };
  std::vector<Group> groups;
  // Counts repeated groups inside one outermost group. In "((a)*b)*" the inner group makes 1 and
  // the outer 2, which warns; in "(a)*(b)*" the count restarts between the two.
  int closures = 0;
  int warnings = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].second != "format") continue;
    const std::string& value = items[i].first;
    if (value == "(") {
      groups.push_back(Group{0, i});
    } else if (!value.empty() && value[0] == '|') {
      // With no group open there is nothing to add the alternative to, so a bar at the top level
      // is an error and the walk goes on.
      if (groups.empty()) {
        compiler_error("Missing round brakets.", line, 0, std::string(), 0);
      } else {
        ++groups.back().alternatives;
      }
    } else if (!value.empty() && value[0] == ')' && !groups.empty()) {
      if (value.size() > 1 && (value[1] == '*' || value[1] == '+') && ++closures > 1) {
        compiler_warning(
            "Multiple level of complex closures, this will slow down the processing on longer "
            "tokens.",
            line, 0, 2);
        ++warnings;
      }
      // Bars are counted, not members: a group of six alternatives has five bars and passes, a
      // group of seven is reported.
      if (groups.back().alternatives > 5) {
        std::string group_text;
        // Joins the tokens of every kind from the opening bracket to this one, so the message
        // shows the group with its literal parts.
        for (std::size_t k = groups.back().start; k <= i; ++k) group_text += items[k].first;
        compiler_warning("Use a range operator if possible. " + group_text, line, 0, 2);
        ++warnings;
      }
      groups.pop_back();
      if (groups.empty()) closures = 0;
    }
  }
  if (warnings > 2) {
    compiler_strict_warning("Warning Multiple warning in lexicon entry.", line, 0, 2);
    return true;
  }
  return false;
}

// The complexity check comes first, so its diagnostics appear even when no group is being rebuilt.
// After that, an error already reported, an empty update set, an invalid attribute or a group
// outside the update set each end the call before anything is cached.
void ResultStore::add_lexicon(ast::node::Lexicon& lexicon) {
  warn_lexicon_complexity(lexicon);
  if (results::has_errors()) return;
  if (lexicon_update_.empty()) return;
  // Changes the statement itself, so the attributes copied into the cache below are already
  // without quotes.
  for (auto& pair : lexicon.attributes) unquote(pair.second);
  log(wlog::kCompilerComponent, wlog::kDebug, [&](std::ostream& out) {
    out << "add_lexicon(" << attribute_text(lexicon.attributes) << " ) "
        << lexicon.annotation.uri() << "@(" << attribute_text(lexicon.annotation.attributes())
        << ")";
  });
  if (!check_valid_attribute(lexicon)) return;
  std::string input = "literal";
  for (const auto& pair : lexicon.attributes) {
    if (pair.first != "input") continue;
    input = pair.second;
    unquote(input);
    break;
  }
  // A group that is not being rebuilt keeps its row in the domain file, so caching its entries
  // would serve no purpose.
  if (lexicon_update_.count(input) == 0) return;
  ast::node::RuleCapture target;
  target.annotation.uri() = lexicon.annotation.uri();
  add_capture(target);
  const std::string table = make_lexicon_table_name(input);
  // Assigned, not merged: when several statements feed one group, the attributes of the last one
  // are stored with the row. This also creates the table when the statement has no entries.
  entity_cache_[table].attributes = lexicon.attributes;
  for (const auto& entry : lexicon.entries) {
    store_entity(table, entry.text, lexicon.annotation, entry.colon_text,
                 static_cast<std::int32_t>(entry.location.line));
  }
}

// Drops an entry just when text, target and second text all agree with a cached one, and then the
// line of the first stays. The same text with another target is kept beside it and later gets its
// own end marker.
void ResultStore::add_entity_to_cache(const std::string& table, const std::string& text,
                                      const ast::node::AssignCaptureGroup& target,
                                      const std::string& second, std::int32_t line) {
  auto& entries = entity_cache_[table].entries;
  const auto range = entries.equal_range(text);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.target == target && it->second.second_text == second) return;
  }
  // The hint is the end of the equal run, so equal texts stay in the order they were added. That
  // order decides which of them gets which marker.
  entries.emplace_hint(range.second, text, EntryInfo{text, target, second, false, line});
}

void ResultStore::store_entity(const std::string& table, const std::string& text,
                               const ast::node::AssignCaptureGroup& target,
                               const std::string& second, std::int32_t line) {
  add_entity_to_cache(table, text, target, second, line);
}

unsigned get_concurrency_number(Blackboard& blackboard) {
  const std::string text =
      blackboard.options ? blackboard.options->get("threads", "auto") : std::string("auto");
  // "auto", "0" and text that does not start with a number all end at the hardware count. The
  // standard library may report that count as 0 when it is unknown; build_lexicons then takes the
  // serial path.
  if (text == "auto") return std::thread::hardware_concurrency();
  const auto value = static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
  if (value == 0) return std::thread::hardware_concurrency();
  return static_cast<unsigned>(value);
}

// The size of the group caps the number of parallel buckets: 3000 entries on 12 threads give 8,
// and 499 entries give 1. A result of 0 or 1 sends the caller to the serial cut.
int get_nrof_buckets(int threads, int entries) {
  if (entries <= 499) return std::min(threads, 1);
  if (entries <= 2499) return std::min(threads, 4);
  if (entries <= 9999) return std::min(threads, 8);
  return std::min(threads, 16);
}

// The integer division leaves the remainder to be spread over the buckets: 12000 entries make 2
// buckets of 6000.
int get_nrof_buckets_st(int entries) { return entries <= 4999 ? 1 : entries / 5000; }

// Cuts the list into neighbouring runs whose sizes differ by at most one: 10 entries in 4 buckets
// give 2, 2, 3 and 3. With more buckets than entries some are empty, which the callers skip. The
// buckets hold pointers, so the cached entries must outlive them.
std::vector<Bucket> generate_buckets(const std::vector<const EntryInfo*>& entries,
                                     unsigned count) {
  std::vector<Bucket> buckets;
  std::size_t next = 0;
  for (unsigned left = count; left > 0; --left) {
    const std::size_t size = (entries.size() - next) / left;
    buckets.emplace_back(entries.begin() + static_cast<std::ptrdiff_t>(next),
                         entries.begin() + static_cast<std::ptrdiff_t>(next + size));
    next += size;
  }
  return buckets;
}

// Builds one rule: the entry's text, then arcs that pair "eps" with what the match yields. For the
// second text "ab" these are "a", "b" and "+", followed by the uri and, when there are attributes,
// one symbol starting with "@".
void add_entry_to_builder(std::shared_ptr<tlex::Builder>& builder, const char* text,
                          const ast::node::AssignCaptureGroup& group, const char* second,
                          const std::string& /*table*/) {
  builder->open_rule();
  builder->open_group();
  tlex::add_formatted_string(builder, text);
  builder->close_group("");
  if (second != nullptr && *second != '\0') {
    builder->open_group();
    // Goes byte by byte, so a character of several bytes becomes several symbols.
    for (const char* c = second; *c != '\0'; ++c) builder->pushArc("eps", std::string(1, *c));
    builder->pushArc("eps", "+");
    builder->close_group("");
  }
  builder->pushArc("eps", group.uri());
  if (!group.attributes().empty()) builder->pushArc("eps", "@" + attribute_text(group.attributes()));
  builder->close_rule();
}

// Unites what the builder holds and saves it under a unique name in the temporary directory. An
// empty path means there was nothing to save; otherwise the caller has to see that the file is
// removed.
std::string create_intermediate_union_fsm(std::shared_ptr<tlex::Builder> builder,
                                          const std::string& /*table*/) {
  if (root_networks(*builder) == 0) return std::string();
  builder->applyUnion(0);
  const std::string path =
      (fs::temp_directory_path() / generate_uniq_name("tmp-nvk-", ".fsm")).string();
  builder->build(false);
  builder->save(path);
  builder->clear();
  return path;
}

// Each call has its own builder and reads the entries without changing them, which lets buckets
// run side by side.
template <typename Container>
std::string union_bucket_base(const Container& bucket, const std::string& table) {
  auto builder = std::make_shared<tlex::Builder>();
  std::size_t i = 0;
  for (const auto& element : bucket) {
    const EntryInfo& entry = get_entry_info_union_bucket(element);
    add_entry_to_builder(builder, entry.text.c_str(), entry.target, entry.second_text.c_str(),
                         table);
    builder->build(false);
    // Folds the rules together at intervals, so a large bucket does not pile up separate networks.
    // With 25000 entries this happens after 10000 and 20000; the last 5000 are united when the
    // file is made.
    if (++i % 10000 == 0) builder->applyUnion(0);
  }
  return create_intermediate_union_fsm(builder, table);
}

template std::string union_bucket_base<Bucket>(const Bucket&, const std::string&);

std::string union_bucket_ptr(const Bucket& bucket, const std::string& table) {
  return union_bucket_base(bucket, table);
}

BuildLexiconContext::BuildLexiconContext(ResultStore& store, std::string table,
                                         EntryCache& cache)
    : store_(store), table_(std::move(table)), cache_(cache) {}

BuildLexiconContext::~BuildLexiconContext() {
  // Only a failed group leaves files here.
  for (const std::string& path : files_) {
    // The error code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove(path, ignored);
  }
}

void BuildLexiconContext::add_file(const std::string& path) {
  // Ignores the empty path that stands for a bucket without a network.
  if (!path.empty()) files_.insert(path);
}

// Gives an entry that overlaps others an end marker, so that equal or matching texts stay distinct
// in the network. The marker goes into the entry's text while the cache key keeps its form, so
// later entries can still be compared by key. It reads the flags set on earlier entries, so
// entries are handled one at a time and before the buckets are cut.
void BuildLexiconContext::add_deterministic_entry(EntryInfo& entry) {
  if (is_raw_lexicon_entry(entry.text)) strip_raw_lexicon_entry(entry.text);
  const std::string text = entry.text;
  int matches = 0;
  const auto same = cache_.entries.equal_range(text);
  for (auto it = same.first; it != same.second; ++it) {
    // Counts just the equal texts handled before this one: the first "paris" stays bare, the
    // second becomes "paris[#end1]" and the third "paris[#end2]".
    if (it->second.deterministic) ++matches;
  }
  int number = 0;
  if (has_wildcards(std::string_view(text))) {
    number = ++wildcard_number_;
    std::string pattern = text;
    try {
      // Turns the lexicon's own set brackets into plain ones for the regex: "[:#0-9#:]" becomes
      // "[0-9]".
      string::replace_all(pattern, "[:#", "[");
      string::replace_all(pattern, "#:]", "]");
      const Regex regex = nvk_regex(pattern);
      // Every key the pattern matches as a whole starts with its literal prefix, and the keys
      // are sorted: only the run of keys with that prefix is matched, in the same order.
      const std::string prefix = literal_prefix(pattern);
      for (auto at = cache_.entries.lower_bound(prefix);
           at != cache_.entries.end() && at->first.compare(0, prefix.size(), prefix) == 0; ++at) {
        const auto& item = *at;
        // Named, not bound: lambdas may not capture structured bindings before C++20.
        const auto& key = item.first;
        const auto& other = item.second;
        // Equal keys were counted above, so matching them again would count them twice.
        if (key == text || !regex.regex_match(key)) continue;
        ++matches;
        // An overlap with the same uri still raises the number; it is just not worth a log line.
        if (other.target.uri() != entry.target.uri()) continue;
        log(kBuilderLog, wlog::kWarning, [&](std::ostream& out) {
          out << "Overlapping matches found in lexicons ! `" << key << "=" << other.target.uri()
              << "` And `" << text << "=" << entry.target.uri() << "`";
        });
      }
    } catch (const std::exception& error) {
      // The entry is kept after a bad pattern: it still gets its wildcard number and counts as an
      // entry, and the reported error tells of the problem.
      compiler_error("regex error on '" + pattern + "': " + error.what(), entry.line, 0,
                     std::string(), 0);
    }
  }
  // The number is written in hexadecimal: the first wildcard matching 25 other keys gets 1 + 25 =
  // 26, so "[#end1a]". A literal without an earlier equal text gets no marker.
  if (number != 0 || matches != 0) entry.text = text + "[#end" + lower_hex(number + matches) + "]";
  ++entry_count_;
}

// Reads the bucket files back into one builder, joins them by the short way for plain strings or
// else by a general union, and stores the result with the group's attributes under the table name.
void BuildLexiconContext::finalize(ResultStore& store) {
  auto builder = std::make_shared<tlex::Builder>();
  // A path leaves the set after its file has been read and removed, so when either step throws,
  // the destructor still knows this file and the rest.
  for (auto it = files_.begin(); it != files_.end(); it = files_.erase(it)) {
    builder->read(*it);
    fs::remove(*it);
  }
  // Declared out here because the pointer below may refer to it until the row is written.
  fst::StdVectorFst strings_network;
  const fst::StdVectorFst* built =
      union_of_strings(*builder, cache_.entries.size(), strings_network) ? &strings_network
                                                                          : nullptr;
  if (built == nullptr && root_networks(*builder) > 1) {
    // Uniting first makes the last state of the current member final, which is right for a
    // rule just pushed arc by arc but not for a network read whole: an empty member takes
    // that place and adds nothing to the union.
    auto empty = std::make_shared<fst::StdVectorFst>();
    empty->SetStart(empty->AddState());
    empty->SetInputSymbols(builder->lower_table.get());
    empty->SetOutputSymbols(builder->upper_table.get());
    builder->push_network(empty);
    builder->applyUnion(0);
  }
  log(kBuilderLog, wlog::kInfo, [&](std::ostream& out) {
    out << "Total " << table_ << " " << entry_count_ << " entries ...";
  });
  try {
    // The same relation however the buckets were cut: numbered in a fixed order, the row is
    // the same for any thread count.
    if (built == nullptr) built = builder->build(true);
    const std::unique_ptr<fst::StdVectorFst> canonical = tlex::ops::canonical_copy(*built);
    // The layout the lookup-only reader takes, as the builder writes it.
    std::ostringstream bytes;
    // Checked before the row is written, so a network in error or one that cannot be serialised
    // stores nothing.
    if (tlex::ops::has_error(*canonical) || !tlex::ops::write_with_tables(*canonical, bytes)) {
      throw std::runtime_error("Could not store the network " + table_ + ".");
    }
    const std::string data = bytes.str();
    store.database()->domain().put_text(table_, data, attribute_text(cache_.attributes));
  } catch (const domain_file::DomainFileError&) {
    // Caught ahead of the general handler so that it reaches the caller with its own type.
    throw;
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(error.what());
  }
}

unsigned long ResultStore::build_lexicon(Blackboard& blackboard, const std::string& group) {
  get_ctx().set_blackboard(&blackboard);
  try {
    return build_lexicon_no_exceptions(group);
  } catch (...) {
    // Names the group on the error stream, since the exception passed on need not mention it.
    output::err() << "!!!! Internal Exception in build_lexicon: " << group << "\n";
    throw;
  }
}

// Returns how many entries were newly marked, which is 0 for a group that is absent or empty. A
// repeated call without new entries also returns 0 and, though it builds the buckets again, writes
// no row.
unsigned long ResultStore::build_lexicon_no_exceptions(const std::string& group) {
  const std::string table = make_lexicon_table_name(group);
  const auto found = entity_cache_.find(table);
  if (found == entity_cache_.end() || found->second.entries.empty()) return 0;
  EntryCache& cache = found->second;
  log(kBuilderLog, wlog::kDebug, [&](std::ostream& out) { out << "-- build_lexicon:" << table; });
  BuildLexiconContext context(*this, table, cache);
  for (auto& item : cache.entries) {
    auto& entry = item.second;
    if (entry.deterministic) continue;
    // The logger ends the line itself; a second line end would print an empty log line.
    log(wlog::kCompilerComponent, wlog::kDebug, [&](std::ostream& out) {
      out << "-- DBG_INFO:{\"literal\":" << entry.text << ",\"uri\":\"" << entry.target.uri()
          << "\",\"input_type\":\"" << table << "\"}";
    });
    context.add_deterministic_entry(entry);
    entry.deterministic = true;
  }
  const int entries = static_cast<int>(cache.entries.size());
  const int threads = static_cast<int>(lexicon_threads_);
  const int parallel = get_nrof_buckets(threads, entries);
  std::vector<const EntryInfo*> all;
  all.reserve(cache.entries.size());
  // The pointers follow the sorted order of the cache and stay valid because nothing is inserted
  // or erased while the buckets are built.
  for (const auto& item : cache.entries) all.push_back(&item.second);
  if (parallel > 1) {
    try {
      const std::vector<Bucket> buckets = generate_buckets(all, static_cast<unsigned>(parallel));
      log(kBuilderLog, wlog::kDebug, [&](std::ostream& out) {
        out << "-- lunch bucket mt" << "{ nrof_buckets: " << parallel << ", name: " << table
            << ", entries: " << entries << ", nr_of_threads: " << lexicon_threads_
            << ", bucket_size: " << buckets.front().size() << "}";
      });
      // Each task fills the slot of its own bucket, so the paths need no lock; an empty bucket
      // leaves its slot empty.
      std::vector<std::string> paths(buckets.size());
      try {
        run_pool(buckets.size(), lexicon_threads_, [&](std::size_t i) {
          if (!buckets[i].empty()) paths[i] = union_bucket_ptr(buckets[i], table);
        });
      } catch (...) {
        // The files of the buckets that did finish belong to the context, which removes them.
        for (const std::string& path : paths) context.add_file(path);
        throw;
      }
      for (const std::string& path : paths) context.add_file(path);
    } catch (...) {
      output::err() << "!!!! Internal Exception in : union_bucket_ptr" << group << "\n";
      throw;
    }
  } else {
    const int serial = get_nrof_buckets_st(entries);
    log(kBuilderLog, wlog::kDebug, [&](std::ostream& out) {
      out << "-- lunch bucket st" << "{ nrof_buckets:" << serial << ", name:" << table
          << ", entries:" << entries << "}";
    });
    for (const Bucket& bucket : generate_buckets(all, static_cast<unsigned>(serial))) {
      // Each file is handed over as soon as it exists, so a later bucket that fails does not leave
      // it behind.
      if (!bucket.empty()) context.add_file(union_bucket_ptr(bucket, table));
    }
  }
  if (context.entry_count() != 0) context.finalize(*this);
  return static_cast<unsigned long>(context.entry_count());
}

// Goes through the known stream types one after another; a group with no entries adds neither a
// count nor a row.
bool ResultStore::build_lexicons_st(nlohmann::json& info) {
  std::int32_t total = 0;
  for (const auto& [name, type] : stream_types) {
    // A group rebuilt without entries must not keep the row of its removed entries.
    if (lexicon_update_.count(name) != 0) {
      database_->domain().remove(make_lexicon_table_name(name));
    }
    const unsigned long count = build_lexicon(blackboard_, name);
    if (count == 0) continue;
    info[name] = count;
    total += static_cast<std::int32_t>(count);
  }
  info["entries"] = total;
  return true;
}

bool ResultStore::build_lexicons_mt(nlohmann::json& info) {
  std::vector<std::string> groups;
  for (const std::string& group : lexicon_update_) {
    // The old rows are removed here, before a task starts, so a removal cannot hit a row that a
    // task has just written.
    database_->domain().remove(make_lexicon_table_name(group));
    if (entity_cache_.count(make_lexicon_table_name(group)) != 0) groups.push_back(group);
  }
  // Group tasks share the pool's threads; a group that cannot get one runs on another's.
  std::vector<unsigned long> counts(groups.size(), 0);
  // Failures are kept per group so that the other groups finish first; the loop below then raises
  // the first one in group order.
  std::vector<std::exception_ptr> failures(groups.size());
  run_pool(groups.size(), lexicon_threads_, [&](std::size_t i) {
    try {
      counts[i] = build_lexicon(blackboard_, groups[i]);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  });
  std::int32_t total = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (failures[i]) std::rethrow_exception(failures[i]);
    if (counts[i] == 0) continue;
    info[groups[i]] = counts[i];
    total += static_cast<std::int32_t>(counts[i]);
  }
  info["entries"] = total;
  return true;
}

// Builds the groups in the update set and then brings the stored counts up to date. If the old row
// has 10 for one group and 5 for another, and the first is rebuilt with 7, the new row has 7, 5
// and a total of 12.
void ResultStore::build_lexicons() {
  nlohmann::json info = nlohmann::json::object();
  lexicon_threads_ = get_concurrency_number(blackboard_);
  if (lexicon_threads_ <= 2) {
    build_lexicons_st(info);
  } else {
    build_lexicons_mt(info);
  }
  // Groups this build did not rebuild keep their rows, and so their counts.
  const domain_file::Reader reader(database_->db, database_->path);
  const std::string previous = reader.text(domain_file::kLexiconInfoRow);
  // Parsing without exceptions turns a missing or malformed row into a value that is no object, so
  // its counts are skipped and the build goes on.
  const nlohmann::json old = nlohmann::json::parse(previous, nullptr, false);
  int total = info["entries"].get<int>();
  if (old.is_object()) {
    for (const auto& [group, count] : old.items()) {
      // The old total is skipped because it is summed anew, rebuilt groups because their old
      // counts no longer hold, and groups without a row because there is nothing left to count.
      if (group == "entries" || lexicon_update_.count(group) != 0 || !count.is_number_unsigned() ||
          !reader.has(make_lexicon_table_name(group))) {
        continue;
      }
      info[group] = count;
      total += count.get<int>();
    }
    info["entries"] = total;
  }
  if (total == 0) {
    // A row counting entries that are gone would be wrong.
    if (!previous.empty()) database_->domain().remove(domain_file::kLexiconInfoRow);
    return;
  }
  const std::string text = info.dump();
  log(wlog::kCompilerComponent, wlog::kInfo,
      [&](std::ostream& out) { out << domain_file::kLexiconInfoRow << ": " << text; });
  database_->domain().put_text(domain_file::kLexiconInfoRow, text);
}

}  // namespace compiler
}  // namespace jov
