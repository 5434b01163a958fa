// The shell's start-up: its command line, the queue of commands it gives, and standard input.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <list>

#include "klim/klim.h"
#include "tlex_shell.h"
#include "util/string_utils.h"

namespace app {
namespace {

klim::Configuration configuration() {
  klim::Configuration config;
  config.info.name = {"tlex", "Norvik TLEX"};
  config.info.version = {1, 4, 5, ""};
  return config;
}

// Runs `callback` on each value the option takes; the option stores nothing itself.
klim::handler::Option callback_option(const std::string& longhand, const std::string& shorthand,
                                      std::function<bool(const std::string&)> callback) {
  // The option's constructor needs a variable to store into. This one is static so that it
  // outlives the returned option, and clearing the actions keeps values out of it, which lets
  // several options share it.
  static std::vector<std::string> unused;
  klim::handler::Option option(longhand, shorthand, unused);
  option.actions_.clear();
  option.add_action(klim::action::Run<std::string>(
      klim::action::Run<std::string>::ValueFunction(std::move(callback))));
  option.nargs("*");
  return option;
}

}  // namespace

// Parsing only fills the queue; the queue then runs, and standard input is read only if no entry
// ended the run. The flags are process-wide, so they are reset first for callers that run this
// more than once.
int tlex_main(int argc, const char* const* argv, std::istream& input, bool input_is_terminal) {
  detail::echo_line = 0;
  detail::allow_system_commands = false;
  detail::line_from_terminal = false;
  detail::source_depth = 0;

  std::string output;
  std::list<std::string> queue;
  bool shell = false;
  bool script_missing = false;

  klim::Arguments arguments(configuration());
  arguments.add(
      klim::handler::Option("output", "o", output).set_help("Output file to which to save."));
  arguments.add(callback_option("script", "s", [&](const std::string& name) {
                  std::ifstream file(name);
                  if (!file) {
                    std::cout << "Could not open the script file [" << name << "]" << std::endl;
                    // The flag tells this failure from other parse errors, so that it can return
                    // -1 and not 1.
                    script_missing = true;
                    return false;
                  }
                  std::string line;
                  while (std::getline(file, line)) queue.push_back(detail::trim(line));
                  // Trimming also drops the carriage return that `getline` leaves on lines ending
                  // in CR LF.
                  return true;
                }).set_help("Script to run."));
  arguments.add(callback_option("command", "c", [&](const std::string& value) {
                  for (std::string& piece : jov::string::split_vector(value, ';', false)) {
                    queue.push_back(std::move(piece));
                  }
                  return true;
                }).set_help("Semi-column delimited list of commands."));
  arguments.add(klim::handler::Toggle("shell", shell)
                    .set_help("Run lines of scripts, command lists and piped input that are no "
                              "command as system commands (typed lines always are)."));

  const klim::Result parsed = arguments.parse(static_cast<unsigned>(argc), argv, true);
  // This must come before the general check, which would print a second message and return 1.
  if (script_missing) return -1;
  if (parsed.status == 0) {
    std::cerr << "Error: " << parsed.message << std::endl;
    return 1;
  }
  if (parsed.status == 1) return 0;
  // Set after parsing, so `--shell` also covers scripts named before it on the command line.
  detail::allow_system_commands = shell;

  ProcessCommandLine interpreter;
  for (const std::string& entry : queue) {
    const int status = interpreter << entry;
    if (status == 0) continue;
    // Any status but 0 and 3 ends the program at once, without saving and without reading standard
    // input.
    if (status != 3) return status;
    if (output.empty()) return 0;
    // The path goes to the handler whole: a line would split it at its spaces.
    const int saved = detail::save_transducer(interpreter.builder(), {"save " + output, {output}});
    std::cout << "save " << output << std::endl;
    if (saved != 0) {
      std::cerr << "Could not save the network to [" << output << "] on exit." << std::endl;
      return 2;
    }
    return 0;
  }

  // Set only once the queue is done, so queued lines never count as typed.
  detail::line_from_terminal = input_is_terminal;
  std::string line;
  while (std::getline(input, line)) {
    if (line.empty()) continue;
    const int status = interpreter << line;
    if (status == 0) continue;
    // An exit met here ends with success but does not save to `output`, unlike one from the queue.
    return status == 3 ? 0 : status;
  }
  return 0;
}

int tlex_main(int argc, const char* const* argv) {
  // Descriptor 0 is standard input; piped or redirected input makes `isatty` return 0.
  return tlex_main(argc, argv, std::cin, isatty(0) == 1);
}

}  // namespace app
