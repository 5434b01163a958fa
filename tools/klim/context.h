// The state of one parse: the passes, the argument cursor, the parse context with its
// per-handler records, and the normalisation of name=value arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "klim/core.h"
#include "klim/handler.h"
#include "klim/text.h"

namespace klim {

class Arguments;

namespace core {

// The passes over the command line, in the order they run; the pass only moves forward.
enum Phase : std::uint32_t {
  OptionsFirstPass = 0,
  Positionals = 1,
  OptionsLastPass = 2,
  NoPassLeft = 3,
};

// The argument cursor over the list that parse owns. Response files change the list in place.
struct Args {
  using Iterator = std::vector<std::string>::iterator;

  explicit Args(std::vector<std::string>& arguments)
      : list(&arguments),
        begin(arguments.begin()),
        end(arguments.end()),
        current(arguments.begin()),
        nesting_(arguments.size(), 0) {}

  bool at_end() const { return current == end; }
  // The current argument is the last one of the list.
  bool is_last() const { return current != end && current + 1 == end; }
  void consume() { ++current; }

  // Replaces the current element by `arguments` (removes it when there are none); current then
  // holds the first of them, or the argument that followed.
  void replace(const std::vector<std::string>& arguments) {
    const std::ptrdiff_t at = current - begin;
    const std::uint32_t depth = nesting_[static_cast<std::size_t>(at)] + 1;
    list->erase(list->begin() + at);
    list->insert(list->begin() + at, arguments.begin(), arguments.end());
    nesting_.erase(nesting_.begin() + at);
    nesting_.insert(nesting_.begin() + at, arguments.size(), depth);
    begin = list->begin();
    end = list->end();
    current = begin + at;
  }

  // How many response files the current argument came through (0 on the command line itself).
  std::uint32_t nesting() const {
    return at_end() ? 0 : nesting_[static_cast<std::size_t>(current - begin)];
  }

  std::vector<std::string>* list;
  Iterator begin;
  Iterator end;
  Iterator current;

 private:
  std::vector<std::uint32_t> nesting_;
};

// The context of one parse, owned by the argument set. Not thread-safe.
class Context {
 public:
  Context(Arguments* parser, Configuration configuration, Args* args, Handlers* handlers,
          Phase& phase)
      : parser(parser),
        configuration(std::move(configuration)),
        args(args),
        handlers(handlers),
        phase(phase) {}

  // Whether some handler recognises the current argument in the current pass.
  std::function<bool(const Context&)> could_continue;
  // The argument set that is processing; a handler may point it at another one.
  Arguments* parser;
  // The argument set's program information and switches.
  Configuration configuration;
  // Null for a context made outside parse.
  Args* args;
  // The handler whose parse runs; messages name it.
  const handler::IHandler* current_handler = nullptr;
  Handlers* handlers;
  Phase& phase;
  Result result;
  // Display name to record.
  std::map<std::string, handler::Info> records;

  // The record of a handler, made on first use.
  handler::Info& info(const handler::IHandler& handler) { return records[handler.name()]; }

  // How often a handler was chosen so far, without making a record.
  std::uint32_t nr_parses(const handler::IHandler& handler) const {
    const auto it = records.find(handler.name());
    return it == records.end() ? 0 : it->second.nr_parses;
  }

  bool has_argument() const { return args != nullptr && !args->at_end(); }

  // The argument at the cursor; empty when there is none.
  std::string argument() const { return has_argument() ? *args->current : std::string(); }
};

// Splits every name=value argument whose name looks like an option into the name and its values:
// a value in matching single or double quotes stays whole, any other is split at ",". Nothing
// else is rewritten.
inline std::vector<std::string> normalize_arguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> normalized;
  for (const std::string& argument : arguments) {
    const std::vector<std::string> pieces = string::split(argument, "=");
    if (pieces.size() < 2 ||
        !(name::is_shorthand(pieces[0]) || name::is_longhand(pieces[0]))) {
      normalized.push_back(argument);
      continue;
    }
    normalized.push_back(pieces[0]);
    const std::string value = argument.substr(argument.find('=') + 1);
    const bool quoted = !value.empty() && ((value.front() == '\'' && value.back() == '\'') ||
                        (value.front() == '"' && value.back() == '"'));
    if (quoted) {
      normalized.push_back(value);
      continue;
    }
    for (std::string& piece : string::split(value, ",")) normalized.push_back(std::move(piece));
  }
  return normalized;
}

}  // namespace core
}  // namespace klim
