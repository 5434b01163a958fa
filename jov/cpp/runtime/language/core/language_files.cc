// File-name resolution on the search folders and pattern list files.
#include "runtime/language/core/language_files.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runtime/language/core/console_output.h"
#include "util/exception.h"
#include "util/logger.h"
#include "util/regex.h"
#include "util/version.h"

namespace jov {
namespace norvik {
namespace core {
namespace {

namespace fs = std::filesystem;

// A name the system refuses (too long, a component that is a file) is not there.
bool present(const fs::path& path) {
  std::error_code error;
  // The error is dropped on purpose: this overload returns false on failure instead of throwing,
  // so callers can test arbitrary text as a path.
  return fs::exists(path, error);
}

template <typename Compose>
void trace(Compose&& compose) {
  jov::wlog::log(jov::wlog::kRuntimeComponent, jov::wlog::kTrace, compose);
}

// The file of `base`, `ext` and the highest version found in the folders (see
// generate_filename); empty when that file does not exist.
fs::path latest_version(const std::string& name, const std::string& base, const std::string& ext,
                        const SearchFolders& folders) {
  jov::version::Version best("0.0.0");
  fs::path best_folder;
  for (const fs::path& folder : folders) {
    // A search folder that does not exist is skipped here, because the directory iterator would
    // throw for it.
    if (!present(folder)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      // The extension includes its dot, as std::filesystem returns it; an empty one turns this
      // filter off, so files of any extension compete.
      if (!ext.empty() && entry.path().extension().string() != ext) continue;
      const std::string full = entry.path().string();
      if (full.find(base) == std::string::npos) continue;
      jov::version::Version version(jov::version::extract_version(full, ext));
      // The comparison is strict, so when two folders hold the same highest version, the folder
      // that comes first in the list wins.
      if (version > best) {
        best = version;
        best_folder = folder;
      }
    }
  }
  std::ostringstream file;
  file << base << "@" << best << ext;
  // The name is rebuilt from base, version and extension instead of being taken from the winning
  // entry, so it may name a file that is not there. It is therefore tested before it is returned.
  fs::path found = best_folder / file.str();
  if (!present(found)) return fs::path();
  trace([&](std::ostream& out) { out << "-- found filename: " << found.string() << "for " << name; });
  return found;
}

bool is_blank(char c) {
  // Where char is signed, the bytes of UTF-8 letters are negative: 0xC3 would be -61, pass the
  // test against 0x0D and be trimmed away. The unsigned form keeps it at 195.
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte == 0x20 || byte <= 0x0D;
}

std::string trim_blanks(const std::string& line) {
  // The text kept is the half-open range from first to last. For " ab " followed by a carriage
  // return, first stops at 1 and last at 3, giving "ab". In a line of blanks only, first runs up
  // to last and the result is empty.
  std::size_t first = 0;
  std::size_t last = line.size();
  while (first < last && is_blank(line[first])) ++first;
  while (last > first && is_blank(line[last - 1])) --last;
  return line.substr(first, last - first);
}

void warn_unreadable(const std::string& path) {
  jov::wlog::log(jov::wlog::kRuntimeComponent, jov::wlog::kWarning, [&](std::ostream& out) {
    out << "Could not load abbreviation file: " << path;
  });
}

}  // namespace

fs::path generate_filename(const std::string& name, const SearchFolders& folders) {
  trace([&](std::ostream& out) { out << "-- checking filename: " << name; });
  // The literal name is tried before "@latest" is looked for, so an existing file whose own name
  // holds that text is returned as it is.
  if (present(name)) {
    trace([&](std::ostream& out) { out << "-- found filename: " << name; });
    return fs::path(name);
  }
  const fs::path as_path(name);
  const std::string stem = as_path.stem().string();
  trace([&](std::ostream& out) { out << "-- stem has @latest version: stem=" << stem; });
  const std::size_t latest = stem.find("@latest");
  if (latest != std::string::npos) {
    return latest_version(name, stem.substr(0, latest), as_path.extension().string(), folders);
  }
  for (const fs::path& folder : folders) {
    // Joining an absolute name to a folder yields the absolute name alone, so such a name gains
    // nothing from the search folders.
    fs::path candidate = folder / name;
    trace([&](std::ostream& out) { out << "-- checking filename: " << candidate; });
    if (present(candidate)) {
      trace([&](std::ostream& out) { out << "-- found filename: " << candidate.string(); });
      return candidate;
    }
  }
  return fs::path();
}

// The folders are copied, while the description and the language name are held by reference, so a
// temporary passed for either would dangle after the constructor.
filename_generator::filename_generator(const SearchFolders& folders,
                                       const nlohmann::json& config, const std::string& language)
    : folders_(folders), config_(config), language_(language) {}

filename_generator::filename_generator(const fs::path& first, const fs::path& second,
                                       const nlohmann::json& config, const std::string& language)
    : folders_{first, second}, config_(config), language_(language) {}

fs::path filename_generator::operator()(const char* /*extension*/, const char* key) const {
  if (config_.is_object()) {
    auto found = config_.find(key);
    if (found != config_.end()) {
      const std::string value = found->get<std::string>();
      // The value is used literally here: "@latest" is not expanded as it is in generate_filename.
      if (present(value)) return fs::path(value);
      for (const fs::path& folder : folders_) {
        fs::path candidate = folder / value;
        if (present(candidate)) return candidate;
      }
      // A section that is present but names no existing file ends here without the note below,
      // which is kept for absent sections.
      return fs::path();
    }
  }
  // Only the presence of the variable counts; its value is not read.
  if (std::getenv("NORVIK_STRICT_CONFIG") != nullptr) {
    std::ostringstream note;
    note << "-- [language.config] `" << key << "` section missing in config file." << fs::path();
    write_standard_error(note.str());
  }
  return fs::path();
}

void check_list_file(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // A path that is missing or cannot be examined passes, which leaves the failure to the code that
  // opens it.
  if (error || !fs::exists(status)) return;
  std::ostringstream message;
  if (!fs::is_regular_file(status)) {
    message << "Not a regular file: " << path;
    throw jov::Exception(message);
  }
  const std::uintmax_t size = fs::file_size(path, error);
  // The bound itself is allowed: 268435456 bytes pass and one more is refused. A size that cannot
  // be read is not treated as an error.
  if (!error && size > kMaxListFileBytes) {
    message << "File larger than " << kMaxListFileBytes << " bytes: " << path;
    throw jov::Exception(message);
  }
}

std::string build_abbreviation_expression(const std::string& path,
                                          std::shared_ptr<jov::Regex>* compiled) {
  std::string expression;
  if (!path.empty()) {
    // The check comes before the open, because opening or reading something like a pipe or a
    // device could block or never end.
    check_list_file(path);
    std::ifstream in(path);
    if (!in) {
      warn_unreadable(path);
    } else {
      try {
        // With badbit in the mask a read error throws instead of ending the loop as if the file
        // were finished. The normal end of the file sets other bits and does not throw.
        in.exceptions(std::ios::badbit);
        std::string line;
        bool first = true;
        while (std::getline(in, line)) {
          // A flag decides on the separator, not whether the expression is empty, so a blank first
          // line still counts. The lines "etc.", "" and "Dr." give "etc.||Dr.", with one
          // alternative for each line.
          if (!first) expression += '|';
          expression += trim_blanks(line);
          first = false;
        }
      } catch (const std::exception&) {
        warn_unreadable(path);
      }
    }
  }
  try {
    jov::nvk_regex(expression);
  } catch (const std::exception& e) {
    std::ostringstream message;
    message << "Could not load abbreviation invalid expression: " << e.what() << ":" << path;
    throw jov::Exception(message);
  }
  // The analysis compiles the list in its range form; a line it refuses would fail every
  // analysis later, so it is refused here, by its line number.
  const auto refusal = [](const std::string& text,
                          std::shared_ptr<jov::Regex>* regex = nullptr) -> std::string {
    // The answer is the error text, or an empty string when the text is accepted. Empty text is
    // accepted without compiling and leaves the regex null.
    try {
      if (text.empty()) return std::string();
      auto made = std::make_shared<jov::Regex>(jov::nvk::convert_range(text), false);
      if (regex != nullptr) *regex = std::move(made);
    } catch (const std::exception& e) {
      return e.what();
    }
    return std::string();
  };
  std::shared_ptr<jov::Regex> regex;
  const std::string whole = refusal(expression, &regex);
  if (!whole.empty()) {
    std::ostringstream message;
    message << "Could not load abbreviation invalid expression: " << whole << ":" << path;
    std::size_t line = 1;
    // Each alternative is compiled alone and counted as one line: in "a|(|b" the second one fails,
    // so ":2" is added. The bound includes the size so that an empty last alternative is visited
    // too. If none fails alone, the message carries no number.
    for (std::size_t begin = 0; begin <= expression.size(); ++line) {
      std::size_t end = expression.find('|', begin);
      if (end == std::string::npos) end = expression.size();
      if (!refusal(expression.substr(begin, end - begin)).empty()) {
        message << ":" << line;
        break;
      }
      begin = end + 1;
    }
    throw jov::Exception(message);
  }
  // Written only after all checks have passed, so the caller's pointer is untouched when this
  // function throws.
  if (compiled != nullptr) *compiled = std::move(regex);
  return expression;
}

void test_generate_filename(const std::string& text) {
  write_standard_output("--->>>>>>>>>>" + text + "\n");
}

}  // namespace core
}  // namespace norvik
}  // namespace jov
