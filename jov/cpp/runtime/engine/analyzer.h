// The per-language analysis driver: the settings documents see (AnalyzerBase) and the steps
// that turn an input into a document's annotations.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "runtime/document/analyzer_base.h"
#include "qel/option_keys.h"

namespace jov {
namespace norvik {

class Annotation;
class Blackboard;

// Always owned by a std::shared_ptr; immutable after construction, so several threads may
// analyse with one analyzer, each with its own blackboard.
class Analyzer : public AnalyzerBase {
 public:
  // The base's settings, with the rule layer's function runner and the engine's profiler
  // factory for its documents.
  Analyzer(std::shared_ptr<EngineInterface> engine, std::shared_ptr<LanguageModule> module,
           std::shared_ptr<jov::IOptions> options);

  // Analyses one input into an empty blackboard by the call option "input_type" ("" or
  // "text", "document", "json"), between the "open_document" and "close_document" triggers.
  // Returns false, having done nothing else, when "open_document" refused the document.
  // `text` need not be NUL-terminated; the blackboard keeps a copy of it, and the caller's
  // bytes are only read during the call. Throws jov::Exception
  // "Input type not supported: [text,json]", "Invalid utf8 character." for invalid UTF-8, the
  // import's and the steps' errors; "close_document" fires on every exit after a successful
  // open, and what was built before an error stays. std::bad_weak_ptr when the analyzer is
  // not owned by a shared pointer. Thread-safe: one blackboard per call.
  bool generate(Blackboard& blackboard, const char* text, std::size_t length);
  // Finishes a blackboard whose annotations are in place: additional lexicon lookups,
  // disambiguation and tagging between the two triggers. Errors as above.
  bool generate(Blackboard& blackboard);
  // Sentences and tokens by the splitter "sentyziser" names ("icu" or the rule-based one),
  // then the lexicon lookups and the sentence repair, over the blackboard's copy of `text`.
  void text_to_annotations(Blackboard& blackboard, const char* text, std::size_t length);
  // Sentences by ICU's sentence iterator of the tokenizer locale, lines ending in a
  // "multiline" connector joined (at most four joins per sentence), pieces under three UTF-16
  // units dropped, each sentence tokenized. Builds the blackboard's offset table when it has
  // none. Throws jov::Exception naming the locale when ICU cannot make the iterator.
  void text_to_annotations_icu(Blackboard& blackboard, const char* text, std::size_t length);

  // Splits plain text into tokenised sentences with the rule-based splitter, reading
  // "sentyziser" (get_sentyziser_option) and the analyzer's "resolve_hyphen" (default true).
  // With the hyphen repair on, `text` is rewritten in place and keeps its length. Throws
  // jov::Exception "Could not process document: ..."; sentences made before stay.
  void text_to_annotations_v2(Blackboard& blackboard, char* text, std::size_t length);
  // The option of the blackboard's options (call options, then the analyzer's) when they have
  // the key, else the language configuration's value ("" when it lacks it), else "3" for
  // "sentyziser" and "" for "tokenizer_locale" when the analyzer has no language data.
  std::string get_sentyziser_option(const Blackboard& blackboard) const;
  std::string get_tokenizer_locale(const Blackboard& blackboard) const;

 private:
  // text_to_annotations' splitting step, over the blackboard's copy of the text.
  void split_text(Blackboard& blackboard, char* text, std::size_t length);
};

// Keeps, of each token whose readings came from a compound lookup, the first reading and
// every later one with fewer component readings than all kept before it. Always true.
bool auto_disambiguate(Blackboard& blackboard);
// Scores the readings of every sentence token with two or more readings against the
// language's postagger and keeps the best (the document's lookup data must hold a postagger).
// Always true.
bool disambiguate(Blackboard& blackboard);

// The lexicon lookups and the sentence repair over the sentences of the blackboard's document
// from `first` on (the document's annotations after it in list order), as
// add_dictionary_lookup_information then fix_sentences give them; with `tag`, also generate's
// disambiguation and tagging steps. The sentences go through the steps in batches of a few
// kilobytes of text, a batch tagged once its repair (which only splits sentences) is settled,
// before the next one is looked up: the readings the taggers drop never all live at once.
// One blackboard, one thread.
void analyse_sentences(Blackboard& blackboard, Annotation* first, bool tag);

}  // namespace norvik
}  // namespace jov
