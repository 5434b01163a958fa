// Input collection for the console's tools.
#include "input_collection.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "util/file.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Fills the input pool from the console options: files, folders, wildcard patterns, literal texts
// and files that list paths. Paths from these sources pass through one shared rule that drops what
// is not a regular file, hidden names and archives. The tokenizer rebuild has a looser rule of its
// own, without the archive check.
bool is_regular_file(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// A path that ends in a slash has an empty file name and counts as hidden too.
bool hidden(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name.empty() || name[0] == '.';
}

void drop_trailing_slash(std::string& path) {
  if (!path.empty() && path.back() == '/') path.pop_back();
}

// Every occurrence of `from` replaced by `to`, scanning on after each inserted text.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // `from` must not be empty, since an empty text is found at every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Codes up to 13 include tab and carriage return, so "a.txt\r" from a list with Windows line ends
// becomes "a.txt". The unsigned parameter keeps UTF-8 bytes above 127 from turning negative and
// being trimmed.
bool trimmed_away(unsigned char c) { return c == ' ' || c <= 13; }

}  // namespace

const std::set<std::string> exclude = {".zip", ".tar.gz", ".gz"};

void add_file_rule(const std::string& path, jov::InputPool& pool) {
  if (!is_regular_file(path)) return;
  if (hidden(path)) {
    std::cerr << "Ignoring hidden file:" << path << std::endl;
    return;
  }
  // extension() gives the last suffix only, so "a.tar.gz" is looked up as ".gz".
  if (exclude.count(fs::path(path).extension().string()) != 0) {
    std::cerr << "exclude file:" << path << std::endl;
    return;
  }
  pool.add_file(path);
}

std::string wildcard_to_regex(const std::string& pattern) {
  // Dots go first, because the later steps insert dots that must stay regex operators: "*.t?t"
  // becomes "*[.]t?t", then "*[.]t.t", then ".*[.]t.t".
  std::string regex = replace_all(pattern, ".", "[.]");
  regex = replace_all(regex, "?", ".");
  regex = replace_all(regex, "*", ".*");
  return replace_all(regex, ".*.*", ".*");
}

void collect_input_providers(const norvik_console::Options& options, jov::InputPool& pool) {
  const auto rule = [&pool](const std::string& path) { add_file_rule(path, pool); };
  for (const std::string& entry : options.input_file) {
    std::error_code error;
    // Tested before the star, so an existing folder with a star in its name is taken as a folder.
    if (fs::is_directory(entry, error)) {
      std::string folder = entry;
      drop_trailing_slash(folder);
      jov::foreach_file(folder, "", rule, true);
    } else if (entry.find('*') == std::string::npos) {
      rule(entry);
    } else {
      const size_t star = entry.find('*');
      std::string folder = entry.substr(0, star);
      drop_trailing_slash(folder);
      const jov::Regex regex(wildcard_to_regex(entry.substr(star)), false);
      jov::regex_foreach_file(folder, regex, rule);
    }
  }
  for (const std::string& text : options.input_text) pool.add_data(text);
  for (const std::string& train : options.train_file) {
    // A missing list file stops the collection, whereas a listed path that is missing, or a blank
    // line, is skipped silently by the rule.
    if (!is_regular_file(train)) throw std::runtime_error("could not find train file option.");
    std::ifstream in(train);
    for (std::string line; std::getline(in, line);) {
      size_t begin = 0;
      size_t end = line.size();
      while (begin < end && trimmed_away(line[begin])) ++begin;
      while (end > begin && trimmed_away(line[end - 1])) --end;
      rule(line.substr(begin, end - begin));
    }
  }
}

void rebuild_tokenizer(const norvik_console::Options& options, jov::InputPool& pool) {
  const auto take = [&pool](const std::string& path) {
    if (hidden(path)) {
      std::cerr << "Ignoring hidden file:" << path << std::endl;
    } else {
      pool.add_file(path);
    }
  };
  if (options.input_file.empty()) {
    jov::foreach_file(options.durpak, ".tkz", take, false);
    return;
  }
  for (const std::string& entry : options.input_file) {
    if (is_regular_file(entry)) take(entry);
  }
}

}  // namespace app

namespace jov {

void regex_foreach_file(const std::string& folder, const Regex& regex,
                        const std::function<void(const std::string&)>& fn) {
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(folder)) {
    const std::string path = folder + "/" + entry.path().filename().string();
    if (entry.is_regular_file()) {
      // `folder` is the one being walked at this depth, so "logs/sub/b.txt" is tested as "/b.txt",
      // with the slash but without "/sub".
      if (regex.regex_match(path.substr(folder.size()))) fn(path);
    } else if (entry.is_directory()) {
      regex_foreach_file(path, regex, fn);
    }
  }
}

}  // namespace jov
