// Attribute texts and attribute patterns, both grammars. The first byte picks the grammar; the
// rest is the text. Only the expectation failure (std::runtime_error) may leave; keys are never
// empty and hold no "="; values keep their documented markers; and a complete result written
// out again in quoted form parses back to the same pairs.
#include <boost/any.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "runtime/document/attribute_parser.h"
#include "runtime/document/attribute_value.h"

namespace {

namespace norvik = jov::norvik;
using norvik_fuzz::printable;

// (key, kind, text): kind 's' for a string, 'f' for a formatted value.
struct Pair {
  std::string key;
  char kind;
  std::string text;
  bool operator==(const Pair& o) const { return key == o.key && kind == o.kind && text == o.text; }
};

std::vector<Pair> pairs_of(const norvik::Attributes& attributes, const std::string& text) {
  std::vector<Pair> out;
  for (const auto& [key, value] : attributes) {
    FUZZ_CHECK(!key.empty() && key.find('=') == std::string::npos,
               printable(text) + " gave the key " + printable(key));
    if (const auto* s = boost::any_cast<std::string>(&value)) {
      out.push_back({key, 's', *s});
    } else if (const auto* f = boost::any_cast<norvik::AttributeFormatValue>(&value)) {
      FUZZ_CHECK(f->resolved.empty(), printable(text));
      out.push_back({key, 'f', f->format});
    } else {
      norvik_fuzz::fail("a value of another type", printable(text));
    }
  }
  return out;
}

bool parse(bool matcher, const std::string& text, std::vector<Pair>& pairs, bool& complete) {
  complete = true;
  try {
    pairs = pairs_of(matcher ? norvik::parse_attributes_matcher(text, &complete)
                             : norvik::parse_attributes(text, &complete),
                     text);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  } catch (const std::exception& e) {
    norvik_fuzz::fail(e.what(), printable(text));
  }
}

bool has(const std::string& text, char c) { return text.find(c) != std::string::npos; }
bool space(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0;
}

// The pairs in a form both grammars read back unchanged, or "" when some pair has none.
std::string written(bool matcher, const std::vector<Pair>& pairs) {
  std::string out = "@";
  for (const Pair& pair : pairs) {
    // The pattern grammar skips white space before a key.
    if (matcher && space(pair.key[0])) return "";
    if (out.size() > 1) out += ';';
    out += pair.key + '=';
    const std::string& t = pair.text;
    if (t.empty()) return "";
    if (!matcher) {
      if (has(t, '"')) return "";
      out += (pair.kind == 'f' ? "f\"\"\"" : "\"\"\"") + t + "\"\"\"";
    } else if (t[0] == '"' && t.size() > 1 && !has(t.substr(1), '"') && !has(t, '\\')) {
      out += t + '"';
    } else if (t[0] == '/' && t.size() > 1 && !has(t.substr(1), '/')) {
      out += t + '/';
    } else if (!has(t, '"')) {
      out += "\"\"\"" + t + "\"\"\"";
    } else {
      return "";
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool matcher = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<Pair> pairs;
  bool complete = true;
  if (!parse(matcher, text, pairs, complete)) return 0;
  if (text.empty()) FUZZ_CHECK(pairs.empty() && complete, "empty text");

  for (const Pair& pair : pairs) {
    if (!matcher) continue;
    // Pattern values: a literal keeps its quote, a regex its slash and holds no other slash.
    FUZZ_CHECK(pair.kind == 's', printable(text));
    if (!pair.text.empty() && pair.text[0] == '/') {
      FUZZ_CHECK(!has(pair.text.substr(1), '/') || text.find("\"\"\"") != std::string::npos,
                 printable(text));
    }
  }

  if (!complete || pairs.empty()) return 0;
  const std::string again = written(matcher, pairs);
  if (again.empty()) return 0;
  std::vector<Pair> reread;
  bool reread_complete = true;
  FUZZ_CHECK(parse(matcher, again, reread, reread_complete),
             printable(text) + " rewritten as " + printable(again) + " threw");
  FUZZ_CHECK(reread_complete && reread == pairs,
             printable(text) + " rewritten as " + printable(again) + " reads differently");
  return 0;
}
