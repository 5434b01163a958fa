// Conjecture application: the remembered texts as one lexicon, looked up at every token.
#include "runtime/rules/conjecture_application.h"

#include <fst/vector-fst.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <utf8.h>

#include "core-tlex/builder.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/text_streams.h"
#include "runtime/language/core/lexicon_facade.h"
#include "runtime/rules/conjecture.h"
#include "util/logger.h"

namespace jov {
namespace norvik {

namespace {

using conjecture::ConceptData;
using conjecture::Conjector;
using conjecture::without_removed_characters;

template <typename Compose>
void trace(Compose&& compose) {
  wlog::log(wlog::kRuntimeComponent, wlog::kTrace, [&](std::ostream& os) {
    os << "[CONJECTURE]: ";
    compose(os);
  });
}

// The entry's rule: its text read and written one code point per arc, then the tag "+" + uri as
// one output symbol. Pushed as arcs, not as a lexicon line, so that no character of a text
// taken from the document (a '\', a '|') is read as line syntax.
void push_entry(tlex::Builder& builder, const std::string& text, const std::string& uri) {
  builder.open_rule();
  auto it = text.begin();
  while (it != text.end()) {
    const auto start = it;
    utf8::next(it, text.end());
    const std::string symbol(start, it);
    builder.pushArc(symbol, symbol);
  }
  builder.pushArc("eps", "+" + uri);
  builder.close_rule();
}

// The entries compiled under another text than their key (a variant that held removed
// characters), by the lexicon's output for them; the first in key order for each output.
using CleanedEntries = std::map<std::string, std::shared_ptr<ConceptData>>;

// The lexicon of the live entries; null when every entry is deleted.
std::shared_ptr<core::LexiconFacade> compile_entries(const Conjector& collector,
                                                     CleanedEntries& cleaned_entries) {
  tlex::Builder builder;
  size_t count = 0;
  for (const auto& entry : collector.entries) {
    const std::string& text = entry.first;
    const auto& data = entry.second;
    if (data->deleted) {
      trace([&](std::ostream& os) {
        os << "ignore: " << text << "=" << data->uri << " " << print_verbose(data->attributes);
      });
      continue;
    }
    const std::string cleaned = without_removed_characters(text);
    trace([&](std::ostream& os) {
      os << "adding: " << cleaned << "=" << data->uri << " " << print_verbose(data->attributes);
    });
    push_entry(builder, cleaned, data->uri);
    if (cleaned != text) cleaned_entries.emplace(cleaned + "+" + data->uri, data);
    ++count;
  }
  if (count == 0) return nullptr;
  builder.applyUnion(0);
  builder.build(true);
  return std::make_shared<core::LexiconFacade>(builder.simple_copy(), "conjecture", "");
}

// The literal stream of the document, built on first use and kept in its store.
const annotation_stream_info& literal_stream(Blackboard& document) {
  annotation_stream_info& stream =
      document[annotation_stream_info_key()][static_cast<size_t>(text_stream_type::literal)];
  if (stream.buffer.empty()) {
    stream = get_annotation_buffer(*document.document, text_stream_type::literal);
    stream.type = static_cast<uint32_t>(text_stream_type::literal);
  }
  return stream;
}

// The annotation after the concept that ends on the token ending at `end` or later; null when
// the list ends first.
const Annotation* end_of_match(const Annotation* token, int32_t end) {
  for (const Annotation* a = token; a != nullptr; a = a->next) {
    if (a->kind == Annotation::kToken && a->end >= end) return a->next;
    if (a->kind == Annotation::kEndOfStream) return a->prev;
  }
  return nullptr;
}

// The first entry of `begins` at `begin`, or end(). Tokens come in text order, so the entry
// after the last one found is tried before a search; `next` keeps its place.
template <typename Begins>
typename Begins::const_iterator first_begin(const Begins& begins, int32_t begin, size_t& next) {
  auto at = begins.begin() + static_cast<std::ptrdiff_t>(std::min(next, begins.size()));
  const bool first = at != begins.end() && at->first == begin &&
                     (at == begins.begin() || std::prev(at)->first < begin);
  if (!first) at = begins.find(begin);
  if (at != begins.end()) next = static_cast<size_t>(at - begins.begin()) + 1;
  return at;
}

void apply_at(Blackboard& document, Conjector& collector, const core::LexiconFacade& lexicon,
              const CleanedEntries& cleaned_entries, const annotation_stream_info& stream,
              Token* token, size_t& next_begin) {
  auto start = first_begin(stream.token_begins, token->begin, next_begin);
  if (start == stream.token_begins.end()) return;
  const uint64_t position = start->second;
  if (position > stream.buffer.size()) return;
  const char* const text = stream.buffer.data();
  const std::vector<std::pair<int, std::string>> results =
      lexicon.up(text + position, text + stream.buffer.size());
  for (const auto& [length, output] : results) {
    auto ends = stream.token_ends.find(position + static_cast<uint64_t>(length));
    if (ends == stream.token_ends.end()) continue;
    const size_t plus = output.find('+');
    if (plus == std::string::npos) continue;
    ConceptData* entry = nullptr;
    if (auto stored = collector.entries.find(output.substr(0, plus));
        stored != collector.entries.end()) {
      entry = stored->second.get();
    } else if (auto compiled = cleaned_entries.find(output); compiled != cleaned_entries.end()) {
      // The output names the text as compiled, which lost the removed characters.
      entry = compiled->second.get();
    } else {
      continue;
    }
    const Annotation* last = end_of_match(token, ends->second);
    if (last == nullptr) continue;
    Concept* added = (*document.collector)(static_cast<const Annotation*>(token), last,
                                           output.substr(plus + 1), "", nullptr, "conjecture");
    if (added == nullptr) continue;
    entry->attributes.share_from_this_uniq(added->attributes);
    trace([&](std::ostream& os) {
      os << "inplace: " << added->uri << added->begin << ":" << print_verbose(added->attributes);
    });
  }
}

}  // namespace

void apply_conjecture(Blackboard& document) {
  auto* collector = dynamic_cast<Conjector*>(document.conjecture_collector.get());
  if (collector == nullptr || collector->entries.empty()) return;
  CleanedEntries cleaned_entries;
  const std::shared_ptr<core::LexiconFacade> lexicon =
      compile_entries(*collector, cleaned_entries);
  if (lexicon == nullptr || document.document == nullptr) return;
  const annotation_stream_info& stream = literal_stream(document);
  size_t next_begin = 0;
  // The list grows while it is walked: new concepts go before their first token and end
  // markers after their last, so a plain walk over the links meets every token once.
  for (Annotation* a = document.document->front(); a != nullptr; a = a->next) {
    if (a->kind == Annotation::kToken) {
      apply_at(document, *collector, *lexicon, cleaned_entries, stream, static_cast<Token*>(a),
               next_begin);
    } else if (a->kind == Annotation::kSentence) {
      for (Annotation* inner = static_cast<Sentence*>(a)->collection.front(); inner != nullptr;
           inner = inner->next) {
        if (inner->kind == Annotation::kToken) {
          apply_at(document, *collector, *lexicon, cleaned_entries, stream,
                   static_cast<Token*>(inner), next_begin);
        }
      }
    }
  }
}

}  // namespace norvik
}  // namespace jov
