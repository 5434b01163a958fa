// The shell's help texts and the table that files them by word.
#include <ostream>

#include "tlex_shell.h"

namespace app {

// Keeps the usage texts and finds them by word for the shell's help command. Each printer writes
// to the stream it is given; init_helper files the printers in a map, from which help::command
// picks one and print_list_of_commands prints the whole set. Nothing ties a text to its handler,
// so a change to a command's arguments has to be repeated here by hand.
void print_charset(std::ostream& out) {
  out << "usage: charset [formatted string] ... \n"
      << " - formatted string:\n"
      << "   a list of the characters. ex 'abcd' \n"
      << "   a range of characters. ex '[a-z]' \n"
      << " you can use '\\u0000' to add unicode values.  \n";
}

void print_set_echo(std::ostream& out) { out << "usage: echo_dbg [on|off|verbose]\n"; }

void print_import(std::ostream& out) {
  out << "usage: import [filename] [union threshold]\n"
      << " - import in the given ofst file and push it on stack.\n"
      << "   filename to import (format:'cats:cat[+Nn-Pl])\n"
      << "   threshold union every n lines of the import \n";
}

void print_import_charset(std::ostream& out) {
  out << "usage: import_charset [filename]\n"
      << " - for the format of the character set file : see help charset\n";
}

void print_print_transducer(std::ostream& out) {
  out << "usage: print [all|index] [ids]\n"
      << " - all, prints all the transducer on the stack\n"
      << " - index, prints the transducer on the stack on a given index\n"
      << " - ids, will print the transducer with the ids\n";
}

void print_read_transducer(std::ostream& out) {
  out << "usage: read [filename]\n"
      << " - read in the given ofst file and push it on stack.\n";
}

void print_replace(std::ostream& out) {
  out << "usage: replace [label]\n"
      << "   - [label] is the label that needs to be replaced from the original network.\n"
      << "requires: 2 networks on the stack.\n"
      << "  [1]: original\n"
      << "  [2]: replace network\n";
}

void print_save_transducer(std::ostream& out) {
  out << "usage: save [filename]\n"
      << " - save the top level network on the stack.\n";
}

void print_list_of_commands(std::ostream& out) {
  out << "list of all the possible commands:\n";
  // The map is sorted, so the texts appear in alphabetical order of their words, from "charset" to
  // "save".
  for (const auto& [word, printer] : helper) {
    // "help" is filed under this very function; without the skip it would call itself without end.
    if (word == "help") continue;
    out << "------------------\n";
    printer(out);
  }
}

// The keys are the words typed after "help". A printer that is not listed here is out of reach for
// both lookups.
std::map<std::string, HelpPrinter> init_helper() {
  return {
      {"charset", print_charset},
      {"echo_dbg", print_set_echo},
      {"help", print_list_of_commands},
      {"import", print_import},
      {"import_charset", print_import_charset},
      {"print", print_print_transducer},
      {"read", print_read_transducer},
      {"replace", print_replace},
      {"save", print_save_transducer},
  };
}

// The printer for "help" reads this map and is also stored in it; that works because it reads the
// map when called, not while the map is being built.
const std::map<std::string, HelpPrinter> helper = init_helper();

namespace help {

// The word must match a key exactly, case included. Nothing is returned, so the caller cannot tell
// a printed text from the notice below.
void command(std::ostream& out, const std::string& word) {
  const auto found = helper.find(word);
  if (found != helper.end()) {
    found->second(out);
    return;
  }
  out << "help not found for the command [" << word << "]\n"
      << "If you are part of the dev team please write up a quick help so we do not get this "
         "message anymore.\n";
}

}  // namespace help
}  // namespace app
