// Language identification over the engine's word transducer: word votes, block votes, the
// decision conditions and the cutting of a text into sections.
#include "runtime/language/lid_store.h"

#include <unicode/uchar.h>
#include <utf8.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <sstream>

#include "core-tlex/tlex.h"
#include "core-tlex/word_lookup.h"
#include "runtime/document/engine_interface.h"
#include "runtime/language/core/language_map.h"
#include "util/exception.h"
#include "util/json_escape.h"
#include "util/logger.h"
#include "util/options.h"
#include "util/output.h"
#include "util/string_utils.h"

namespace jov {
namespace lid {

// Each entry is first code point, last code point (both inclusive), language code and block name.
// The entries are not in code point order, so character_range_detection scans the whole table and
// cannot search it by bisection. Several blocks may share one code; their votes then add up in one
// tally.
const std::vector<LanguageBlock> language_blocks = {
    {0x0370, 0x03FF, "EL", "Greek and Coptic"},
    {0xA8E0, 0xA8FF, "HI", "Devanagari Extended"},
    {0x0A80, 0x0AFF, "HI", "Gujarati"},
    {0xA980, 0xA9DF, "JV", "Javanese"},
    {0xAA80, 0xAADF, "TH", "Tai Viet"},
    {0xAC00, 0xD7AF, "KO", "Hangul Syllables"},
    {0x0B80, 0x0BFF, "TA", "Tamil"},
    {0x0C00, 0x0C7F, "TE", "Telugu"},
    {0x0C80, 0x0CFF, "TE", "Kannada"},
    {0x0D00, 0x0D7F, "ML", "Malayalam"},
    {0x0E00, 0x0E7F, "TH", "Thai"},
    {0x0E80, 0x0EFF, "LO", "Lao"},
    {0x0F00, 0x0FFF, "BO", "Tibetan"},
    {0xFB50, 0xFDFF, "AR", "Arabic Presentation Forms-A"},
    {0xFE70, 0xFEFF, "AR", "Arabic Presentation Forms-B"},
    {0xFF00, 0xFFEF, "JA", "Halfwidth and Fullwidth Forms"},
    {0x1A20, 0x1AAF, "TH", "Tai Tham"},
    {0x1B00, 0x1B7F, "IN", "Balinese"},
    {0x1B000, 0x1B0FF, "JA", "Kana Supplement"},
    {0x1B80, 0x1BBF, "", "Sundanese"},
    {0x1B100, 0x1B12F, "", "Kana Extended-A"},
    {0x1B130, 0x1B16F, "", "Small Kana Extension"},
    {0x1B170, 0x1B2FF, "", "Nushu"},
    {0x1BC0, 0x1BFF, "", "Batak"},
    {0x1BC00, 0x1BC9F, "", "Duployan"},
    {0x1BCA0, 0x1BCAF, "", "Shorthand Format Controls"},
    {0x1C00, 0x1C4F, "", "Lepcha"},
    {0x1C50, 0x1C7F, "", "Ol Chiki"},
    {0x1C80, 0x1C8F, "", "Cyrillic Extended-C"},
    {0x1C90, 0x1CBF, "", "Georgian Extended"},
    {0x1CC0, 0x1CCF, "IN", "Sundanese Supplement"},
    {0x1F00, 0x1FFF, "EL", "Greek Extended"},
    {0x2A700, 0x2B73F, "ZH", "CJK Unified Ideographs Extension C"},
    {0x2B740, 0x2B81F, "ZH", "CJK Unified Ideographs Extension D"},
    {0x2B820, 0x2CEAF, "ZH", "CJK Unified Ideographs Extension E"},
    {0x2CEB0, 0x2EBEF, "ZH", "CJK Unified Ideographs Extension F"},
    {0x2D00, 0x2D2F, "KA", "Georgian Supplement"},
    {0x2E80, 0x2EFF, "ZH", "CJK Radicals Supplement"},
    {0x2F00, 0x2FDF, "ZH", "Kangxi Radicals"},
    {0x2F800, 0x2FA1F, "ZH", "CJK Compatibility Ideographs Supplement"},
    {0x4E00, 0x9FFF, "ZH", "CJK Unified Ideographs"},
    {0x08A0, 0x08FF, "AR", "Arabic Extended-A"},
    {0x10A0, 0x10FF, "KA", "Georgian"},
    {0x10A60, 0x10A7F, "AR", "Old South Arabian"},
    {0x10A80, 0x10A9F, "AR", "Old North Arabian"},
    {0x11FC0, 0x11FFF, "TA", "Tamil Supplement"},
    {0x30A0, 0x30FF, "JA", "Katakana"},
    {0x31C0, 0x31EF, "ZH", "CJK Strokes"},
    {0x31F0, 0x31FF, "JA", "Katakana Phonetic Extensions"},
    {0x0530, 0x058F, "HY", "Armenian"},
    {0x0590, 0x05FF, "HE", "Hebrew"},
    {0x0600, 0x06FF, "AR", "Arabic"},
    {0x0750, 0x077F, "AR", "Arabic Supplement"},
    {0x0780, 0x07BF, "AR", "Thaana"},
    {0x0800, 0x083F, "HE", "Samaritan"},
    {0x0900, 0x097F, "HI", "Devanagari"},
    {0x0980, 0x09FF, "BN", "Bengali"},
    {0x1000, 0x109F, "MY", "Myanmar"},
    {0x1100, 0x11FF, "KO", "Hangul Jamo"},
    {0x1200, 0x137F, "AM", "Ethiopic"},
    {0x1700, 0x171F, "TL", "Tagalog"},
    {0x1720, 0x173F, "TL", "Hanunoo"},
    {0x1740, 0x175F, "TL", "Buhid"},
    {0x1760, 0x177F, "TL", "Tagbanwa"},
    {0x1780, 0x17FF, "KM", "Khmer"},
    {0x1800, 0x18AF, "MN", "Mongolian"},
    {0x1900, 0x194F, "BO", "Limbu"},
    {0x1950, 0x197F, "TH", "Tai Le"},
    {0x1980, 0x19DF, "TH", "New Tai Lue"},
    {0x3040, 0x309F, "JA", "Hiragana"},
    {0x3100, 0x312F, "ZH", "Bopomofo"},
    {0x3130, 0x318F, "KO", "Hangul Compatibility Jamo"},
    {0x3190, 0x319F, "ZH", "Kanbun"},
    {0x3300, 0x33FF, "JA", "CJK Compatibility"},
    {0x3400, 0x4DBF, "ZH", "CJK Unified Ideographs Extension A"},
};

// Zero silences lid_log before it reaches the logger. It is atomic because calls on several
// threads read it while another may change it.
std::atomic<unsigned char> lid_verbose_level{0};

namespace {

// Number of words voted on between two attempts to decide early, so that a long text in one clear
// language need not be read to its end.
constexpr int kCheckpointWords = 250;
// Weight that one code point adds to the language of its block.
constexpr int kBlockVote = 5;
// No block starts below this code point, so plain Latin text skips the table.
constexpr uint32_t kFirstBlockCodePoint = 0x0370;
// Returned in place of a language, so identify_language_sections has to compare against it before
// it takes a result as a language.
const char* const kInvalidUtf8 = "invalid utf8";

// The message is composed only when logging is on, so the callbacks passed in must not do work
// that the identification depends on.
template <typename Compose>
void lid_log(unsigned short level, Compose&& compose) {
  // Relaxed order is enough: the level guards no other data, and a call that sees an old value
  // merely logs a little more or less.
  if (lid_verbose_level.load(std::memory_order_relaxed) == 0) return;
  wlog::log(wlog::kRuntimeComponent, level, [&](std::ostream& out) {
    out << "[LID]:";
    compose(out);
  });
}

// Adds without leaving the 32-bit range: weights come from the transducer's outputs.
int32_t add_clamped(int32_t a, int64_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// The total holds the summed weights and the count the number of votes. Both matter, because
// get_probability multiplies them: two votes of 5 score twice as much as one vote of 10.
void add_vote(LanguageTally& data, const std::string& code, int64_t weight) {
  auto it = data.find(code);
  if (it == data.end()) {
    LidLanguageData tally;
    tally.total = add_clamped(0, weight);
    tally.count = 1;
    data.emplace(code, tally);
  } else {
    it->second.total = add_clamped(it->second.total, weight);
    it->second.count += 1;
  }
}

// The digits after the code, read as strtol reads them (0 when none follow).
int64_t output_weight(const std::string& output) {
  // Skips the two-letter code, so "EN12" gives 12. The output must hold at least two characters,
  // which the caller checks; with exactly two, the pointer is at the terminator and the weight is
  // 0.
  return std::strtol(output.c_str() + 2, nullptr, 10);
}

// Lower-cases a leading ASCII capital; false when a later byte is an ASCII capital (all-caps
// words and words like "iPhone" say little about the language).
bool normalise_word(std::string& word) {
  // Starts at the second byte, so "House" passes and becomes "house". Looking at single bytes is
  // enough in UTF-8, as no byte of a multibyte character falls in the ASCII range; capitals
  // outside ASCII are therefore neither found nor lowered.
  for (size_t i = 1; i < word.size(); ++i) {
    if (word[i] >= 'A' && word[i] <= 'Z') return false;
  }
  if (!word.empty() && word[0] >= 'A' && word[0] <= 'Z')
    word[0] = static_cast<char>(word[0] - 'A' + 'a');
  return true;
}

// Digits, symbols and combining marks are not in this set, so they neither end a word nor split
// it: "abc1d" stays one word.
bool is_word_end(uint32_t cp) { return u_isspace(cp) || u_iscntrl(cp) || u_ispunct(cp); }

// Bytes of the form 10xxxxxx carry on a code point begun earlier. In C3 A9, the A9 masked with C0
// gives 80, so a cut before it would split the character.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// WordLookup keeps matching buffers between the steps of a lookup, so each call borrows one of
// its own; a pool keeps them so a call makes none once warm.
class LIDStore::LookupPool {
 public:
  explicit LookupPool(tlex::TLexPtr tlex) : tlex_(std::move(tlex)) {}

  // Holds one lookup for the length of a scope. The destructor hands it back, so it also returns
  // to the pool when decoding throws halfway through a text. A lease keeps a reference to the pool
  // and must not outlive it.
  class Lease {
   public:
    explicit Lease(LookupPool& pool) : pool_(pool), lookup_(pool.take()) {}
    ~Lease() { pool_.give(std::move(lookup_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    tlex::WordLookup& operator*() const { return *lookup_; }

   private:
    LookupPool& pool_;
    std::unique_ptr<tlex::WordLookup> lookup_;
  };

 private:
  std::unique_ptr<tlex::WordLookup> take() {
    {
      // The lock covers only the free list and is released before a new lookup is built below, so
      // a call that finds the list empty does not hold up the others.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<tlex::WordLookup> lookup = std::move(free_.back());
        free_.pop_back();
        return lookup;
      }
    }
    return std::make_unique<tlex::WordLookup>(tlex_, nullptr);
  }
  // Nothing is removed for good, so the pool grows to the largest number of leases held at once
  // and stays at that size until the store is destroyed.
  void give(std::unique_ptr<tlex::WordLookup> lookup) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(lookup));
  }

  tlex::TLexPtr tlex_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<tlex::WordLookup>> free_;
};

std::shared_ptr<jov::tlex::TLex> load_lid_fst(norvik::EngineInterface* engine) {
  if (engine == nullptr) {
    std::ostringstream message;
    message << "Could not load language identification data: no engine";
    throw jov::Exception(message);
  }
  return engine->get_language_identifier_data();
}

LIDStore::LIDStore(norvik::EngineInterface* engine, std::shared_ptr<jov::IOptions> options)
    : options_(std::move(options)) {
  // There are two ways to fail here: load_lid_fst throws for a null engine, and an engine that
  // returns no transducer is caught by the test below. After this point the pool has a transducer.
  tlex::TLexPtr tlex = load_lid_fst(engine);
  if (!tlex) {
    std::ostringstream message;
    message << "Could not load language identification data. [lid.fst]";
    throw jov::Exception(message);
  }
  lookup_ = std::make_unique<LookupPool>(std::move(tlex));
  language_codes_ = jov::language::get_language_codes();
  if (options_) {
    lid_log(wlog::kDebug, [&](std::ostream& out) { out << "Lid Options:" << options_->str(); });
    section_data_ = options_->get_bool("section_data", false);
    long_names_ = options_->get_bool("long_names", true);
    const std::string codes = options_->get("language_codes");
    // A given list replaces the built-in codes and does not extend them. Transducer outputs for
    // codes outside the set are ignored during voting.
    if (!codes.empty()) {
      language_codes_.clear();
      jov::string::split_set(language_codes_, codes, ',');
    }
    default_language_ = options_->get("default_language", default_language_);
  }
  lid_log(wlog::kTrace, [&](std::ostream& out) { out << "DEFAULT:" << default_language_; });
  for (const std::string& code : language_codes_) {
    lid_log(wlog::kTrace, [&](std::ostream& out) { out << " -- " << code; });
  }
  // Checked after the options are applied, since they can change both the default and the set: a
  // list of "EN,FR" with the default "DE" is refused. identify_language relies on this default
  // when nothing else decides.
  if (default_language_.empty() || language_codes_.count(default_language_) == 0) {
    std::ostringstream message;
    message << "Invalid default_language option, or is not in the default set: ["
            << default_language_ << "]";
    throw jov::Exception(message);
  }
}

LIDStore::~LIDStore() = default;

std::string LIDStore::display_name(const std::string& code) const {
  return long_names_ ? jov::language::longname(code, false) : code;
}

// The tallies are keyed by code, so they are read with decision.language and not with the display
// name. This is the one place that sets valid, which lets valid_condition tell a decided language
// from the default.
void LIDStore::finish(SectionDetectionResult& result, const ProbabilityResult& decision) const {
  result.valid = true;
  result.probability = decision.probability;
  result.matched = result.data[decision.language].count;
  result.language = display_name(decision.language);
}

// Tries three sources in turn: votes of the words, votes of the character blocks over the whole
// text, then the default language. Word votes may settle it early at a checkpoint, in which case
// the rest of the text is not even decoded and malformed bytes there go unnoticed.
SectionDetectionResult LIDStore::identify_language(const char* text, size_t length) {
  SectionDetectionResult result;
  lid_log(wlog::kDebug, [&](std::ostream& out) {
    out << ">> identify_language: " << length << ":";
    out.write(text, static_cast<std::streamsize>(length));
  });
  const auto log_done = [&] {
    lid_log(wlog::kInfo, [&](std::ostream& out) {
      out << "<<< " << (long_names_ ? 1 : 0) << ": identify_language, " << result.language;
    });
  };
  try {
    // Inside the try block, because utf8::next throws on malformed input; unwinding then returns
    // the lookup before the handler runs.
    LookupPool::Lease lookup(*lookup_);
    int checkpoint_words = 0;

    // Counts one word; true when a checkpoint decided the language.
    const auto vote = [&](const char* begin, const char* end) {
      std::string word(begin, end);
      if (!normalise_word(word)) {
        lid_log(wlog::kTrace,
                [&](std::ostream& out) { out << "skip_word_allcaps(" << word << ")"; });
        // A skipped word raises neither result.count nor the checkpoint counter, so a heading in
        // capitals does not dilute the scores.
        return false;
      }
      // Counts words that were looked up, found or not. It is raised before any vote is cast, so a
      // tally that holds votes implies a nonzero divisor in get_probability.
      result.count += 1;
      lid_log(wlog::kTrace, [&](std::ostream& out) { out << "lookup(" << word << ")"; });
      const std::vector<std::string> outputs = (*lookup).up(word);
      if (!outputs.empty()) {
        for (const std::string& output : outputs) {
          if (output.size() < 2) continue;
          const std::string code = output.substr(0, 2);
          if (language_codes_.count(code) == 0) continue;
          add_vote(result.data, code, output_weight(output));
          lid_log(wlog::kTrace, [&](std::ostream& out) {
            out << " collect: " << code << ":" << output.substr(2);
          });
        }
      } else {
        lid_log(wlog::kTrace, [&](std::ostream& out) { out << " not found: " << word; });
        // An unknown word still votes by its script. Its code points are summed into one vote per
        // language: a word of four Greek letters adds 20 to the total of EL but only 1 to its
        // count.
        const SectionDetectionResult blocks = character_range_detection(word.data(), word.size());
        for (const auto& [code, tally] : blocks.data) add_vote(result.data, code, tally.total);
      }
      if (++checkpoint_words < kCheckpointWords) return false;
      lid_log(wlog::kTrace, [&](std::ostream& out) {
        out << "- end results, tokens_in_chunck:" << checkpoint_words;
      });
      // Uses the stricter condition, since more text may follow and an unclear lead can wait.
      const ProbabilityResult decision =
          get_probability(result.data, result.count, default_condition);
      lid_log(wlog::kTrace, [&](std::ostream& out) { out << "- probability" << decision; });
      if (decision.language.empty()) {
        // Only the counter starts again; the votes stay. The next attempt, 250 words later,
        // therefore weighs everything read so far.
        checkpoint_words = 0;
        return false;
      }
      finish(result, decision);
      return true;
    };

    // Words: a letter opens one; it runs until white space, a control character or punctuation
    // (a "." inside it, as in "e.g", does not end it). Punctuation as the last code point of the
    // text belongs to the word, a final blank or line break does not; a word still open on a
    // letter at the end is dropped.
    const char* const end = text + length;
    const char* p = text;
    const char* word = nullptr;
    while (p < end) {
      const char* const at = p;
      // Moves p past the code point, so from here on "at" is its start and p its end.
      const uint32_t cp = utf8::next(p, end);
      const bool last = p == end;
      if (word == nullptr) {
        if (u_isalpha(cp)) word = at;
        continue;
      }
      if (u_isalpha(cp)) continue;
      // The test for the last code point must come first: peek_next at the end of the text would
      // throw, and the whole text would be reported as malformed.
      if (cp == '.' && !last) {
        const uint32_t following = utf8::peek_next(p, end);
        if (!u_isspace(following) && following != '\n') continue;
      }
      if (is_word_end(cp)) {
        const bool blank = u_isspace(cp) || u_iscntrl(cp);
        // With "Hi!" as the whole text the word is "Hi!", as p lies behind the mark; with "Hi!
        // Yes" or "Hi " it is "Hi", as "at" lies before the character that ended it.
        if (vote(word, last && !blank ? p : at)) return result;
        word = nullptr;
      } else if (last) {
        // Reached by a last code point that is neither a letter nor a word end, such as the digit
        // in "abc1", which is voted on with its word.
        if (vote(word, p)) return result;
      }
    }

    lid_log(wlog::kTrace, [&](std::ostream& out) {
      out << "- end results, tokens_in_chunck:" << checkpoint_words;
    });
    // No more text will come, so the condition for small buffers is used, which also settles close
    // scores once the leader has enough votes. With no words at all the tally is empty and the
    // decision comes back undecided.
    ProbabilityResult decision = get_probability(result.data, result.count, small_buffer_condition);
    lid_log(wlog::kTrace, [&](std::ostream& out) { out << "- probability: " << decision; });
    if (!decision.language.empty()) {
      finish(result, decision);
      log_done();
      return result;
    }

    lid_log(wlog::kTrace,
            [&](std::ostream& out) { out << " !! Thats it I gave up. We will use the default"; });
    result.data.clear();
    const SectionDetectionResult blocks = character_range_detection(text, length);
    // The divisor here is the length in bytes, not a number of words. It scales all scores alike,
    // so the lead of the first over the second does not depend on it.
    const int value = static_cast<int>(std::min<size_t>(length, INT_MAX));
    decision = get_probability(blocks.data, value, small_buffer_condition);
    lid_log(wlog::kTrace, [&](std::ostream& out) { out << "- probability: " << decision; });
    if (!decision.language.empty()) {
      finish(result, decision);
      log_done();
      return result;
    }

    lid_log(wlog::kTrace, [&](std::ostream& out) {
      out << " !!!! Known we tried everything ,Thats it I gave up. We will use the default";
    });
    // valid is not set on this path, so identify_language_sections does not mistake the default
    // for evidence of a change of language.
    result.language = display_name(default_language_);
    log_done();
  } catch (const std::exception&) {
    // Counts and votes gathered before the malformed bytes stay in the result, but valid is not
    // set, so the chunk cannot open a section of its own.
    result.language = kInvalidUtf8;
    lid_log(wlog::kInfo, [&](std::ostream& out) { out << "!!!Exception" << kInvalidUtf8; });
  }
  return result;
}

// Cuts the text into chunks at line breaks, identifies each one, and closes a section when a
// decided chunk has another language than the open section. Weak sections are then merged and the
// rest written as JSON. An empty text gives "[]".
std::string LIDStore::identify_language_sections(const char* text, size_t length) {
  lid_log(wlog::kDebug, [&](std::ostream& out) { out << "identify_language_sections"; });
  std::vector<LidSection> sections;
  std::string language;
  SectionDetectionResult current;
  const char* section_start = text;
  const char* chunk_start = text;
  int line_breaks = 0;
  size_t previous_offset = 0;
  const char* const end = text + length;

  const auto record = [&](const std::string& lang, const char* begin, const char* stop,
                          const SectionDetectionResult& r) {
    sections.push_back(LidSection{lang, begin, stop, r.count, r.matched, r.probability});
    add_section(jov::output::out(), lang, text, begin, stop, section_data_);
  };

  // A chunk ends only where a code point starts, so every chunk is whole UTF-8 when the text is.
  for (const char* p = text; p < end; ++p) {
    if (*p == '\r' || *p == '\n') {
      ++line_breaks;
      continue;
    }
    // The breaks need not be adjacent, and "\r\n" counts as two. The length is measured from the
    // start of the section, not of the chunk: with two breaks seen by offset 16, the cut waits
    // until offset 21, even in the middle of a line.
    if (line_breaks < 2 || p - section_start <= 20 || is_continuation_byte(*p)) continue;
    const SectionDetectionResult r =
        identify_language(chunk_start, static_cast<size_t>(p - chunk_start));
    if (valid_condition(r)) {
      // The first decided chunk names the open section. section_start is left alone, so undecided
      // chunks before it fall into the same section.
      if (language.empty()) {
        language = r.language;
        current = r;
      } else if (r.language == language) {
        update_probability(current, r);
      } else {
        lid_log(wlog::kTrace, [&](std::ostream& out) {
          out << " --------------\n new chunk_end: prevoffset=" << previous_offset
              << ", offset=" << (chunk_start - text);
        });
        // The old section ends where the chunk just identified began, not at p, because that chunk
        // already belongs to the new language.
        record(language, section_start, chunk_start, current);
        previous_offset = static_cast<size_t>(p - text);
        language = r.language;
        current = r;
        section_start = chunk_start;
      }
    } else {
      // An undecided chunk adds its figures to the open section and stays inside it; it cannot end
      // it.
      current.probability += r.probability;
      current.count += r.count;
      current.matched += r.matched;
    }
    chunk_start = p;
    line_breaks = 0;
  }

  if (length != 0) {
    // The loop moves chunk_start only to a position before the end, so the remainder holds at
    // least one byte.
    const SectionDetectionResult r =
        identify_language(chunk_start, static_cast<size_t>(end - chunk_start));
    // Malformed text is no language: it takes the default instead.
    const bool undecided = r.language.empty() || r.language == kInvalidUtf8;
    // Still empty here only when no earlier chunk was decided; the whole text then becomes one
    // section.
    if (language.empty()) language = undecided ? display_name(default_language_) : r.language;
    if (r.language == language) {
      update_probability(current, r);
      record(language, section_start, end, current);
    } else if (valid_condition(r)) {
      // The remainder is decided and differs, so two sections are recorded: the open one up to
      // chunk_start, and the remainder.
      record(language, section_start, chunk_start, current);
      current = r;
      record(r.language, chunk_start, end, r);
    } else {
      update_probability(current, r);
      record(language, section_start, end, current);
    }
  }

  // A section that is unsure of itself, or in the language before it, joins that one.
  std::vector<LidSection> merged;
  // Sections touch each other, so moving the end of the previous one is enough to absorb the next.
  // For EN 0.9, FR 0.4, EN 0.8, the FR section joins the first for its low probability and the
  // last for its equal language, leaving one EN section with 0.9. The first section is kept
  // however unsure it is.
  for (LidSection& section : sections) {
    if (!merged.empty() &&
        (section.probability < 0.5 || section.language == merged.back().language)) {
      merged.back().end = section.end;
    } else {
      merged.push_back(std::move(section));
    }
  }
  lid_log(wlog::kDebug, [&](std::ostream& out) { out << "[RESULTS]- Filterd Results"; });
  for (const LidSection& s : merged) {
    lid_log(wlog::kDebug, [&](std::ostream& out) {
      out << "[RESULTS] sz=" << (s.end - s.begin) << ", l=" << s.language << ", p=" << s.probability
          << ", " << s.matched << "/" << s.count;
    });
  }
  lid_log(wlog::kDebug, [&](std::ostream& out) { out << "--------------------------------\n"; });

  // Languages may come from caller options, so they are escaped like the text.
  std::string json = "[";
  for (const LidSection& s : merged) {
    // The opening bracket alone has size 1, so a larger size means an object has been written and
    // a comma is due.
    if (json.size() > 1) json += ',';
    // Offsets count bytes of the UTF-8 text, not characters, and the end offset is exclusive.
    json += "{\"begin_offset\":" + std::to_string(s.begin - text);
    json += ",\"end_offset\":" + std::to_string(s.end - text);
    json += ",\"language\":\"" + jov::json::escape_string(display_name(s.language)) + "\"";
    if (section_data_) {
      json += ",\"text\":\"" + jov::json::escape_string(std::string(s.begin, s.end)) + "\"";
    }
    json += '}';
  }
  json += ']';
  return json;
}

std::shared_ptr<LIDStoreInterface> createStore(norvik::EngineInterface* engine,
                                               const std::shared_ptr<jov::IOptions>& options) {
  return std::make_shared<LIDStore>(engine, options);
}

// Throws on malformed UTF-8; identify_language calls it inside its try block and turns that into
// its own result. Code points outside the table raise only the count.
SectionDetectionResult character_range_detection(const char* text, size_t length) {
  SectionDetectionResult result;
  const char* const end = text + length;
  for (const char* p = text; p < end;) {
    const uint32_t cp = utf8::next(p, end);
    result.count += 1;
    if (cp < kFirstBlockCodePoint) continue;
    for (const LanguageBlock& block : language_blocks) {
      if (std::get<0>(block) <= cp && cp <= std::get<1>(block)) {
        result.matched += 1;
        // Two Hiragana characters give JA a total of 10 and a count of 2.
        add_vote(result.data, std::get<2>(block), kBlockVote);
      }
    }
  }
  return result;
}

// Scores each language as total times count divided by value, ranks them and lets the condition
// judge the best two. A total of 20 from 2 votes with a value of 4 scores 10. An empty language in
// the answer means undecided.
ProbabilityResult get_probability(LanguageTally data, int value, Condition condition) {
  std::vector<LanguageVote> votes;
  votes.reserve(data.size());
  for (auto& [code, tally] : data) {
    LidLanguageData scored = tally;
    // The cast comes first, so the product is formed in floating point and cannot overflow an
    // integer.
    scored.score = static_cast<double>(tally.total) * tally.count / value;
    votes.emplace_back(code, scored);
  }
  std::sort(votes.begin(), votes.end(), [](const LanguageVote& a, const LanguageVote& b) {
    return a.second.score > b.second.score;
  });
  if (votes.empty()) return {};
  // A sole candidate wins with full probability without asking the condition, even on a single
  // vote.
  if (votes.size() == 1) return {votes[0].first, 1.0};
  double p = 0;
  // The condition returns an index into the ranked votes, or -1 for undecided, and writes the
  // probability through p.
  const int r = condition(value, votes[0], votes[1], p);
  if (r == -1) return {"", p};
  // A probability of zero is also undecided. That covers a leader with score 0, for which both
  // conditions return index 0 but leave p untouched.
  if (p == 0 || r < 0 || static_cast<size_t>(r) >= votes.size()) return {};
  return {votes[static_cast<size_t>(r)].first, p};
}

// Accepts the leader when it is ahead by at least 30 percent of its own score: 10 against 6 gives
// 0.4 and is accepted, 10 against 8 gives 0.2 and is not. The zero test keeps the division
// defined.
const Condition default_condition = [](int, LanguageVote a, LanguageVote b, double& p) {
  if (a.second.score == 0) return 0;
  const double m = (a.second.score - b.second.score) / a.second.score;
  if (m >= 0.3) {
    p = m;
    return 0;
  }
  p = 0;
  return -1;
};

// A clear lead with at least three votes wins outright, and a narrow one with three votes or fewer
// is undecided. What remains is settled by the number of votes alone.
const Condition small_buffer_condition = [](int v, LanguageVote a, LanguageVote b, double& p) {
  if (a.second.score == 0) return 0;
  const double m = (a.second.score - b.second.score) / a.second.score;
  p = m;
  if (m >= 0.3 && a.second.count > 2) return 0;
  if (m < 0.3 && a.second.count <= 3) return -1;
  const double value = v;
  // With v = 10 and counts 5 and 3, p is (0.5 - 0.3) / 10 = 0.02, and the leader wins. Counts 4
  // and 6 give -0.02, so the second candidate is picked for its greater number of votes. Equal
  // counts give 0, which get_probability treats as undecided. Values this small lie under the 0.5
  // that a section needs to stand alone.
  p = (a.second.count / value - b.second.count / value) / value;
  return p < 0 ? 1 : 0;
};

// Requires at least three counted words, so a very short chunk cannot start a new section.
bool valid_condition(const SectionDetectionResult& result) {
  return result.valid && result.count > 2;
}

// Averages only with a confident chunk: 0.8 and 0.6 give 0.7, while a chunk at 0.5 or less leaves
// the probability as it was. The count and matched figures are replaced, not summed, so they
// describe the latest chunk.
void update_probability(SectionDetectionResult& into, const SectionDetectionResult& from) {
  if (from.probability > 0.5) into.probability = (from.probability + into.probability) * 0.5;
  into.count = from.count;
  into.matched = from.matched;
}

void add_section(std::ostream&, const std::string&, const char*, const char*, const char*, bool) {}

std::ostream& operator<<(std::ostream& out, const ProbabilityResult& result) {
  return out << result.language << "," << result.probability;
}

}  // namespace lid
}  // namespace jov
