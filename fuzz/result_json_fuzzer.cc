// The result and internal documents of documents built from the input: the bytes choose the
// options, the sentences, concepts (uris, flags, attributes), tokens (literals, properties,
// nested readings) and text streams, and give every text. Whatever the bytes, both documents
// must be valid JSON with one sentence array per sentence, and every token's literal must read
// back as written when it is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "runtime/document/analyzer_base.h"
#include "runtime/document/blackboard.h"
#include "runtime/engine/result_json.h"
#include "runtime/language/core/offset_table.h"
#include "util/options.h"

namespace {

namespace norvik = jov::norvik;
using norvik_fuzz::printable;

// Reads choices and short texts off the input; zeros once it is used up.
class Input {
 public:
  // Keeps the pointer without copying, so the bytes must outlive this object.
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // The zeros after the end make the counts drawn later 0, so the loops that build the document
  // run out.
  unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Gives 0 to n - 1, and 0 for n = 0, where the remainder would be undefined. The byte 200 with n
  // = 7 gives 4.
  unsigned below(unsigned n) { return n == 0 ? 0 : byte() % n; }
  // Reads a length byte, then up to 7 bytes: 3, 'a', 'b', 'c' gives "abc". The text is cut short
  // where the input ends, not padded with zeros.
  std::string text() {
    std::string out;
    for (unsigned n = below(8); n > 0 && at_ < size_; --n) out.push_back(static_cast<char>(byte()));
    return out;
  }
  bool done() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Builds a reading with up to two components at each level. The depth bound stops the recursion
// after depth 3, so one call from depth 0 makes at most 1 + 2 + 4 + 8 = 15 readings, however long
// the input is.
norvik::MorphData reading(Input& in, int depth) {
  norvik::MorphData r(in.text(), in.text(), 0);
  for (unsigned n = in.below(3); n > 0; --n) r.morpho_syntax.push_back(in.text());
  if (depth < 3) {
    for (unsigned n = in.below(3); n > 0; --n) r.components.push_back(reading(in, depth + 1));
  }
  return r;
}

// Both document printers have this signature, so each is run and captured in the same way.
std::string print(void (*printer)(norvik::Blackboard&, std::ostream&), norvik::Blackboard& bb) {
  std::ostringstream os;
  printer(bb, os);
  return os.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  // One byte sets all the options. With 20, bit 4 turns the filter on and (20 >> 3) & 3 = 2 picks
  // "__compiler__".
  const unsigned switches = in.byte();
  static const char* const kFilters[] = {"", "__debug__", "__compiler__", "Person"};
  nlohmann::json call = nlohmann::json::object();
  if (switches & 1) call["unicode_offset"] = "true";
  if (switches & 2) call["input_type"] = "json";
  if (switches & 4) call["annotation_filter"] = kFilters[(switches >> 3) & 3];
  if (switches & 32) call["id"] = in.text();
  nlohmann::json analyzer_options = nlohmann::json::object();
  if (switches & 64) analyzer_options["dbg"] = "rule_info";

  // At most 21 bytes. The blackboard gets a bare pointer into this string below, so it must stay
  // alive and unchanged until both documents are printed.
  const std::string text = in.text() + in.text() + in.text();
  auto analyzer = std::make_shared<norvik::AnalyzerBase>(
      nullptr, nullptr, std::make_shared<jov::Options>(analyzer_options));
  norvik::Blackboard bb(analyzer, std::make_shared<jov::Options>(call));
  bb.input_text = text.data();
  bb.input_length = text.size();
  bb.language = in.text();
  // The mapping is generated for valid UTF-8 only; for other text the blackboard keeps the table
  // it was constructed with.
  if (norvik_fuzz::valid_utf8(text)) {
    bb.offset_table = norvik::generate_offset_mappings(text.data(), static_cast<int>(text.size()));
  }

  // Offsets are kept inside the text, as the analysis keeps them.
  const unsigned length = static_cast<unsigned>(text.size());
  // The + 1 lets an offset equal the text's length, the position just past the last byte.
  auto offset = [&in, length]() { return static_cast<int32_t>(in.below(length + 1)); };
  // The literals in the order their tokens are added, which is the order expected in the printed
  // result.
  std::vector<std::string> literals;
  unsigned sentences = 0;
  for (unsigned s = in.below(4); s > 0; --s) {
    auto* sentence = new norvik::Sentence(offset(), offset());
    bb.document->push_back(sentence);
    ++sentences;
    // Stops once the input is used up, so a large count does not add items made of zeros alone.
    for (unsigned items = in.below(8); items > 0 && !in.done(); --items) {
      const unsigned kind = in.below(3);
      if (kind == 0) {
        auto* c = new norvik::Concept(offset(), offset(), in.text(), norvik::Attributes());
        // The bitset takes the low six bits and ignores the upper two.
        c->flags = std::bitset<6>(in.byte());
        for (unsigned n = in.below(4); n > 0; --n) {
          c->add(in.text(), in.text(), in.below(2) ? norvik::own_only : norvik::prefer_shared);
        }
        // About half of the concepts also get a shared attribute set, so the printers meet
        // attributes from both places.
        if (in.below(2)) {
          c->attributes.shared = std::make_shared<norvik::Attributes>();
          c->attributes.shared->add(in.text(), in.text());
        }
        sentence->collection.push_back(c);
      } else if (kind == 1) {
        auto* t = new norvik::Token(offset(), offset(), in.text());
        for (unsigned n = in.below(3); n > 0; --n) t->properties.insert(in.text());
        for (unsigned n = in.below(3); n > 0; --n) t->readings.push_back(reading(in, 0));
        sentence->collection.push_back(t);
        literals.push_back(t->literal);
      } else {
        const int32_t at = offset();
        sentence->collection.push_back(new norvik::EndAnnotation(at));
      }
    }
    // Closes every sentence, even one without items.
    sentence->collection.push_back(new norvik::EndOfStream(sentence->end));
  }
  norvik::stream_collection_type& streams = bb[norvik::annotation_stream_info_key()];
  for (unsigned n = in.below(3); n > 0; --n) {
    norvik::annotation_stream_info& stream = streams[in.below(7)];
    const std::string buffer = in.text();
    stream.buffer.assign(buffer.begin(), buffer.end());
  }

  const std::string input = printable(std::string(reinterpret_cast<const char*>(data), size));
  const std::string result = print(norvik::stream_json_api_format, bb);
  // With exceptions turned off, bad JSON gives a discarded value, so the failure can show both the
  // input and the output.
  nlohmann::json parsed = nlohmann::json::parse(result, nullptr, false);
  FUZZ_CHECK(!parsed.is_discarded(), input + " gave the result " + printable(result));
  // A missing "sentences" member would read as null with size 0 and fail here if any sentence was
  // built.
  FUZZ_CHECK(parsed["sentences"].size() == sentences, input);
  size_t token = 0;
  for (const auto& sentence : parsed["sentences"]) {
    for (const auto& item : sentence[3]) {
      // Items that start with 3 are matched in order with the recorded literals; the rest are
      // passed over.
      if (item[0] != 3) continue;
      // Guards the index below and catches a result with more tokens than were built.
      FUZZ_CHECK(token < literals.size(), input);
      const std::string& literal = literals[token++];
      // A malformed literal still uses up its place in the list, but its text is not compared.
      if (norvik_fuzz::valid_utf8(literal)) {
        FUZZ_CHECK(item[3] == literal, input + " changed the literal " + printable(literal));
      }
    }
  }
  // Together with the bound in the loop, this requires exactly as many tokens as were built.
  FUZZ_CHECK(token == literals.size(), input + " lost tokens");

  // Printed from the same blackboard after the result, so the first printing must leave it usable.
  // Only validity and the sentence count are checked here.
  const std::string internal = print(norvik::stream_internal_results_json_format, bb);
  parsed = nlohmann::json::parse(internal, nullptr, false);
  FUZZ_CHECK(!parsed.is_discarded(), input + " gave the internal document " + printable(internal));
  FUZZ_CHECK(parsed["sentences"].size() == sentences, input);
  return 0;
}
