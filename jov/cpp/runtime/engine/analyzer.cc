// The analyzer: its construction and the steps that turn one input into a document's
// sentences, tokens and readings between the two document triggers.
#include "runtime/engine/analyzer.h"

#include <utf8.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "runtime/document/annotation_printer.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/engine_interface.h"
#include "runtime/document/shared_readings.h"
#include "runtime/engine/json_import.h"
#include "runtime/engine/plugin_collection.h"
#include "runtime/engine/profiler.h"
#include "runtime/language/core/language_module.h"
#include "runtime/language/core/offset_table.h"
#include "runtime/language/hmm_tagger.h"
#include "runtime/language/morphology_pass.h"
#include "runtime/language/pos_disambiguation.h"
#include "runtime/language/sentence_repair.h"
#include "runtime/rules/instance_stores.h"
#include "runtime/rules/rule_functions.h"
#include "runtime/rules/short_term_store.h"
#include "util/exception.h"
#include "util/logger.h"
#include "util/output.h"

namespace jov {
namespace norvik {
namespace {

[[noreturn]] void fail(const char* text) {
  std::ostringstream message;
  message << text;
  throw jov::Exception(message);
}

// Names the document and the first byte that is no UTF-8, so the input can be mended.
[[noreturn]] void fail_utf8(const Blackboard& blackboard, const char* text, std::size_t length) {
  std::ostringstream message;
  message << "Invalid utf8 character.";
  if (text != nullptr) {
    const char* bad = utf8::find_invalid(text, text + length);
    if (bad != text + length) message << " First invalid byte at offset " << (bad - text) << '.';
  }
  const std::string id = blackboard.call_options ? blackboard.call_options->get("id") : "";
  if (!id.empty()) message << " Input: " << id;
  throw jov::Exception(message);
}

// Fires "close_document" when the scope ends after a successful open, also on an error; an
// error of the trigger itself is then dropped so that the first error goes on unchanged.
class CloseDocument {
 public:
  explicit CloseDocument(Blackboard& blackboard) : blackboard_(blackboard) {}
  ~CloseDocument() noexcept(false) {
    if (!armed_) return;
    if (std::uncaught_exceptions() > exceptions_) {
      try {
        close_document(blackboard_);
      } catch (...) {
      }
      return;
    }
    close_document(blackboard_);
  }
  void arm() { armed_ = true; }

 private:
  Blackboard& blackboard_;
  bool armed_ = false;
  int exceptions_ = std::uncaught_exceptions();
};

void print_annotations(const Blackboard& blackboard) {
  if (!blackboard.debug_options["print_annotations"]) return;
  RawAnnotationPrinter printer(&output::out());
  printer.visit(*blackboard.document);
}

bool has_postagger(const Blackboard& blackboard) {
  return blackboard.morph_data && blackboard.morph_data->postagger;
}

bool postagger_step(const Blackboard& blackboard) {
  return has_postagger(blackboard) &&
         blackboard.option_view->get_bool(qel::analyzer::option::disambiguate, true);
}

bool hmm_step(const Blackboard& blackboard) {
  return blackboard.option_view->get_bool(qel::analyzer::option::hmm, true) &&
         core::hmm::can_execute(blackboard);
}

void disambiguate_and_tag(Blackboard& blackboard) {
  if (postagger_step(blackboard)) {
    auto_disambiguate(blackboard);
    disambiguate(blackboard);
  }
  if (hmm_step(blackboard)) core::hmm::execute(blackboard);
}

void keep_fewer_components(Token* token) {
  const MorphData* best = nullptr;
  for (auto reading = token->readings.begin(); reading != token->readings.end();) {
    if (best == nullptr || reading->components.size() < best->components.size()) {
      best = &*reading;
      ++reading;
    } else {
      reading = token->readings.erase(reading);
    }
  }
}

void auto_disambiguate_token(Annotation* a) {
  if (a->kind != Annotation::kToken) return;
  auto* token = static_cast<Token*>(a);
  if (token->token_flags.test(token_flag::compound)) keep_fewer_components(token);
}

void disambiguate_sentence(disambiguation::Engine& engine, AnnotationCollection& sentence) {
  engine.reset(&sentence);
  for (AnnotationIterator at = sentence.begin(); at != sentence.end(); ++at) {
    if (at->kind != Annotation::kToken) continue;
    if (static_cast<Token*>(*at)->readings.size() < 2) continue;
    engine(at);
    engine.remove_irrelevant(at);
  }
}

// analyse_sentences takes sentences in batches of about this much text: a step's tables stay
// in the caches over a batch, and the readings the taggers drop live only as long as one.
constexpr int64_t kBatchBytes = 32 * 1024;

// disambiguate_and_tag's steps one sentence at a time; each sentence's steps touch only that
// sentence, so the order of sentences does not change what they give.
class SentenceTagger {
 public:
  explicit SentenceTagger(Blackboard& blackboard) : blackboard_(blackboard) {
    if (postagger_step(blackboard)) postagger_.emplace(*blackboard.morph_data);
    if (hmm_step(blackboard)) {
      core::hmm::EngineInterface& slot = core::hmm::get_store(blackboard);
      // Another tagger in the blackboard's slot gets the whole document at the end.
      hmm_ = dynamic_cast<core::hmm::detail::engine*>(&slot) != nullptr ? kEachSentence
                                                                        : kWholeDocument;
    }
  }

  // A token that lies in the document collection itself.
  void loose(Annotation* a) {
    if (postagger_) auto_disambiguate_token(a);
  }

  void sentence(Sentence& sentence) {
    if (postagger_) {
      for (Annotation* a = sentence.collection.front(); a != nullptr; a = a->next) {
        auto_disambiguate_token(a);
      }
      disambiguate_sentence(*postagger_, sentence.collection);
    }
    if (hmm_ == kEachSentence) core::hmm::sentence(blackboard_, sentence);
  }

  void finish() {
    if (hmm_ == kWholeDocument) core::hmm::execute(blackboard_);
  }

  // Whether the readings are settled once a sentence is through `sentence`.
  bool settles_each_sentence() const { return hmm_ != kWholeDocument; }

 private:
  enum Hmm { kNone, kEachSentence, kWholeDocument };
  Blackboard& blackboard_;
  std::optional<disambiguation::Engine> postagger_;
  Hmm hmm_ = kNone;
};

}  // namespace

Analyzer::Analyzer(std::shared_ptr<EngineInterface> engine,
                   std::shared_ptr<LanguageModule> module, std::shared_ptr<jov::IOptions> options)
    : AnalyzerBase(std::move(engine), std::move(module), std::move(options)) {
  instance_store = instances::long_term::create_store(this->engine, this->options);
  function_runner = rule_function_runner();
  profiler_factory = &profiler::make_profiler;
  short_term_store_factory = instances::short_term::create_store;
}

bool Analyzer::generate(Blackboard& blackboard, const char* text, std::size_t length) {
  blackboard.set_analyzer(shared_from_this());
  if (!open_document(blackboard)) return false;
  {
    CloseDocument close(blackboard);
    close.arm();
    try {
      const std::string input_type =
          blackboard.call_options ? blackboard.call_options->get(qel::analyzer::option::input_type)
                                  : std::string();
      if (input_type.empty() || input_type == "text") {
        // Without a language nothing can be split; the document stays empty.
        if (!blackboard.language_module) return true;
        char* own = blackboard.keep_input_text(text, length);
        blackboard.offset_table = generate_offset_mappings(own, static_cast<int>(length));
        split_text(blackboard, own, length);
        analyse_sentences(blackboard, blackboard.document->first(), true);
        engine->collect_volume_size(length);
      } else if (input_type == "document") {
        add_dictionary_lookup_information(blackboard);
      } else if (input_type == "json") {
        json_to_annotations_v2(blackboard, text, length);
        generate(blackboard);
      } else {
        fail("Input type not supported: [text,json]");
      }
    } catch (const utf8::exception&) {
      fail_utf8(blackboard, text, length);
    }
  }
  print_annotations(blackboard);
  return true;
}

bool Analyzer::generate(Blackboard& blackboard) {
  blackboard.set_analyzer(shared_from_this());
  if (!open_document(blackboard)) return false;
  {
    CloseDocument close(blackboard);
    close.arm();
    try {
      jov::wlog::log(jov::wlog::kRuntimeComponent, jov::wlog::kTrace,
                     [](std::ostream& out) { out << "BEGIN process document"; });
      additional_dictionary_lookup_information(blackboard);
      disambiguate_and_tag(blackboard);
    } catch (const utf8::exception&) {
      fail("Invalid utf8 character.");
    }
  }
  print_annotations(blackboard);
  return true;
}

void Analyzer::text_to_annotations(Blackboard& blackboard, const char* text, std::size_t length) {
  split_text(blackboard, blackboard.keep_input_text(text, length), length);
  analyse_sentences(blackboard, blackboard.document->first(), false);
}

void Analyzer::split_text(Blackboard& blackboard, char* text, std::size_t length) {
  if (get_sentyziser_option(blackboard) == "icu") {
    text_to_annotations_icu(blackboard, text, length);
  } else {
    // The rule-based splitter may rewrite hyphenated line breaks: in the blackboard's copy.
    text_to_annotations_v2(blackboard, text, length);
  }
}

void analyse_sentences(Blackboard& blackboard, Annotation* first, bool tag) {
  std::optional<SentenceTagger> tagger;
  if (tag) tagger.emplace(blackboard);
  SentenceRepair repair(&blackboard);
  // Tagged, most tokens hold one of a few sets of readings: they share one copy of each.
  SharedReadings* shared = nullptr;
  if (tagger && tagger->settles_each_sentence()) shared = &shared_readings_of(blackboard);
  slot_pool::Local& pool = slot_pool::here();  // reached once: each reach is a call
  for (Annotation* batch = first; batch != nullptr;) {
    Annotation* stop = batch;  // the batch ends before it
    for (int64_t bytes = 0; stop != nullptr && bytes < kBatchBytes; stop = stop->next) {
      if (stop->kind != Annotation::kSentence) continue;
      add_morphdata(blackboard, *static_cast<Sentence*>(stop));
      bytes += stop->end - stop->begin;
    }
    // A split puts the sentence it makes right after the one repaired, so before `stop`.
    for (Annotation* a = batch; a != stop; a = a->next) {
      if (a->kind == Annotation::kSentence) a = repair.repair(static_cast<Sentence*>(a));
    }
    if (tagger) {
      for (Annotation* a = batch; a != stop; a = a->next) {
        if (a->kind == Annotation::kSentence) {
          tagger->sentence(*static_cast<Sentence*>(a));
        } else {
          tagger->loose(a);
        }
        // While the sentence is in the caches.
        if (shared != nullptr) share_readings(*shared, a, a->next, pool);
      }
    }
    batch = stop;
  }
  repair.finish();
  if (tagger) tagger->finish();
}

bool auto_disambiguate(Blackboard& blackboard) {
  for (Annotation* a = blackboard.document->front(); a != nullptr; a = a->next) {
    if (a->kind == Annotation::kSentence) {
      for (Annotation* inner = static_cast<Sentence*>(a)->collection.front(); inner != nullptr;
           inner = inner->next) {
        auto_disambiguate_token(inner);
      }
    } else {
      auto_disambiguate_token(a);
    }
  }
  return true;
}

bool disambiguate(Blackboard& blackboard) {
  disambiguation::Engine engine(*blackboard.morph_data);
  for (Annotation* a = blackboard.document->front(); a != nullptr; a = a->next) {
    if (a->kind == Annotation::kSentence) {
      disambiguate_sentence(engine, static_cast<Sentence*>(a)->collection);
    }
  }
  return true;
}

}  // namespace norvik
}  // namespace jov
