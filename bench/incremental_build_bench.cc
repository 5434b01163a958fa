// The incremental domain build against the full build of the same domain in the same run: a
// generated domain of 1,000 rules in ten sources and 100,000 lexicon entries in ten sources of
// their own. Prints the rebuild after a one-line rule change as a ratio of the full build, and
// for the record the rebuild with nothing changed and the one after a one-entry lexicon change.
//
//   incremental_build_bench [rules entries]      (default 1000 100000)
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "compiler/build/compile_driver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSources = 10;
// Long before the run: every time below is set by hand, so no build waits for the clock.
constexpr std::int64_t kStart = 1600000000;

void set_time(const fs::path& path, std::int64_t seconds) {
  utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  if (utime(path.c_str(), &times) != 0) {
    std::fprintf(stderr, "cannot set the time of %s\n", path.c_str());
    std::exit(1);
  }
}

std::string word(long n) {
  std::string text = "w";
  do {
    text += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n != 0);
  return text;
}

std::string rule_source(int file, int rules, int changed_line) {
  std::string text;
  for (int i = 0; i < rules; ++i) {
    const std::string last = i == changed_line ? "changed" : word(i);
    text += "rule:{<'" + word(file * 100000 + i) + "'> <'" + last + "'>}=Rule" +
            std::to_string(file) + "x" + std::to_string(i) + ";\n";
  }
  return text;
}

std::string lexicon_source(int file, long entries, bool one_more) {
  std::string text;
  const long first = file * entries;
  for (long i = 0; i < entries; i += 1000) {
    text += "lexicon:{ ";
    for (long j = i; j < std::min(entries, i + 1000); ++j) {
      if (j != i) text += ", ";
      text += word(first + j);
    }
    if (one_more && i == 0) text += ", extraentry";
    text += " } = Thing" + std::to_string(file) + ";\n";
  }
  return text;
}

void write(const fs::path& path, const std::string& text, std::int64_t seconds) {
  std::ofstream(path, std::ios::binary) << text;
  set_time(path, seconds);
}

// One build of the folder; its wall time in seconds. Dates the domain file it wrote at
// `domain_time`, so that the next edits are newer than it.
double build(const fs::path& folder, std::int64_t domain_time) {
  const nlohmann::json options = {{"domains", folder.string()}};
  const auto start = Clock::now();
  const nlohmann::json result = nlohmann::json::parse(jov::compiler::build_domain(options.dump()));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!result.value("return", false)) {
    std::fprintf(stderr, "build failed: %s\n", result.dump().c_str());
    std::exit(1);
  }
  set_time(folder / "domain.dom", domain_time);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rules = argc > 2 ? std::atoi(argv[1]) : 1000;
  const long entries = argc > 2 ? std::atol(argv[2]) : 100000;
  const fs::path root =
      fs::temp_directory_path() / ("incremental-build-bench-" + std::to_string(getpid()));
  const fs::path folder = root / "rules";
  fs::create_directories(folder);
  for (int file = 0; file < kSources; ++file) {
    write(folder / ("rules" + std::to_string(file) + ".nvk"),
          rule_source(file, rules / kSources, -1), kStart);
    write(folder / ("lexicon" + std::to_string(file) + ".nvk"),
          lexicon_source(file, entries / kSources, false), kStart);
  }

  const double full = build(folder, kStart + 100);
  write(folder / "rules3.nvk", rule_source(3, rules / kSources, rules / kSources / 2),
        kStart + 105);
  const double rule_change = build(folder, kStart + 200);
  const double nothing = build(folder, kStart + 200);
  write(folder / "lexicon5.nvk", lexicon_source(5, entries / kSources, true), kStart + 205);
  const double lexicon_change = build(folder, kStart + 300);

  std::printf("domain: %d rules, %ld lexicon entries, %d + %d sources\n", rules, entries, kSources,
              kSources);
  std::printf("full build                       %8.3f s\n", full);
  std::printf("one rule line changed            %8.3f s  ratio %.3f (target <= 0.1)\n", rule_change,
              rule_change / full);
  std::printf("nothing changed                  %8.3f s  ratio %.3f\n", nothing, nothing / full);
  std::printf("one lexicon entry added          %8.3f s  ratio %.3f\n", lexicon_change,
              lexicon_change / full);
  fs::remove_all(root);
  return 0;
}
