// The shell's "print" and "info": one line per arc, or one line per state, of the builder's
// networks.
#include "print.h"

#include <fst/vector-fst.h>

#include <cstdlib>
#include <iostream>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "tlex_shell.h"
#include "util/escapes.h"
#include "util/string_utils.h"

namespace jov {
namespace tlex {
namespace {

// Code points above U+EEFF (the private-use labels of the layer) print as "x" + hex.
constexpr unsigned kLastPrintable = 0xEEFF;

// A network without a table gives empty text, and so does a label its table does not hold.
std::string symbol_text(const fst::SymbolTable* table, std::int64_t label) {
  if (table == nullptr) return std::string();
  return table->Find(label);
}

}  // namespace

PrintVisitor::PrintVisitor(const fst::StdVectorFst& network, std::ostream& out, bool symbolic)
    : Visitor(network), out_(out), symbolic_(symbolic) {}

// A zero weight means "not final" in the tropical semiring; any other final weight gives the "f",
// and its value is not shown.
void PrintVisitor::state(int state) {
  if (network.Final(state) != fst::TropicalWeight::Zero()) out_ << 'f';
  out_ << 's' << state;
}

void PrintVisitor::visit(const int& from, const fst::StdArc& arc) {
  state(from);
  out_ << '\t';
  if (!symbolic_) {
    // The stream goes back to decimal at once, because state() writes to it next: label 10 prints
    // as "a", while state 10 must stay "s10".
    out_ << std::hex << arc.ilabel << '\t' << arc.olabel << std::dec;
  } else {
    const std::string input = symbol_text(input_symbols, arc.ilabel);
    const std::string output = symbol_text(output_symbols, arc.olabel);
    // The size is in bytes. An empty or one-byte input is written as it is, together with its
    // output; an input of one non-ASCII character has more bytes and takes the parsing branch.
    if (input.size() <= 1) {
      out_ << input << '\t' << output;
    } else {
      // next_parse() moves the iterator itself, so the loop has no increment. Each code point is
      // judged alone: "a" followed by U+F000 prints as "axf000".
      for (auto it = input.cbegin(); it != input.cend();) {
        const unsigned c = string::unicode::next_parse(it, input.cend(), tlex_escape_characters);
        if (c > kLastPrintable) {
          out_ << 'x' << std::hex << c << std::dec;
        } else {
          out_ << string::from_uint(c);
        }
      }
      out_ << '\t';
      // The first code point decides for the whole output. "+Nn" starts with a printable one and
      // is written unchanged; a text starting with U+F001 prints as "xf001" alone. Empty output
      // leaves 0 here and prints nothing.
      unsigned first = 0;
      if (!output.empty()) {
        auto it = output.cbegin();
        first = string::unicode::next_parse(it, output.cend(), tlex_escape_characters);
      }
      if (first > kLastPrintable) {
        out_ << 'x' << std::hex << first << std::dec;
      } else {
        out_ << output;
      }
    }
  }
  out_ << '\t';
  state(arc.nextstate);
  out_ << '\n';
}

PrintNetworkInfoVisitor::PrintNetworkInfoVisitor(const fst::StdVectorFst& network,
                                                 std::ostream& out)
    : Visitor(network), out_(out) {}

void PrintNetworkInfoVisitor::visit(const int& state) {
  out_ << "Id:" << state << '\t' << network.NumArcs(state) << std::endl;
}

}  // namespace tlex
}  // namespace jov

namespace app {
namespace detail {
namespace {

using jov::tlex::Builder;

// 1 to the number of child networks, or 0 for a text that is no number in that range.
std::size_t network_number(const std::string& text, std::size_t count) {
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  // An empty text needs its own check, since strtol() would leave `end` at the terminator as for a
  // good number. "2x" stops at the x and is refused. The test for less than 1 comes before the
  // cast, which would turn a negative number into a huge one; an overflowing text saturates and
  // fails one of the two range tests.
  if (text.empty() || *end != '\0' || number < 1 || static_cast<std::size_t>(number) > count) {
    return 0;
  }
  return static_cast<std::size_t>(number);
}

// Walks child network `n` (from 1) of the outermost group, with the builder's tables.
template <class Walk>
void walk_child(Builder& builder, std::size_t n, Walk walk) {
  std::cout << "----< network " << n << " >----" << std::endl;
  // `n` must lie between 1 and the group's size, which show() checks before it calls; the group
  // itself counts from 0.
  const jov::tlex::NetworkPtr network =
      builder.newNetwork(*builder.roots.front()->group[n - 1]->network);
  walk(*network);
}

// Shared by "print" and "info", which differ in `walk` and in whether the tables may be asked for.
// The empty stack is tested first, so even "print lower" gives the message then. Wrong arguments
// are reported on the error stream, but the status stays 0.
template <class Walk>
int show(Builder& builder, const CommandInfo& info, bool allow_tables, Walk walk) {
  const std::size_t count = builder.roots.front()->group.size();
  if (count == 0) {
    std::cerr << "no networks on the stack !" << std::endl;
    return 0;
  }
  // Without an argument only the builder's simple_copy() is walked, with no "network n" heading.
  if (info.arguments.empty()) {
    const jov::tlex::NetworkPtr network = builder.simple_copy();
    walk(*network);
    std::cout.flush();
    return 0;
  }
  const std::string& what = info.arguments[0];
  if (allow_tables && what == "lower") {
    builder.print_lower("lower");
  } else if (allow_tables && what == "upper") {
    builder.print_upper("upper");
  } else if (what == "all") {
    for (std::size_t n = 1; n <= count; ++n) walk_child(builder, n, walk);
  } else if (const std::size_t n = network_number(what, count); n != 0) {
    walk_child(builder, n, walk);
  } else {
    // Parsed again only to choose the message: with two networks "3" and "0" are out of range,
    // while "x" is no number. For "info", "lower" ends here too.
    char* end = nullptr;
    std::strtol(what.c_str(), &end, 10);
    if (!what.empty() && *end == '\0') {
      std::cerr << "index not in range of the stack." << std::endl;
    } else {
      std::cerr << "not a network number: [" << what << "]" << std::endl;
    }
  }
  std::cout.flush();
  return 0;
}

}  // namespace

int print_transducer(Builder& builder, const CommandInfo& info) {
  // Exactly two arguments with "ids" second switch to numbers. "print 2 other" still prints
  // symbols, and "print ids" takes "ids" as the network to show.
  const bool symbolic = !(info.arguments.size() == 2 && info.arguments[1] == "ids");
  return show(builder, info, true, [&](const fst::StdVectorFst& network) {
    jov::tlex::PrintVisitor(network, std::cout, symbolic).travers();
  });
}

int print_transducer_info(Builder& builder, const CommandInfo& info) {
  return show(builder, info, false, [&](const fst::StdVectorFst& network) {
    jov::tlex::PrintNetworkInfoVisitor(network, std::cout).travers();
  });
}

}  // namespace detail
}  // namespace app
