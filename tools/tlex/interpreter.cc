// The shell's interpreter: one line in, one command run on the builder, one status out.
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "core-tlex/builder.h"
#include "tlex_shell.h"

namespace jov {
namespace args {

std::pair<std::string, std::vector<std::string>> parse(const std::string& line) {
  std::pair<std::string, std::vector<std::string>> parsed;
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) {
    parsed.first = line;
    return parsed;
  }
  parsed.first = line.substr(0, space);
  std::vector<std::string>& arguments = parsed.second;
  const std::size_t end = line.size();
  std::size_t i = space + 1;
  while (i < end) {
    const char c = line[i];
    if (c == ' ') {
      ++i;
    } else if (c == '"') {
      ++i;
      if (i == end) break;  // a lone opening quote at the end gives nothing
      const std::size_t close = line.find('"', i);
      if (close == std::string::npos) {
        arguments.push_back(line.substr(i));
        i = end;
      } else {
        arguments.push_back(line.substr(i, close - i));
        i = close + 1;
      }
    } else {
      const std::size_t stop = line.find_first_of(" \"", i);
      if (stop == std::string::npos) {
        arguments.push_back(line.substr(i));
        i = end;
      } else {
        arguments.push_back(line.substr(i, stop - i));
        i = stop + 1;  // the space or quote that ended it goes too
      }
    }
  }
  return parsed;
}

}  // namespace args
}  // namespace jov

namespace app {

ProcessCommandLine::ProcessCommandLine() : builder_(std::make_shared<jov::tlex::Builder>()) {}
ProcessCommandLine::~ProcessCommandLine() = default;

int ProcessCommandLine::operator<<(const std::string& line) {
  return detail::process_input_line(*builder_, line);
}

namespace detail {

int echo_line = 0;
bool allow_system_commands = false;
bool line_from_terminal = false;
int source_depth = 0;

std::string trim(const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || static_cast<unsigned char>(c) <= 13; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

namespace {

int status_of(int result, const std::string& word) {
  switch (result) {
    case 0:
      return 0;
    case 1:
      help::command(std::cout, word);
      return 0;
    case 2:
      return 2;
    case 3:
      return 3;
    default:
      return -2;
  }
}

}  // namespace

int process_input_line(jov::tlex::Builder& builder, const std::string& line) {
  const std::string trimmed = trim(line);
  if (trimmed.empty()) return 0;
  if (echo_line > 0) std::cout << line << std::endl;
  auto [word, arguments] = jov::args::parse(trimmed);
  const auto found = commands.find(word);
  if (found == commands.end()) {
    // A line of a file or a -c list that is no command (a typo, a data line) must not run as
    // a shell command unless the user asked for that.
    if (!allow_system_commands && !line_from_terminal) {
      help::command(std::cout, word);
      return 1;
    }
    std::cout.flush();
    const int code = std::system(trimmed.c_str());
    if (code != 0) std::cout << "System call error code (" << code << ")" << trimmed << std::endl;
    return 0;
  }
  const CommandInfo info{line, std::move(arguments)};
  int result = 0;
  try {
    result = found->second(builder, info);
  } catch (const std::exception& error) {
    // A sourced file stops at the error and reports it itself.
    if (source_depth > 0) throw;
    std::cout << error.what() << std::endl;
    return 2;
  }
  return status_of(result, word);
}

}  // namespace detail
}  // namespace app
