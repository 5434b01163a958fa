// The tag lookup: readings of hash tags ("#summertime", "#HelloWorld") and mentions
// ("@JohnSmith2020"), split by the compound search or cut into case and digit segments.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core-tlex/lookup_interface.h"
#include "core-tlex/tlex.h"
#include "core-tlex/word_lookup.h"

namespace jov {
namespace tlex {

// A byte range [first, second) into a word.
using TagSegment = std::pair<std::string::size_type, std::string::size_type>;

// Kind code 9. Keeps its working state in locals: any number of threads may call up at once.
class TagLookup : public LookupInterface {
 public:
  TagLookup(TLexPtr tlex, ConverterPtr converter);
  TagLookup(NetworkPtr network, ConverterPtr converter);
  ~TagLookup() override;

  int type() const override { return kLookupTag; }
  // For a word beginning with '#' or '@': one reading per chosen split of a lower-case tag,
  // or one reading joining the readings of the segments of a capitalised one, each after the
  // tag property ("#+hash-tag", "#+add-tag"). None for any other word. Throws the UTF-8
  // library's error for a tag that is not UTF-8.
  std::vector<std::string> up(const std::string& word) override;

 private:
  std::vector<std::string> split_route(const std::string& word,
                                       const std::string& property) const;
  std::vector<std::string> segment_route(const std::string& word,
                                         const std::vector<TagSegment>& segments,
                                         const std::string& property) const;

  WordLookup lookup_;
};

// "#+hash-tag" for a word beginning with '#', "#+add-tag" for '@', "" otherwise. The strings
// are static.
const std::string& get_tag_property(const std::string& word);
bool is_tag_begin_char(std::uint32_t code_point);
// True when every code point of the UTF-8 range is upper case (also for an empty range).
bool all_caps(const char* begin, const char* end);
// The segments of a tag word after its tag character, cut at '_', at case changes and at
// digit changes: "#HTMLParser" gives HTML, Parser. None for a word shorter than 2 bytes.
std::vector<TagSegment> is_camelcase(const std::string& word);

}  // namespace tlex
}  // namespace jov
