// The lexicon shell: its command interpreter over one transducer builder, the command and help
// tables, the handlers, and the program's run.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace jov {
namespace tlex {
class Builder;
}  // namespace tlex

namespace args {
// The command word (the text before the first space) and the arguments after it: spaces
// separate, a double quote at an argument's start runs to the next double quote (or the end),
// a double quote inside a plain argument ends it. No escapes.
std::pair<std::string, std::vector<std::string>> parse(const std::string& line);
}  // namespace args
}  // namespace jov

namespace app {

// What a handler receives: the line as given to the interpreter, and its arguments.
struct CommandInfo {
  std::string line;
  std::vector<std::string> arguments;
};

// Handler results: 0 done, 1 wrong use (the interpreter prints the word's help), 2 failed (the
// handler has said why), 3 leave the shell.
using Handler = std::function<int(jov::tlex::Builder&, const CommandInfo&)>;
using HelpPrinter = std::function<void(std::ostream&)>;

// The interpreter: owns one builder, created empty. Not thread-safe.
class ProcessCommandLine {
 public:
  ProcessCommandLine();
  ~ProcessCommandLine();
  // Runs one line (see detail::process_input_line) and returns its status.
  int operator<<(const std::string& line);
  jov::tlex::Builder& builder() { return *builder_; }

 private:
  std::shared_ptr<jov::tlex::Builder> builder_;
};

// The help table, keyed by word; filled once.
extern const std::map<std::string, HelpPrinter> helper;
std::map<std::string, HelpPrinter> init_helper();

void print_charset(std::ostream& out);
void print_set_echo(std::ostream& out);
void print_list_of_commands(std::ostream& out);
void print_import(std::ostream& out);
void print_import_charset(std::ostream& out);
void print_print_transducer(std::ostream& out);
void print_read_transducer(std::ostream& out);
void print_replace(std::ostream& out);
void print_save_transducer(std::ostream& out);

namespace help {
// The word's help text on `out`, or the help-not-found message.
void command(std::ostream& out, const std::string& word);
}  // namespace help

namespace detail {

// Echo level: 0 none, 1 every line, 3 every line and a trace of every charset character.
extern int echo_line;
// Whether a line that names no command goes to the system's command interpreter. Lines typed
// at a terminal may; lines of scripts, -c lists, piped input and sourced files only when the
// user allowed it (option "shell").
extern bool allow_system_commands;
extern bool line_from_terminal;
// How many "source" commands are running inside one another.
extern int source_depth;
constexpr int kMaxSourceDepth = 32;

// The command table: 61 words, matched exactly.
extern const std::map<std::string, Handler> commands;
std::map<std::string, Handler> init_commands();

// Trims the line, echoes it when asked, runs its command and maps the handler's result to a
// status: 0 (done or wrong use), 2 failed, 3 leave, -2 an unknown result; 1 for a line that
// names no command where system commands are not allowed. An exception a handler lets out is
// printed on standard output and gives 2 (inside a sourced file it goes to "source").
int process_input_line(jov::tlex::Builder& builder, const std::string& line);

// Removes spaces and bytes 0 to 13 at both ends.
std::string trim(const std::string& text);

// Charset entries and code points (see the handlers "charset" and "import_charset").
int add_lower_charset(jov::tlex::Builder& builder, const std::string& entry, const int& level);
int add_upper_charset(jov::tlex::Builder& builder, const std::string& entry, const int& level);
void add_lower_charset_unicode_value(jov::tlex::Builder& builder, unsigned code_point,
                                     const int& level);
void add_upper_charset_unicode_value(jov::tlex::Builder& builder, unsigned code_point,
                                     const int& level);

int charset(jov::tlex::Builder& builder, const CommandInfo& info);
int import_charset(jov::tlex::Builder& builder, const CommandInfo& info);
int save_transducer(jov::tlex::Builder& builder, const CommandInfo& info);
int source_script(jov::tlex::Builder& builder, const CommandInfo& info);

// Dictionary import, printing, lookups and merging.
int import_dictionary_nothreads(jov::tlex::Builder& builder, const CommandInfo& info);
int import_dictionary(jov::tlex::Builder& builder, const CommandInfo& info);
int print_transducer(jov::tlex::Builder& builder, const CommandInfo& info);
int print_transducer_info(jov::tlex::Builder& builder, const CommandInfo& info);
int lookup(jov::tlex::Builder& builder, const CommandInfo& info);
int CompoundLookup(jov::tlex::Builder& builder, const CommandInfo& info);
int EndingsLookup(jov::tlex::Builder& builder, const CommandInfo& info);
int GuessLookup(jov::tlex::Builder& builder, const CommandInfo& info);
int normal_lookup(jov::tlex::Builder& builder, const CommandInfo& info);
int down_lookup(jov::tlex::Builder& builder, const CommandInfo& info);
int lookup_test(jov::tlex::Builder& builder, const CommandInfo& info);
int merge_fsms(jov::tlex::Builder& builder, const CommandInfo& info);

}  // namespace detail

// The whole program: parses the command line, runs the queued commands, then the lines of
// `input` (whether they are typed at a terminal decides the system-command fallback). Returns
// the exit status: 0, 1 a refused command line, 2 a failed command, -1 an unreadable script,
// -2 an unknown handler result. Writes to the standard streams; resets the echo level.
int tlex_main(int argc, const char* const* argv, std::istream& input, bool input_is_terminal);
// The same over standard input.
int tlex_main(int argc, const char* const* argv);

}  // namespace app
