// Generated lexicons shared by the benchmarks and the comparison drivers: entries (form, lemma,
// tags), their lexicon lines, and their entry-file form.
#pragma once

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace norvik_bench {

struct Entry {
  std::string form;
  std::string lemma;
  std::vector<std::string> tags;  // output-only symbols after the lemma
};

// Word forms made of syllables, each with one to four readings; some readings have a lemma
// that differs from the form, as inflected forms do. `forms` distinct forms (about 2.5
// readings each).
inline std::vector<Entry> generate_readings(std::size_t forms) {
  static const char* const kOnsets[] = {"b", "d", "f", "g", "k", "l", "m", "n", "p", "r",
                                        "s", "t", "v", "st", "tr", "kl", "sk", "br"};
  static const char* const kNuclei[] = {"a", "e", "i", "o", "u", "y", "ei", "au", "oo", "ie"};
  static const char* const kSuffixes[] = {"", "s", "en", "er", "ed", "ing", "e", "st"};
  static const std::vector<std::vector<std::string>> kReadings = {
      {"+Noun", "+Sg"},  {"+Noun", "+Pl"},  {"+Verb", "+Pres"}, {"+Verb", "+Past"},
      {"+Adj", "+Pos"},  {"+Adj", "+Comp"}, {"+Adv"},           {"+Verb", "+Inf"},
      {"+Noun", "+Gen"}, {"+Prop"}};
  std::mt19937 random(42);
  std::set<std::string> seen;
  std::vector<Entry> entries;
  while (seen.size() < forms) {
    std::string stem;
    const int syllables = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < syllables; ++i) {
      stem += kOnsets[random() % (sizeof kOnsets / sizeof *kOnsets)];
      stem += kNuclei[random() % (sizeof kNuclei / sizeof *kNuclei)];
    }
    const std::string form = stem + kSuffixes[random() % (sizeof kSuffixes / sizeof *kSuffixes)];
    if (!seen.insert(form).second) continue;
    const int readings = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < readings; ++i) {
      const auto& tags = kReadings[random() % kReadings.size()];
      entries.push_back({form, random() % 2 == 0 ? form : stem, tags});
    }
  }
  return entries;
}

// The lexicon line of an entry: form and lemma paired letter by letter, each tag one symbol.
inline std::string lexicon_line(const Entry& entry) {
  std::string line = entry.form + ":" + entry.lemma;
  for (const std::string& tag : entry.tags) line += "[" + tag + "]";
  return line;
}

// Entry files: one entry a line, form, lemma and the tags separated by tabs.
inline bool write_entries(const std::vector<Entry>& entries, const std::string& path) {
  std::ofstream out(path);
  for (const Entry& entry : entries) {
    out << entry.form << '\t' << entry.lemma;
    for (const std::string& tag : entry.tags) out << '\t' << tag;
    out << '\n';
  }
  return static_cast<bool>(out);
}

// Splits one entry-file line; a line without a tab is an entry without lemma or tags.
inline void parse_entry(const std::string& line, Entry& entry) {
  std::size_t field = 0;
  std::size_t tags = 0;
  for (std::size_t begin = 0;; ++field) {
    if (field >= 2 && begin == line.size()) break;  // a last tab starts no tag
    std::size_t end = line.find('\t', begin);
    if (end == std::string::npos) end = line.size();
    if (field == 0) {
      entry.form.assign(line, begin, end - begin);
    } else if (field == 1) {
      entry.lemma.assign(line, begin, end - begin);
    } else {
      // The tag strings keep their room from entry to entry.
      if (tags == entry.tags.size()) entry.tags.emplace_back();
      entry.tags[tags++].assign(line, begin, end - begin);
    }
    if (end == line.size()) break;
    begin = end + 1;
  }
  if (field == 0) entry.lemma.clear();
  entry.tags.resize(tags);
}

// Calls `use` with each entry of the file in turn; false when the file cannot be read.
template <typename Use>
bool for_each_entry(const std::string& path, Use use) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  Entry entry;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    parse_entry(line, entry);
    use(entry);
  }
  return true;
}

}  // namespace norvik_bench
