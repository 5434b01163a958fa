// The compiler profile reports: the total kept for the next run, the rule table, the summary
// of lexicons and rules, and the concepts that several rules made over the same text.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "compiler_profile_tool.h"
#include "util/file.h"

namespace app {
namespace tool {
namespace compiler_profile {
namespace {

using nlohmann::json;

// Turns the merged profile total into the files of the profile folder. print_profiling_results
// saves the total itself first, then has the rule locations flattened into rows for the time table
// and the summary, and last lists the concept matches. Reading is lenient about absent members,
// which this lookup reports as null, but a present member of the wrong type throws. Only the total
// is written through a checked replacement whose failure reaches the caller; the other reports use
// the same replacement and drop its result.
const json* find(const json& x, const char* key) {
  if (!x.is_object()) return nullptr;
  const auto found = x.find(key);
  return found == x.end() ? nullptr : &*found;
}

// Loops because write may take only part of the text: with 10 bytes of which 4 are taken, the next
// call starts at offset 4. A call interrupted by a signal is repeated, not counted as a failure.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes `text` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so a reader sees the old file or the new one whole. Returns the failure's cause,
// empty on success; the old file is untouched on failure.
std::string replace_file(const std::string& path, const std::string& text) {
  // The temporary file is in the same folder because rename cannot cross file systems, and the
  // process id keeps two running processes off each other's temporary file.
  const std::string temporary = path + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  bool written = write_all(fd, text);
  int cause = written ? 0 : errno;
  // Runs before the rename, so the new name never points at content that is not yet flushed.
  // Testing `written` keeps the cause of an earlier write failure from being overwritten.
  if (::fsync(fd) != 0 && written) {
    written = false;
    cause = errno;
  }
  if (::close(fd) != 0 && written) {
    written = false;
    cause = errno;
  }
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return std::string();
  // Taken before unlink, which may change errno.
  if (written) cause = errno;
  ::unlink(temporary.c_str());
  // A write that returns 0 sets no errno, so the cause may be 0; EIO stands in, as the text for 0
  // would describe success.
  return std::strerror(cause == 0 ? EIO : cause);
}

// A report other than the total: skipped when it cannot be written.
void write_report(const std::string& path, const std::string& text) {
  replace_file(path, text);
}

// Puts a backslash before each backslash and double quote, so a"b comes out as "a\"b".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

void dump_profiling_results(const json& total, const std::string& folder) {
  const std::string path = folder + "/profile.json";
  // The replace handler puts the Unicode replacement character where a string is not valid UTF-8;
  // the default handler would throw and the total would not be saved.
  const std::string cause =
      replace_file(path, total.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
  if (!cause.empty()) throw std::runtime_error("could not write " + path + ": " + cause);
}

// Walks profile, rules, files and then each file's locations. A missing level gives no rows, and a
// file without locations is passed over, while a location lacking its line, time or run count
// throws.
std::vector<RuleRow> profiling_results_table_rules(const json& total) {
  std::vector<RuleRow> rows;
  try {
    const json* profile = find(total, "profile");
    const json* rules = profile == nullptr ? nullptr : find(*profile, "rules");
    const json* files = rules == nullptr ? nullptr : find(*rules, "files");
    if (files == nullptr) return rows;
    for (const auto& [file, entry] : files->items()) {
      const json* locations = find(entry, "locations");
      if (locations == nullptr) continue;
      for (const json& location : *locations) {
        std::uint64_t concepts = 0;
        std::string hits;
        if (const json* location_hits = find(location, "hits")) {
          for (const auto& [uri, hit] : location_hits->items()) {
            // Hits of 2 for concept a and 3 for concept b give a concept count of 5 and the text
            // "a:2|b:3|".
            const std::int64_t cnt = hit.at("cnt").get<std::int64_t>();
            concepts += static_cast<std::uint64_t>(cnt);
            hits += uri + ":" + std::to_string(cnt) + "|";
          }
        }
        // Later code relies on this order of fields: the sort reads the time as element 1, and the
        // summary tells lexicons from rules by the start of element 0.
        rows.emplace_back(file + ":" + std::to_string(location.at("line").get<std::uint64_t>()),
                          location.at("nanosec").get<double>(),
                          location.at("triggered").get<std::uint64_t>(), concepts, hits);
      }
    }
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Exception: profiling_results_table_rules: ") +
                             e.what());
  }
  return rows;
}

void save_profiling_results_rules(const std::vector<RuleRow>& rows, const std::string& path) {
  std::ostringstream out;
  out << "file,nanosec,triggered,nrof_annotations,hits\n";
  for (const auto& [location, nanosec, triggered, concepts, hits] : rows) {
    out << location << ',' << nanosec << ',' << triggered << ',' << concepts << ',' << hits
        << '\n';
  }
  write_report(path, out.str());
}

void save_profiling_summary_results(const std::vector<RuleRow>& rows, const std::string& path) {
  // Both groups start at zero, so each is in the output even when no row belongs to it, and the
  // additions below always find a number to read.
  json summary = {{"lexicons", {{"nanosec", 0.0}, {"cnt", 0}}},
                  {"rules", {{"nanosec", 0.0}, {"cnt", 0}}}};
  for (const auto& [location, nanosec, triggered, concepts, hits] : rows) {
    // Only a location that begins with "lexicon:" counts as a lexicon: "lexicon:names:3" does,
    // "a.rules:12" goes to the rules. Two rule rows with 4 and 6 runs give the rules a "cnt" of
    // 10.
    json& sum = summary[location.rfind("lexicon:", 0) == 0 ? "lexicons" : "rules"];
    sum["nanosec"] = sum["nanosec"].get<double>() + nanosec;
    sum["cnt"] = sum["cnt"].get<std::uint64_t>() + triggered;
  }
  write_report(path, summary.dump(2));
}

void print_profiling_results_rules(const json& total, const std::string& folder) {
  std::vector<RuleRow> rows = profiling_results_table_rules(total);
  if (rows.empty()) return;
  // Ascending by time, so the slowest location is the last line. Rows with equal times keep the
  // order of the table.
  std::stable_sort(rows.begin(), rows.end(), [](const RuleRow& a, const RuleRow& b) {
    return std::get<1>(a) < std::get<1>(b);
  });
  save_profiling_results_rules(rows, folder + "/rule_info.csv");
  save_profiling_summary_results(rows, folder + "/summary.csv");
}

void print_profiling_results_matches(const json& total, const std::string& folder) {
  const json* profile = find(total, "profile");
  const json* matches = profile == nullptr ? nullptr : find(*profile, "matches");
  const json* concepts = matches == nullptr ? nullptr : find(*matches, "concept");
  // Returns before writing, so a matches file already in the folder stays as it is.
  if (concepts == nullptr || concepts->empty()) return;
  std::ostringstream out;
  for (const auto& [uri, texts] : concepts->items()) {
    for (const auto& [text, entry] : texts.items()) {
      out << "- " << uri << ':' << text << '\n';
      if (const json* rules = find(entry, "rules")) {
        for (const json& rule : *rules) {
          // A wrong type throws here, before write_report is reached, so no half-built list
          // replaces the existing file.
          out << "  - " << rule.at("file").get<std::string>() << ':'
              << rule.at("line").get<std::uint64_t>() << '\n';
        }
      }
    }
  }
  write_report(folder + "/matches.txt", out.str());
}

void print_profiling_results(const json& total) {
  const std::string folder = get_profile_folder();
  // Comes first because it holds what the next run builds on: a malformed member that stops a
  // later report cannot cost the saved total. If this call throws, the other reports are not
  // written.
  dump_profiling_results(total, folder);
  print_profiling_results_rules(total, folder);
  print_profiling_results_matches(total, folder);
  std::cerr << "profiling results in: " << quoted(folder) << std::endl;
  jov::foreach_file(
      folder, "", [](const std::string& path) { std::cerr << " - " << path << std::endl; },
      false);
}

}  // namespace compiler_profile
}  // namespace tool
}  // namespace app
