// The analyzer's ICU sentence splitter: sentence boundaries from ICU, lines that end in a
// connector character joined, each sentence tokenized.
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <sstream>
#include <string>

#include "runtime/document/blackboard.h"
#include "runtime/engine/analyzer.h"
#include "runtime/language/core/offset_table.h"
#include "runtime/language/tokenizer.h"
#include "util/exception.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace {

constexpr char16_t kLineFeed = u'\n';
constexpr int kMostTries = 5;  // one sentence joins over at most four boundaries

std::unique_ptr<icu::BreakIterator> sentence_iterator(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createSentenceInstance(
      locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str()), status));
  if (U_FAILURE(status) || !iterator) {
    std::ostringstream message;
    message << "Could not create the sentence iterator for the locale [" << locale
            << "]: " << u_errorName(status);
    throw jov::Exception(message);
  }
  return iterator;
}

// True when the boundary `cur` ends a line whose last character before blanks is a connector.
bool joins(const icu::UnicodeString& text, int32_t cur, int32_t prev,
           const std::string& connectors) {
  const int32_t n = text.length();
  if (cur == n) return false;
  if (cur < n && text.charAt(cur) == kLineFeed) return false;  // an empty line follows
  if (cur < 1 || text.charAt(cur - 1) != kLineFeed) return false;
  if (cur - 2 < prev) return false;                  // the line feed alone
  if (text.charAt(cur - 2) == kLineFeed) return false;  // an empty line
  int32_t i = cur - 2;
  while (i > 0 && (text.charAt(i) == u' ' || text.charAt(i) == u'\t')) --i;
  const char16_t c = text.charAt(i);
  for (const char connector : connectors) {
    if (c == static_cast<char16_t>(static_cast<unsigned char>(connector))) return true;
  }
  return false;
}

}  // namespace

void Analyzer::text_to_annotations_icu(Blackboard& blackboard, const char* text,
                                       std::size_t length) {
  // Without a table of its own the document's UTF-16 indices would be taken for byte offsets.
  if (!blackboard.offset_table) {
    blackboard.offset_table = generate_offset_mappings(text, static_cast<int>(length));
  }
  const std::shared_ptr<OffsetTable> offsets = blackboard.offset_table;
  const std::string locale = get_tokenizer_locale(blackboard);
  std::unique_ptr<icu::BreakIterator> iterator = sentence_iterator(locale);
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text, static_cast<int32_t>(length)));
  iterator->setText(unicode);

  const std::string connectors = option(qel::analyzer::option::multiline);
  const bool joining = !connectors.empty();
  if (joining) {
    jov::wlog::log(jov::wlog::kRuntimeComponent, jov::wlog::kDebug, [&](std::ostream& out) {
      out << "Sentence Connectors: [" << connectors << "]";
    });
  }

  int32_t start = iterator->first();
  int32_t cur = iterator->next();
  int32_t prev = start;
  int tries = 1;
  while (cur != icu::BreakIterator::DONE) {
    if (joining && joins(unicode, cur, prev, connectors) && tries < kMostTries) {
      ++tries;
      prev = cur;
      cur = iterator->next();
      continue;
    }
    if (cur - start >= 3) {
      const auto begin = static_cast<int32_t>(offsets->utf16_to_byte(static_cast<std::size_t>(start)));
      const auto end = static_cast<int32_t>(offsets->utf16_to_byte(static_cast<std::size_t>(cur)));
      auto* sentence = new Sentence(begin, end);
      blackboard.document->push_back(sentence);
      tokenize(blackboard, text + begin, text + end);
      if (sentence->collection.empty()) {
        blackboard.document->unlink(sentence);
        delete sentence;
      } else {
        blackboard.sentences.emplace_back(static_cast<uint32_t>(begin), SentenceInfo(sentence));
      }
    }
    start = cur;
    prev = cur;
    tries = 1;
    cur = iterator->next();
  }
}

}  // namespace norvik
}  // namespace jov
