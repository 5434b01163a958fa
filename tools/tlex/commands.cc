// The shell's command table and its builder, stack, file, charset and script commands.
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <stdexcept>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "core-tlex/tlex_exception.h"
#include "import.h"
#include "tlex_shell.h"
#include "util/escapes.h"
#include "util/string_utils.h"

namespace jov {
namespace tlex {

// Holds the shell's command handlers and the table that finds them by word. A handler gets the
// Builder it works on and the parsed arguments, and returns a status: typically 0 when done, 1 for
// arguments it refuses, 2 for a failure it has reported. Stack and file commands run inside two
// wrappers that turn exceptions into status 2; handlers that call the builder directly let
// exceptions through to their caller. push_network_line makes one rule of one lexicon line, for
// the push command and both imports. source_script feeds a file's lines to process_input_line, so
// scripts can nest.
int push_network_line(Builder& builder, const std::string& line) {
  if (line.empty()) return 1;
  builder.open_rule();
  push_arcs_line(builder, line);
  builder.close_rule();
  return 0;
}

}  // namespace tlex
}  // namespace jov

namespace app {
namespace detail {

using jov::tlex::Builder;

namespace {

// Stack operations: no arguments; errors on standard error.
template <class Operation>
int stack_operation(const CommandInfo& info, Operation operation) {
  // Arguments are refused before the operation runs, so "pop x" returns 1 and leaves the stack
  // alone.
  if (!info.arguments.empty()) return 1;
  // Just the two types below become a status; another exception, such as std::logic_error, goes on
  // to the caller. Nothing the operation did before it threw is undone here.
  try {
    operation();
  } catch (const TLEXException& error) {
    std::cerr << "This did not go wel with the FST." << error.what() << std::endl;
    return 2;
  } catch (const std::runtime_error& error) {
    std::cerr << error.what() << std::endl;
    return 2;
  }
  return 0;
}

// File and network operations: errors on standard output.
template <class Operation>
int file_operation(Operation operation) {
  // Takes no CommandInfo: handlers that need a file name must check for it before they come here,
  // since their lambdas read arguments[0] unchecked.
  try {
    operation();
  } catch (const std::runtime_error& error) {
    std::cout << error.what() << std::endl;
    return 2;
  }
  return 0;
}

// No other handler defined in this file returns 3, so the caller can tell leaving from success and
// from errors.
int exit_app(Builder&, const CommandInfo&) { return 3; }
// Registered under "#"; returning 0 makes a comment line count as a command that succeeded,
// whatever follows the sign.
int comment(Builder&, const CommandInfo&) { return 0; }

// Only the first argument is used: "read a b" reads a and ignores b. The save commands do the
// same.
int read_transducer(Builder& builder, const CommandInfo& info) {
  if (info.arguments.empty()) return 1;
  return file_operation([&] { builder.read(info.arguments[0]); });
}

int raw_save_transducer(Builder& builder, const CommandInfo& info) {
  if (info.arguments.empty()) return 1;
  return file_operation([&] { builder.raw_save(info.arguments[0]); });
}

// Arguments are ignored here and in the next two handlers, whereas the stack commands refuse them:
// "minimize x" still minimizes.
int minimize_transducer(Builder& builder, const CommandInfo&) {
  return file_operation([&] { builder.minimize(); });
}
int remove_eps_transducer(Builder& builder, const CommandInfo&) {
  return file_operation([&] { builder.removeEpsilon(); });
}
int determinize_transducer(Builder& builder, const CommandInfo&) {
  return file_operation([&] { builder.determinize(); });
}

// The builder call is passed as a lambda so that the wrapper can check the arguments first and
// catch what the call throws. The handlers down to swap follow this pattern.
int build(Builder& b, const CommandInfo& i) { return stack_operation(i, [&] { b.build(true); }); }
int compose(Builder& b, const CommandInfo& i) { return stack_operation(i, [&] { b.compose(); }); }
int pop(Builder& b, const CommandInfo& i) { return stack_operation(i, [&] { b.pop(); }); }
// The imports pass the group size they found at their start, to keep earlier networks out of the
// union; the command passes 0 and so holds none back.
int applyUnion(Builder& b, const CommandInfo& i) {
  return stack_operation(i, [&] { b.applyUnion(0); });
}
int clear(Builder& b, const CommandInfo& i) { return stack_operation(i, [&] { b.clear(); }); }
int concat(Builder& b, const CommandInfo& i) { return stack_operation(i, [&] { b.concat(); }); }
int invert(Builder& b, const CommandInfo& i) { return stack_operation(i, [&] { b.invert(); }); }
int difference(Builder& b, const CommandInfo& i) {
  return stack_operation(i, [&] { b.difference(); });
}
int intersect(Builder& b, const CommandInfo& i) {
  return stack_operation(i, [&] { b.intersect(); });
}
int reverse(Builder& b, const CommandInfo& i) { return stack_operation(i, [&] { b.reverse(); }); }
int open_rule(Builder& b, const CommandInfo& i) {
  return stack_operation(i, [&] { b.open_rule(); });
}
int close_rule(Builder& b, const CommandInfo& i) {
  return stack_operation(i, [&] { b.close_rule(); });
}
int open_group(Builder& b, const CommandInfo& i) {
  return stack_operation(i, [&] { b.open_group(); });
}
int union_separator(Builder& b, const CommandInfo& i) {
  return stack_operation(i, [&] { b.separator("union"); });
}
int swap(Builder& b, const CommandInfo& i) { return stack_operation(i, [&] { b.swap(); }); }

// The argument is optional, an empty string standing in when there is none. The call is not
// wrapped, so a builder exception reaches the caller.
int endGroup(Builder& builder, const CommandInfo& info) {
  builder.close_group(info.arguments.empty() ? std::string() : info.arguments[0]);
  return 0;
}

// This handler and the next two differ only in the mode word they give the builder; the table
// binds them to "%", "%%" and "%%%".
int unordered_adjacent_match_separator(Builder& builder, const CommandInfo&) {
  builder.unordered_separator("adjacent");
  return 0;
}
int unordered_shortest_match_separator(Builder& builder, const CommandInfo&) {
  builder.unordered_separator("shortest");
  return 0;
}
int unordered_longest_match_separator(Builder& builder, const CommandInfo&) {
  builder.unordered_separator("longest");
  return 0;
}

// echo_line is a set of bits. "on" sets bit 1; "verbose" gives 3, which adds bit 2, the one
// trace_character and the single-thread import test before they print. An unknown word returns 1
// and leaves the flag as it was.
int set_echo_flag(Builder&, const CommandInfo& info) {
  if (info.arguments.size() != 1) return 1;
  const std::string& value = info.arguments[0];
  if (value == "on") {
    echo_line = 1;
  } else if (value == "off") {
    echo_line = 0;
  } else if (value == "verbose") {
    echo_line = 3;
  } else {
    return 1;
  }
  return 0;
}

int replace(Builder& builder, const CommandInfo& info) {
  if (info.arguments.size() != 1) return 1;
  builder.replace(info.arguments[0]);
  return 0;
}

// The argument becomes a complete rule of its own. The result of push_network_line is not passed
// on, so an empty argument adds nothing and still returns 0.
int push(Builder& builder, const CommandInfo& info) {
  if (info.arguments.size() != 1) return 1;
  jov::tlex::push_network_line(builder, info.arguments[0]);
  return 0;
}

// "arc a:b" and "arc a b" both end in pushArc("a", "b"); "arc a:b:c" splits into three parts and
// is refused.
int push_arc(Builder& builder, const CommandInfo& info) {
  if (info.arguments.size() == 1) {
    const std::vector<std::string> parts =
        jov::string::split_vector(info.arguments[0], ':', false);
    if (parts.size() == 1) {
      builder.pushArc(parts[0]);
    } else if (parts.size() == 2) {
      builder.pushArc(parts[0], parts[1]);
    } else {
      return 1;
    }
    return 0;
  }
  // Two arguments are passed on unsplit, so this form can carry a label that contains a colon.
  if (info.arguments.size() == 2) {
    builder.pushArc(info.arguments[0], info.arguments[1]);
    return 0;
  }
  return 1;
}

// Unlike push, this opens and closes no rule: the arcs go into whatever the builder has open, as
// between "<rule>" and "</rule>".
int push_arcs(Builder& builder, const CommandInfo& info) {
  if (info.arguments.size() != 1) return 1;
  jov::tlex::push_arcs_line(builder, info.arguments[0]);
  return 0;
}

// An unknown topic still returns 0, because help::command prints its own notice and reports
// nothing back.
int help(Builder&, const CommandInfo& info) {
  if (info.arguments.empty()) return 1;
  help::command(std::cout, info.arguments[0]);
  return 0;
}

int display_version(Builder&, const CommandInfo&) {
  std::cout << "tlex " << "1.2.0.0" << std::endl;
  return 0;
}

// The one character of `entry` (escapes read), or the bracketed label; see charset.
template <class AddLabel, class AddCodePoint>
int add_charset_entry(const std::string& entry, AddLabel add_label, AddCodePoint add_code_point) {
  // An empty entry counts as done, which lets a charset file contain blank lines.
  if (entry.empty()) return 0;
  // The minimum of 3 demands at least one character between the brackets: "[+Nn]" gives the label
  // "+Nn", while "[" and "[]" go on to the single-character reading below.
  if (entry.size() >= 3 && entry.front() == '[' && entry.back() == ']') {
    add_label(entry.substr(1, entry.size() - 2));
    return 0;
  }
  auto it = entry.cbegin();
  const unsigned code_point =
      jov::string::unicode::next_parse(it, entry.cend(), jov::tlex::tlex_escape_characters);
  // next_parse moves the iterator past one character or one escape, so anything left over means
  // the entry held more: "ab" stops after "a" and is refused.
  if (it != entry.cend()) {
    std::cerr << "Invalid lable: '" << entry
              << "' should only have one unicode character, or use [ ... ] for multicharacter."
              << std::endl;
    return 2;
  }
  add_code_point(code_point);
  return 0;
}

void trace_character(const std::string& text, unsigned code_point, int level) {
  // Bit 2 of the level is the trace bit: 1 ("on") prints nothing here, 3 ("verbose") does.
  if ((level & 2) == 0) return;
  // std::hex sticks to the stream, so std::dec has to undo it before the decimal value and for all
  // later output. The letter A prints as [A] 0x41: 65.
  std::cout << "add character [" << text << "] 0x" << std::hex << code_point << std::dec << ": "
            << code_point << std::endl;
}

}  // namespace

// The builder takes labels as text, so the code point is first turned back into a string. The
// level is a parameter, which leaves this function independent of the shell's echo flag.
void add_lower_charset_unicode_value(Builder& builder, unsigned code_point, const int& level) {
  const std::string text = jov::string::from_uint(code_point);
  trace_character(text, code_point, level);
  builder.push_lower_lable(text);
}

void add_upper_charset_unicode_value(Builder& builder, unsigned code_point, const int& level) {
  const std::string text = jov::string::from_uint(code_point);
  trace_character(text, code_point, level);
  builder.push_upper_lable(text);
}

// Supplies the lower-side calls to the shared entry reader. Bracketed labels go straight to the
// builder; only single characters pass through the trace.
int add_lower_charset(Builder& builder, const std::string& entry, const int& level) {
  return add_charset_entry(
      entry, [&](const std::string& label) { builder.push_lower_lable(label); },
      [&](unsigned code_point) { add_lower_charset_unicode_value(builder, code_point, level); });
}

int add_upper_charset(Builder& builder, const std::string& entry, const int& level) {
  return add_charset_entry(
      entry, [&](const std::string& label) { builder.push_upper_lable(label); },
      [&](unsigned code_point) { add_upper_charset_unicode_value(builder, code_point, level); });
}

// Each entry goes to both sides. The results are dropped on purpose of the loop: a bad entry is
// reported on standard error, the entries after it are still added, and the command returns 0.
int charset(Builder& builder, const CommandInfo& info) {
  for (const std::string& entry : info.arguments) {
    add_upper_charset(builder, entry, echo_line);
    add_lower_charset(builder, entry, echo_line);
  }
  return 0;
}

int import_charset(Builder& builder, const CommandInfo& info) {
  // The count is tested first, so arguments[0] is not touched when there are no arguments.
  if (info.arguments.size() != 2 ||
      (info.arguments[0] != "lower" && info.arguments[0] != "upper")) {
    std::cerr << "usage: import_charset [upper|lower] filename" << std::endl;
    return 1;
  }
  const bool lower = info.arguments[0] == "lower";
  const std::string& name = info.arguments[1];
  // With an error code exists() returns false instead of throwing, so a path that cannot be
  // examined is reported as not found.
  std::error_code ignored;
  if (!std::filesystem::exists(name, ignored)) {
    std::cerr << "Could not find " << (lower ? "lower" : "upper") << " symbol file: [" << name
              << "]" << std::endl;
    return 2;
  }
  std::ifstream file(name);
  std::string line;
  // One entry per line, taken untrimmed, so a line of a single space adds the space character. A
  // refused line is reported and reading goes on.
  while (std::getline(file, line)) {
    if (lower) {
      add_lower_charset(builder, line, echo_line);
    } else {
      add_upper_charset(builder, line, echo_line);
    }
  }
  return 0;
}

int save_transducer(Builder& builder, const CommandInfo& info) {
  if (info.arguments.empty()) return 1;
  return file_operation([&] { builder.save(info.arguments[0]); });
}

int source_script(Builder& builder, const CommandInfo& info) {
  if (info.arguments.empty()) return 1;
  const std::string& name = info.arguments[0];
  // A file that sources itself would otherwise recurse until the stack runs out.
  if (source_depth >= kMaxSourceDepth) {
    std::cout << "Scripts nest deeper than " << kMaxSourceDepth << " levels at [" << name << "]"
              << std::endl;
    return 2;
  }
  std::ifstream file(name);
  if (!file) {
    std::cout << "Could not open the script file" << std::endl;
    return 1;
  }
  // Lines of a file are not typed: they reach the system only where the user allowed it.
  const bool typed = line_from_terminal;
  line_from_terminal = false;
  ++source_depth;
  int result = 0;
  std::string line;
  try {
    while (std::getline(file, line)) process_input_line(builder, trim(line));
  } catch (const std::exception& error) {
    // An exception ends the script at the line that threw; what earlier lines did to the builder
    // stays.
    std::cout << error.what() << std::endl;
    result = 1;
  }
  // The catch falls through to here, so depth and flag are restored after an error too. A nested
  // script puts back the false of its outer script; only the outermost one brings back the
  // terminal's value.
  --source_depth;
  line_from_terminal = typed;
  return result;
}

// Several words may share a handler, as "q" and "quit" do. A word listed twice would silently keep
// its first handler, because the map ignores later duplicates.
std::map<std::string, Handler> init_commands() {
  return {
      {"q", exit_app},
      {"x", exit_app},
      {"exit", exit_app},
      {"quit", exit_app},
      {"read", read_transducer},
      {"load", read_transducer},
      {"save", save_transducer},
      {"raw_save", raw_save_transducer},
      {"minimize", minimize_transducer},
      {"remove_eps", remove_eps_transducer},
      {"determinize", determinize_transducer},
      {"importv2", import_dictionary},
      {"import", import_dictionary_nothreads},
      {"#", comment},
      {"import_charset", import_charset},
      {"build", build},
      {"compose", compose},
      {"pop", pop},
      {"union", applyUnion},
      {"clear", clear},
      {"concat", concat},
      {"invert", invert},
      {"difference", difference},
      {"intersect", intersect},
      {"reverse", reverse},
      {"open_rule", open_rule},
      {"<rule>", open_rule},
      {"close_rule", close_rule},
      {"</rule>", close_rule},
      {"charset", charset},
      {"open_group", open_group},
      {"(", open_group},
      {"close_group", endGroup},
      {")", endGroup},
      {"or", union_separator},
      {"|", union_separator},
      {"%", unordered_adjacent_match_separator},
      {"%%", unordered_shortest_match_separator},
      {"%%%", unordered_longest_match_separator},
      {"print", print_transducer},
      {"p", print_transducer},
      {"info", print_transducer_info},
      {"dbg_echo", set_echo_flag},
      {"replace", replace},
      {"push", push},
      {"push_arc", push_arc},
      {"arc", push_arc},
      {"arcs", push_arcs},
      {"up", lookup},
      {"cup", CompoundLookup},
      {"rup", EndingsLookup},
      {"guess", GuessLookup},
      {"nup", normal_lookup},
      {"down", down_lookup},
      {"help", help},
      {"source", source_script},
      {"swap", swap},
      {"version", display_version},
      {"v", display_version},
      {"merge_fsms", merge_fsms},
      {"lookup_test", lookup_test},
  };
}

// Filled during static initialization, so initializers in other source files must not read it: the
// order between files is not fixed.
const std::map<std::string, Handler> commands = init_commands();

}  // namespace detail
}  // namespace app
