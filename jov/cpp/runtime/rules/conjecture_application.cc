// Conjecture application: the remembered texts as one lexicon, looked up at every token.
#include "runtime/rules/conjecture_application.h"

#include <fst/vector-fst.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The lexicon of the live entries; null when every entry is deleted.
std::shared_ptr<core::LexiconFacade> compile_entries(const Conjector& collector) {
  tlex::Builder builder;
  size_t count = 0;
  for (const auto& entry : collector.entries) {
    const std::string& text = entry.first;
    const auto& data = entry.second;
    if (data->deleted) continue;
    push_entry(builder, without_removed_characters(text), data->uri);
    ++count;
  }
  if (count == 0) return nullptr;
  builder.applyUnion(0);
  builder.build(true);
  return std::make_shared<core::LexiconFacade>(builder.simple_copy(), "conjecture", "");
}

// Whether the text is valid UTF-8, as the lexicon's search decodes it; runs of ASCII are passed
// eight bytes at a time.
bool valid_utf8(const std::vector<char>& text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    std::uint64_t word = 0;
    if (end - p >= 8) {
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        p += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    std::uint32_t code_point = 0;
    if (utf8::internal::validate_next(p, end, code_point) != utf8::internal::UTF8_OK) return false;
  }
  return true;
}

// The live entries matched straight on the literal stream, which spares most documents the
// lexicon's compile. The lexicon holds one path per (text, uri) and finds, at a place, every
// text the stream holds there followed by a space or its end: shorter texts first, and one
// text's uris in the order of their output labels, numbered as first pushed. Matching the
// bytes gives the same on a stream of valid UTF-8 (what the lexicon's search needs to find
// anything past a bad byte), for texts that are valid and not empty, and while the search
// cannot run out of its passes; otherwise the lexicon is compiled and asked.
class EntryTexts {
 public:
  // The entries whose text held removed characters, by what the lexicon outputs for them (the
  // text as compiled, "+" and the uri); the first in key order for each output.
  using CleanedEntries = std::map<std::string, std::shared_ptr<ConceptData>>;

  // Traces each entry as the compile did.
  explicit EntryTexts(const Conjector& collector) : collector_(collector) {
    std::map<std::string, std::uint32_t> uri_ranks;
    std::set<std::uint32_t> code_points;
    for (const auto& entry : collector.entries) {
      const std::string& text = entry.first;
      const auto& data = entry.second;
      if (data->deleted) {
        trace([&](std::ostream& os) {
          os << "ignore: " << text << "=" << data->uri << " " << print_verbose(data->attributes);
        });
        continue;
      }
      std::string cleaned = without_removed_characters(text);
      trace([&](std::ostream& os) {
        os << "adding: " << cleaned << "=" << data->uri << " " << print_verbose(data->attributes);
      });
      ++live_;
      if (cleaned != text) cleaned_entries_.emplace(cleaned + "+" + data->uri, data);
      if (!direct_) continue;
      if (cleaned.empty() || !utf8::is_valid(cleaned.begin(), cleaned.end())) {
        direct_ = false;
        continue;
      }
      std::size_t length = 0;
      for (auto it = cleaned.begin(); it != cleaned.end(); ++length) {
        code_points.insert(utf8::next(it, cleaned.end()));
      }
      longest_ = std::max(longest_, length);
      const auto rank = uri_ranks.emplace(data->uri, static_cast<std::uint32_t>(uri_ranks.size()));
      Text entry_text;
      entry_text.output = cleaned + "+" + data->uri;
      entry_text.size = cleaned.size();
      entry_text.uri_rank = rank.first->second;
      texts_.push_back(std::move(entry_text));
    }
    arcs_ = code_points.size() + uri_ranks.size() + 1;
    // Compiled from the entries as they are now, as a walk may delete some.
    if (!direct_ && live_ != 0) lexicon_ = compile_entries(collector);
  }

  bool empty() const { return live_ == 0; }
  const CleanedEntries& cleaned_entries() const { return cleaned_entries_; }

  // Readies the matching on the stream's text, before any is asked for.
  void index(const std::vector<char>& buffer) {
    if (!direct_) return;
    // The passes of a search along one place: at most every arc of each state on the path
    // (a state holds at most one arc a character and one an output) and a pop for each.
    if ((longest_ + 2) * (2 * arcs_ + 2) >= kSearchPasses ||
        !valid_utf8(buffer)) {
      direct_ = false;
      lexicon_ = compile_entries(collector_);
      return;
    }
    std::sort(texts_.begin(), texts_.end(), [](const Text& a, const Text& b) {
      if (a.size != b.size) return a.size < b.size;
      if (a.uri_rank != b.uri_rank) return a.uri_rank < b.uri_rank;
      return a.output < b.output;
    });
    // One path a (text, uri).
    texts_.erase(std::unique(texts_.begin(), texts_.end(),
                             [](const Text& a, const Text& b) { return a.output == b.output; }),
                 texts_.end());
    for (std::uint32_t i = 0; i < texts_.size(); ++i) {
      const std::string_view text(texts_[i].output.data(), texts_[i].size);
      first_bytes_.set(static_cast<unsigned char>(text.front()));
      by_first_word_[text.substr(0, text.find(' '))].push_back(i);
    }
  }

  // The lexicon's matches on [first, last), found the lexicon's way.
  std::vector<std::pair<int, std::string>> up(const char* first, const char* last) {
    if (!direct_) return lexicon_->up(first, last);
    if (first == last || !first_bytes_.test(static_cast<unsigned char>(*first))) return {};
    const char* space = static_cast<const char*>(
        std::memchr(first, ' ', static_cast<std::size_t>(last - first)));
    auto found = by_first_word_.find(
        std::string_view(first, static_cast<std::size_t>((space ? space : last) - first)));
    if (found == by_first_word_.end()) return {};
    std::vector<std::pair<int, std::string>> results;
    const auto room = static_cast<std::size_t>(last - first);
    for (std::uint32_t i : found->second) {
      const Text& text = texts_[i];
      if (text.size > room || (text.size < room && first[text.size] != ' ') ||
          std::memcmp(first, text.output.data(), text.size) != 0) {
        continue;
      }
      if (results.size() == kMostResults) break;
      results.emplace_back(static_cast<int>(text.size), text.output);
    }
    return results;
  }

 private:
  // The lexicon search's own bounds.
  static constexpr std::size_t kSearchPasses = 10000;
  static constexpr std::size_t kMostResults = 21;

  struct Text {
    std::string output;  // the text, "+" and the uri: what the lexicon outputs
    std::size_t size = 0;  // of the text
    std::uint32_t uri_rank = 0;
  };

  const Conjector& collector_;
  CleanedEntries cleaned_entries_;
  std::size_t live_ = 0;
  bool direct_ = true;
  std::size_t longest_ = 0;  // code points of the longest text
  std::size_t arcs_ = 0;  // a bound on the arcs of a state
  std::vector<Text> texts_;  // in the order a place's matches are found
  std::bitset<256> first_bytes_;
  // The texts' indexes by their bytes up to the first space, which a match's place must have.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> by_first_word_;
  std::shared_ptr<core::LexiconFacade> lexicon_;
};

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

// The matches of the stream at one input offset where tokens begin.
struct Place {
  int32_t begin;
  uint64_t position;  // in the stream's buffer
  std::vector<std::pair<int, std::string>> results;
};

// The places with matches, by offset: for each offset the stream's first entry there, as a
// token beginning at that offset reads it. They depend on nothing the walk changes.
std::vector<Place> places_with_matches(EntryTexts& lexicon, const annotation_stream_info& stream) {
  std::vector<Place> places;
  const char* const text = stream.buffer.data();
  const auto& begins = stream.token_begins;
  for (auto entry = begins.begin(); entry != begins.end(); ++entry) {
    if (entry != begins.begin() && std::prev(entry)->first == entry->first) continue;
    const uint64_t position = entry->second;
    if (position > stream.buffer.size()) continue;
    std::vector<std::pair<int, std::string>> results =
        lexicon.up(text + position, text + stream.buffer.size());
    if (!results.empty()) places.push_back({entry->first, position, std::move(results)});
  }
  return places;
}

// The place of tokens beginning at `begin`, or null.
const Place* place_at(const std::vector<Place>& places, int32_t begin, size_t& next,
                      int32_t& last_begin) {
  const size_t at = first_beginning_at(places, begin, next, last_begin);
  return at < places.size() && places[at].begin == begin ? &places[at] : nullptr;
}

void apply_at(Blackboard& document, Conjector& collector,
              const EntryTexts::CleanedEntries& cleaned_entries,
              const annotation_stream_info& stream, const Place& place, Token* token) {
  const uint64_t position = place.position;
  for (const auto& [length, output] : place.results) {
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
  EntryTexts lexicon(*collector);
  if (lexicon.empty() || document.document == nullptr) return;
  const annotation_stream_info& stream = literal_stream(document);
  lexicon.index(stream.buffer);
  const std::vector<Place> places = places_with_matches(lexicon, stream);
  if (places.empty()) return;
  size_t next = 0;
  int32_t last_begin = std::numeric_limits<int32_t>::min();
  auto visit = [&](Annotation* a) {
    if (a->kind != Annotation::kToken) return;
    auto* token = static_cast<Token*>(a);
    if (const Place* place = place_at(places, token->begin, next, last_begin)) {
      apply_at(document, *collector, lexicon.cleaned_entries(), stream, *place, token);
    }
  };
  // The list grows while it is walked: new concepts go before their first token and end
  // markers after their last, so a plain walk over the links meets every token once.
  for (Annotation* a = document.document->front(); a != nullptr; a = a->next) {
    if (a->kind == Annotation::kSentence) {
      for (Annotation* inner = static_cast<Sentence*>(a)->collection.front(); inner != nullptr;
           inner = inner->next) {
        visit(inner);
      }
    } else {
      visit(a);
    }
  }
}

}  // namespace norvik
}  // namespace jov
