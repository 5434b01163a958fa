// Language identification: which language a text is written in, from the weights a word
// transducer gives its words (and the Unicode blocks of unknown words), and the cutting of a
// text into sections that are each in one language.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace jov {
class IOptions;
namespace tlex {
class TLex;
}  // namespace tlex
namespace norvik {
class EngineInterface;
}  // namespace norvik

namespace lid {

// The votes collected for one language.
struct LidLanguageData {
  int32_t total = 0;  // sum of the weights or block votes
  double score = 0;   // set only in get_probability's working copy
  int32_t count = 0;  // number of contributions
};

using LanguageTally = std::map<std::string, LidLanguageData>;

// What identifying one text gives.
struct SectionDetectionResult {
  // The code (or long name) decided, the default language, or "invalid utf8".
  std::string language;
  bool valid = false;  // decided from the text rather than the default
  int32_t count = 0;   // words counted (code points, for character_range_detection)
  int32_t matched = 0;
  double probability = 0;
  LanguageTally data;
};

struct ProbabilityResult {
  std::string language;  // empty when nothing was decided
  double probability = 0;
};

// One section of a text: the bytes [begin, end).
struct LidSection {
  std::string language;
  const char* begin = nullptr;
  const char* end = nullptr;
  int32_t count = 0;
  int32_t matched = 0;
  double probability = 0;
};

// (first code point, last code point, language code, block name). 75 rows, no two overlapping;
// the Latin blocks and the main Cyrillic block are in none. Built at library load, never
// changed.
using LanguageBlock = std::tuple<uint64_t, uint64_t, std::string, std::string>;
extern const std::vector<LanguageBlock> language_blocks;

// While non-zero, identification sends its trace messages (prefix "[LID]:") to the loggers of
// the analysis runtime. Starts at 0; a host program may set it at any time.
extern std::atomic<unsigned char> lid_verbose_level;

// A language identifier. Texts are UTF-8 bytes with an explicit length, not NUL-terminated.
class LIDStoreInterface {
 public:
  virtual SectionDetectionResult identify_language(const char* text, size_t length) = 0;
  // A JSON array of {"begin_offset", "end_offset", "language"[, "text"]} covering the text.
  virtual std::string identify_language_sections(const char* text, size_t length) = 0;
  virtual ~LIDStoreInterface() = default;
};

// The identifier over the engine's word transducer. Options ("section_data", "long_names",
// "language_codes", "default_language") are read once at construction.
//
// Thread-safe: every call takes its own lookup state, so one store may serve several threads at
// once; the transducer is shared read-only.
class LIDStore : public LIDStoreInterface {
 public:
  // Throws what the engine throws when it has no transducer, what the option set throws for
  // values that are not strings, and jov::Exception "Invalid default_language option, or is not
  // in the default set: [<value>]".
  LIDStore(norvik::EngineInterface* engine, std::shared_ptr<jov::IOptions> options);
  ~LIDStore() override;
  LIDStore(const LIDStore&) = delete;
  LIDStore& operator=(const LIDStore&) = delete;

  // Never throws for bad text: malformed UTF-8 gives the language "invalid utf8".
  SectionDetectionResult identify_language(const char* text, size_t length) override;
  std::string identify_language_sections(const char* text, size_t length) override;

  const std::shared_ptr<jov::IOptions>& options() const { return options_; }
  bool section_data() const { return section_data_; }
  bool long_names() const { return long_names_; }
  const std::string& default_language() const { return default_language_; }
  const std::set<std::string>& language_codes() const { return language_codes_; }

 private:
  class LookupPool;

  // The result's language as returned: the long name when long_names is set.
  std::string display_name(const std::string& code) const;
  void finish(SectionDetectionResult& result, const ProbabilityResult& decision) const;

  std::shared_ptr<jov::IOptions> options_;
  std::unique_ptr<LookupPool> lookup_;
  bool section_data_ = false;
  bool long_names_ = false;
  std::string default_language_ = "EN";
  std::set<std::string> language_codes_;
};

// A new LIDStore for the engine's transducer; what the construction throws leaves it.
std::shared_ptr<LIDStoreInterface> createStore(norvik::EngineInterface* engine,
                                               const std::shared_ptr<jov::IOptions>& options);

// The engine's shared word transducer; throws jov::Exception for a null engine and passes on
// what the engine throws.
std::shared_ptr<jov::tlex::TLex> load_lid_fst(norvik::EngineInterface* engine);

// Block votes of every code point of the text: `count` code points, `matched` those in a block,
// 5 per code point for the block's code. Throws utfcpp's exceptions for malformed UTF-8.
SectionDetectionResult character_range_detection(const char* text, size_t length);

using LanguageVote = std::pair<std::string, LidLanguageData>;
// Given the value, the best and the second entry and the probability to set, the index of the
// winning entry (0 or 1), or -1 for nothing decided.
using Condition = std::function<int(int, LanguageVote, LanguageVote, double&)>;

// Scores every tally (total × count ÷ value), sorts by score and lets the condition choose
// between the two best; a single tally wins with 1.0, none gives { "", 0 }.
ProbabilityResult get_probability(LanguageTally data, int value, Condition condition);

// Used at the checkpoints: the best wins when its score leads the second's by 30 % of it.
extern const Condition default_condition;
// Used at the end of a text and for the block fallback: weighs the vote counts as well.
extern const Condition small_buffer_condition;

// True when the result was decided from the text on more than 2 words.
bool valid_condition(const SectionDetectionResult& result);

// Averages from's probability into into's when it is above 0.5; into always takes from's count
// and matched.
void update_probability(SectionDetectionResult& into, const SectionDetectionResult& from);

// Called after each section is recorded; does nothing.
void add_section(std::ostream& out, const std::string& language, const char* text,
                 const char* begin, const char* end, bool section_data);

// Writes the language, "," and the probability.
std::ostream& operator<<(std::ostream& out, const ProbabilityResult& result);

}  // namespace lid
}  // namespace jov
