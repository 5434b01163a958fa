// Lexicon lines and formatted strings pushed through the builder, with its closure and group
// limits in force. The first byte picks literal line, "regex:" line or formatted string; the
// rest is the text. Only the documented errors may leave, a pushed line builds into a sound
// network, and a plain literal word reads back from it.
#include <fst/vector-fst.h>
#include <utf8.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "core-tlex/tlex.h"
#include "core-tlex/word_lookup.h"
#include "fuzz_check.h"
#include "util/exception.h"

namespace {

using norvik_fuzz::printable;
namespace tlex = jov::tlex;

// The table's Member() takes the empty text for "no symbol", but "[]" is an empty symbol.
bool in_table(const fst::SymbolTable* table, std::int64_t label) {
  return table != nullptr && (table->Member(label) || table->Find("") == label);
}

// Every arc leads to a state of the network and carries labels of its tables.
void check_network(const fst::StdVectorFst& network, const std::string& text) {
  FUZZ_CHECK(network.Properties(fst::kError, false) == 0, printable(text));
  const int states = network.NumStates();
  FUZZ_CHECK(states == 0 || (network.Start() >= 0 && network.Start() < states), printable(text));
  for (int state = 0; state < states; ++state) {
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, state); !arcs.Done(); arcs.Next()) {
      const fst::StdArc& arc = arcs.Value();
      FUZZ_CHECK(arc.nextstate >= 0 && arc.nextstate < states, printable(text));
      FUZZ_CHECK(in_table(network.InputSymbols(), arc.ilabel),
                 printable(text) + " label " + std::to_string(arc.ilabel));
      FUZZ_CHECK(in_table(network.OutputSymbols(), arc.olabel),
                 printable(text) + " label " + std::to_string(arc.olabel));
    }
  }
}

// A line without ":", brackets, escapes, spaces or "#" is a word whose every character is one
// arc with output "in", so the lexicon gives the word itself.
bool plain_word(const std::string& text) {
  if (text.empty() || !norvik_fuzz::valid_utf8(text)) return false;
  for (unsigned char c : text) {
    if (c < 0x21 || c == 0x7F || c == ':' || c == '[' || c == '\\' || c == '#') return false;
  }
  return true;
}

// The tokenisers on their own: tokens are never empty pairs, structure tokens are "(", "|" or
// ")" followed by a closure.
void check_tokens(const std::string& text) {
  jov::string::unicode::ErrorCode error;
  try {
    for (const tlex::LineToken& token : tlex::parseline(text, tlex::tlex_escape_characters,
                                                        error)) {
      if (token.second != "format") continue;
      const std::string& first = token.first;
      FUZZ_CHECK(first == "(" || first == "|" || (!first.empty() && first[0] == ')'),
                 printable(text));
    }
    tlex::parseline_raw(text, tlex::tlex_escape_characters, error);
  } catch (const utf8::exception&) {
  } catch (const std::out_of_range&) {
  } catch (const jov::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] % 3;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (mode == 1) check_tokens(text);

  tlex::Builder builder;
  int result = tlex::kLinePushed;
  try {
    builder.open_rule();
    if (mode == 2) {
      tlex::add_formatted_string(&builder, text);
    } else {
      result = tlex::push_arcs_line(builder, mode == 1 ? "regex:" + text : text);
    }
    builder.close_rule();
  } catch (const utf8::exception&) {
    return 0;
  } catch (const std::out_of_range&) {
    return 0;  // a \U escape beyond int
  } catch (const std::runtime_error&) {
    return 0;  // escapes (jov::Exception), the builder's limits, brackets of formatted strings
  }
  FUZZ_CHECK(result == tlex::kLinePushed || result == tlex::kLineEmpty ||
                 result == tlex::kLineUnclosedBrace || result == tlex::kLineUnbalancedGroup ||
                 result == tlex::kLineUnknownFormat,
             printable(text) + " gave " + std::to_string(result));
  FUZZ_CHECK(result != tlex::kLineEmpty || text.empty(), printable(text));

  builder.applyUnion(0);
  fst::StdVectorFst* network = nullptr;
  try {
    network = builder.build(true);
  } catch (const std::exception& e) {
    norvik_fuzz::fail(e.what(), "building " + printable(text));
  }
  check_network(*network, text);

  if (mode == 0 && plain_word(text)) {
    tlex::WordLookup lookup(std::make_shared<tlex::TLex>(builder.simple_copy()), nullptr);
    const std::vector<std::string> readings = lookup.up(text);
    FUZZ_CHECK(readings.size() == 1 && readings[0] == text, printable(text));
  }
  return 0;
}
