// The client's quick reader of result documents against the reading through a whole JSON
// value: whatever the bytes, both give the same sentences, texts and error; the sentence by
// sentence reading, when it takes the text, gives the same sentences; the tree printed straight
// from the text, when taken, is the tree printed from the objects; and the form check
// never takes a text the JSON library refuses.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "qel/common/annotation.h"
#include "qel/common/printers.h"

namespace {

namespace common = qel::common;
using norvik_fuzz::printable;

void dump_reading(std::ostream& out, const common::MorphData& m) {
  out << '[' << m.stem.size() << ':' << m.stem << ' ' << m.pos.size() << ':' << m.pos;
  for (const auto& a : m.morpho_syntax) out << " +" << a.size() << ':' << a;
  for (const auto& c : m.components) dump_reading(out, c);
  out << ']';
}

void dump_sentence(std::ostream& out, const common::Sentence& s) {
  out << "S " << s.begin_offset << ' ' << s.end_offset << '\n';
  for (const common::Annotation* item : s.annotations) {
    if (item->type == common::AnnotationType::Concept) {
      const auto& c = static_cast<const common::Concept&>(*item);
      out << " C " << c.begin_offset << ' ' << c.end_offset << ' ' << c.uri.size() << ':' << c.uri;
      for (const auto& [k, v] : c.attributes) out << ' ' << k.size() << ':' << k << '=' << v.size() << ':' << v;
    } else {
      const auto& t = static_cast<const common::Token&>(*item);
      out << " T " << t.begin_offset << ' ' << t.end_offset << ' ' << t.literal.size() << ':'
          << t.literal << " (";
      for (const auto& p : t.properties) out << p.size() << ':' << p << ';';
      out << ')';
      for (const auto& m : t.morph_list) dump_reading(out, m);
    }
    out << '\n';
  }
}

struct Reading {
  common::AnnotationCollection list;
  std::string language, id, error, tree;
  ~Reading() { common::delete_annotations(list); }
  void finish() {
    std::ostringstream out;
    for (const common::Annotation* a : list) dump_sentence(out, static_cast<const common::Sentence&>(*a));
    tree = out.str();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader takes NUL-terminated texts: the bytes up to a first NUL are the text.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = bytes.substr(0, bytes.find('\0'));
  const std::string input = printable(text);

  Reading quick;
  {
    common::JsonToResult result(quick.list);
    try {
      common::json_to_jov_results_v2(result, text.c_str());
    } catch (const std::runtime_error& e) {
      quick.error = e.what();
    }
    quick.language = result.language;
    quick.id = result.id;
  }
  quick.finish();

  Reading valued;
  {
    common::JsonToResult result(valued.list);
    nlohmann::json document;
    try {
      document = nlohmann::json::parse(text);
    } catch (const std::exception& e) {
      valued.error = std::string("Invalid nvk/json format,") + e.what();
    }
    if (valued.error.empty()) {
      try {
        common::json_to_jov_results_v2(result, document);
      } catch (const std::runtime_error& e) {
        valued.error = e.what();
      }
    }
    valued.language = result.language;
    valued.id = result.id;
  }
  valued.finish();
  FUZZ_CHECK(quick.tree == valued.tree, input + " read as\n" + quick.tree + "instead of\n" + valued.tree);
  FUZZ_CHECK(quick.error == valued.error, input + " failed with \"" + quick.error +
                                              "\" instead of \"" + valued.error + "\"");
  FUZZ_CHECK(quick.language == valued.language && quick.id == valued.id, input);

  std::ostringstream streamed;
  const bool whole = common::stream_sentences(
      text.c_str(), [&streamed](const common::Sentence& s) { dump_sentence(streamed, s); });
  if (whole) {
    FUZZ_CHECK(valued.error.empty(), input + " streamed whole, but does not read");
    FUZZ_CHECK(streamed.str() == valued.tree, input + " streamed other sentences");
  }

  // The tree printed straight from the text: when taken, what the printer prints of the
  // objects the text reads into.
  std::ostringstream direct;
  if (common::print_tree_from_json(text.c_str(), direct, true)) {
    FUZZ_CHECK(valued.error.empty(), input + " printed whole, but does not read");
    std::ostringstream printed;
    {
      common::AnnotationPrinter printer(printed, true);
      for (const common::Annotation* a : valued.list) printer.visit(a);
    }
    FUZZ_CHECK(direct.str() == printed.str(), input + " printed\n" + direct.str() +
                                                  "instead of\n" + printed.str());
  }

  if (common::detail::quick_json_check(text.c_str())) {
    FUZZ_CHECK(nlohmann::json::accept(text), input + " was taken as JSON");
  }
  return 0;
}
