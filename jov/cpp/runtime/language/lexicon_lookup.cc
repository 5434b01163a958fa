// The domain lexicon pass over the document's text streams, its logger and the token-wise
// lexicon lookup.
#include "runtime/language/lexicon_lookup.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <ostream>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/document/blackboard.h"
#include "runtime/document/concept_insertion.h"
#include "runtime/document/domain_interface.h"
#include "runtime/document/interned_text.h"
#include "runtime/document/profiler_interface.h"
#include "runtime/document/rule_function_types.h"
#include "runtime/document/text_streams.h"
#include "runtime/document/token_properties.h"
#include "runtime/language/core/lexicon_facade.h"
#include "util/case_mapping.h"
#include "util/output.h"

namespace jov {
namespace norvik {

namespace {

using log::inline_logger::print_variable;

// The stream of a type, or null for a type without one.
annotation_stream_info* stream_of(stream_collection_type& streams, text_stream_type type) {
  const auto index = static_cast<size_t>(type);
  return index < streams.size() ? &streams[index] : nullptr;
}

bool has_lexicons(const DomainCollection& domains) {
  for (const auto& entry : domains) {
    if (entry.second != nullptr && !entry.second->get_lexicons().empty()) return true;
  }
  return false;
}

void print_record(std::ostream& out, const LexiconLogger::Record& record) {
  auto value = [&record](const char* key) -> const boost::any& {
    static const boost::any none;
    auto found = record.find(key);
    return found == record.end() ? none : found->second;
  };
  auto action = record.find("action");
  const std::string* name =
      action == record.end() ? nullptr : boost::any_cast<std::string>(&action->second);
  if (name != nullptr && *name == "lookup") {
    out << '[';
    print_variable(out, value("input")) << "]:";
    print_variable(out, value("word")) << '\n';
    return;
  }
  if (name != nullptr && *name == "result") {
    out << "[result]:\n - length    :";
    print_variable(out, value("end_match_offset")) << "\n - uri       :";
    print_variable(out, value("uri")) << "\n - total     :";
    print_variable(out, value("total")) << '\n';
    return;
  }
  for (const auto& [key, held] : record) {
    if (key == "endl") continue;
    out << ' ' << key << ':';
    print_variable(out, held);
  }
  out << '\n';
}

// The logging of one pass: a LexiconLogger, or nothing at all.
template <class Policy>
struct PassLog {
  static constexpr bool kOn = std::is_same_v<Policy, LexiconLogger>;
  Policy logger;

  void add(LexiconLogger::Record record) {
    if constexpr (kOn) logger.add(std::move(record));
  }
};

// The entries of `begins` at `begin`. Tokens come in text order, so the entries found last
// (from `last_found` on) and the ones after them are tried before a search.
template <typename Begins>
std::pair<typename Begins::const_iterator, typename Begins::const_iterator> begins_at(
    const Begins& begins, int32_t begin, size_t last_found) {
  auto first = begins.begin() + static_cast<std::ptrdiff_t>(std::min(last_found, begins.size()));
  if (first != begins.end() && first->first < begin) {
    const auto before = first->first;
    while (first != begins.end() && first->first == before) ++first;
  }
  const bool found = first != begins.end() && first->first == begin &&
                     (first == begins.begin() || std::prev(first)->first < begin);
  if (!found) return begins.equal_range(begin);
  auto last = first;
  while (last != begins.end() && last->first == begin) ++last;
  return {first, last};
}

// Concepts for the matches found at `position` of `stream`, which `token` begins at.
template <class Policy>
void add_matches(Blackboard& document, PassLog<Policy>& log, const annotation_stream_info& stream,
                 Token* token, uint64_t position,
                 const std::vector<std::pair<int, std::string>>& results,
                 const std::string& source) {
  for (const auto& [length, output] : results) {
    const uint64_t total = position + static_cast<uint64_t>(length);
    if constexpr (PassLog<Policy>::kOn) {
      log.add({{"action", std::string("result")},
               {"end_match_offset", length},
               {"uri", output},
               {"total", static_cast<unsigned long>(total)}});
    }
    auto ends = stream.token_ends.find(total);
    if (ends == stream.token_ends.end()) continue;
    const int32_t end = ends->second;
    Annotation* last = token;
    while (last != nullptr && (last->kind != Annotation::kToken || last->end < end)) {
      last = last->next;
    }
    if (last == nullptr || last->end != end || last->next == nullptr) continue;
    const size_t at = output.find('@');
    const std::string uri = output.substr(0, at);
    const std::string attributes = at == std::string::npos ? std::string() : output.substr(at);
    (*document.collector)(static_cast<const Annotation*>(token),
                          static_cast<const Annotation*>(last->next), uri, attributes, nullptr,
                          source);
    run_delayed_functions(document);
  }
}

// Concepts for the matches at every start position of `token` in `stream`. True when the
// lexicon matched at any of them, whether or not a concept followed. `last_found` is the
// stream's place for begins_at.
template <class Policy>
bool match_token(Blackboard& document, PassLog<Policy>& log, const core::LexiconFacade& lexicon,
                 text_stream_type type, const annotation_stream_info& stream, Token* token,
                 const std::string& source, size_t& last_found) {
  bool matched = false;
  const char* const text = stream.buffer.data();
  const char* const text_end = text + stream.buffer.size();
  auto starts = begins_at(stream.token_begins, token->begin, last_found);
  if (starts.first != starts.second) {
    last_found = static_cast<size_t>(starts.first - stream.token_begins.begin());
  }
  for (auto start = starts.first; start != starts.second; ++start) {
    const uint64_t position = start->second;
    if (position > stream.buffer.size()) continue;
    const std::vector<std::pair<int, std::string>> results =
        lexicon.up(text + position, text_end);
    if constexpr (PassLog<Policy>::kOn) {
      log.add({{"action", std::string("lookup")},
               {"word", std::string(text + position, text_end)},
               {"input", get_stream_name(type)}});
    }
    if (results.empty()) continue;
    matched = true;
    add_matches(document, log, stream, token, position, results, source);
  }
  return matched;
}

// The matches of one lexicon at a start position of its stream.
struct Found {
  int32_t begin;      // input offset
  uint64_t position;  // in the stream's buffer
  std::vector<std::pair<int, std::string>> results;
};

// Every start position of the stream with matches, in the stream's order: looked up before
// the walk over the document, which then touches only the tokens. The matches depend on the
// lexicon and the stream's text alone.
std::vector<Found> found_on_stream(const core::LexiconFacade& lexicon,
                                   const annotation_stream_info& stream) {
  std::vector<Found> found;
  const char* const text = stream.buffer.data();
  const char* const text_end = text + stream.buffer.size();
  for (const auto& [begin, position] : stream.token_begins) {
    if (position > stream.buffer.size()) continue;
    std::vector<std::pair<int, std::string>> results = lexicon.up(text + position, text_end);
    if (!results.empty()) found.push_back({begin, position, std::move(results)});
  }
  return found;
}

// The matches at `begin`, as [first, last) of `found`.
std::pair<size_t, size_t> found_at(const std::vector<Found>& found, int32_t begin, size_t& next,
                                   int32_t& last_begin) {
  const size_t first = first_beginning_at(found, begin, next, last_begin);
  size_t last = first;
  while (last < found.size() && found[last].begin == begin) ++last;
  return {first, last};
}

// One lexicon of a domain with the stream it reads and the place last found there.
struct LexiconRead {
  text_stream_type type;
  const core::LexiconFacade* lexicon;
  const annotation_stream_info* stream;
  size_t last_found;
};

template <class Policy>
void run_domain_lexicons(Blackboard& document, PassLog<Policy>& log, const LexiconMap& lexicons,
                         const std::string& source) {
  stream_collection_type& streams = document[annotation_stream_info_key()];
  // Looked up once: the loop below runs for every token.
  std::vector<LexiconRead> reads;
  for (const auto& [type, lexicon] : lexicons) {
    const annotation_stream_info* stream = stream_of(streams, type);
    if (stream != nullptr && lexicon != nullptr) reads.push_back({type, lexicon.get(), stream, 0});
  }
  // Without a log the matches are found on the streams first; the log records each lookup
  // in the walk's order.
  std::vector<std::vector<Found>> found;
  if constexpr (!PassLog<Policy>::kOn) {
    for (const LexiconRead& read : reads) {
      found.push_back(found_on_stream(*read.lexicon, *read.stream));
    }
  }
  std::vector<std::pair<size_t, int32_t>> places(reads.size(),
                                                 {0, std::numeric_limits<int32_t>::min()});
  static const InternedText kNotFound("nf");
  static const InternedText kNotInLexicon("nf-lex");
  for (Annotation* a : *document.document) {
    if (a->kind != Annotation::kSentence) continue;
    for (Annotation* item : static_cast<Sentence*>(a)->collection) {
      if (item->kind != Annotation::kToken) continue;
      auto* token = static_cast<Token*>(item);
      bool matched = false;
      for (size_t r = 0; r < reads.size(); ++r) {
        LexiconRead& read = reads[r];
        if constexpr (PassLog<Policy>::kOn) {
          if (match_token(document, log, *read.lexicon, read.type, *read.stream, token, source,
                          read.last_found)) {
            matched = true;
          }
        } else {
          const auto [first, last] =
              found_at(found[r], token->begin, places[r].first, places[r].second);
          for (size_t f = first; f < last; ++f) {
            matched = true;
            add_matches(document, log, *read.stream, token, found[r][f].position,
                        found[r][f].results, source);
          }
        }
      }
      // Most tokens hold no property at all.
      TokenProperties& properties = token->properties;
      if (properties.empty()) continue;
      if (matched) {
        properties.erase_interned(kNotInLexicon);
      } else if (properties.find_interned(kNotFound) != properties.end()) {
        properties.insert_interned(kNotInLexicon);
      }
    }
  }
}

}  // namespace

LexiconLogger::~LexiconLogger() {
  std::ostream& out = output::err();
  for (const Record& record : records) print_record(out, record);
  out.flush();
}

template <class Policy>
bool all_lexicon_lookup_logger(Blackboard& document) {
  PassLog<Policy> log;
  if constexpr (PassLog<Policy>::kOn) {
    log.add({{"endl", true}, {"msg", std::string("[Stream Lookup]")}});
  }
  if (!has_lexicons(document.domains) || document.document == nullptr) return false;
  // A copy: a queued function may change the document's collection while it runs.
  const DomainCollection domains = document.domains;
  document[annotation_stream_info_key()].clear();
  for (const auto& entry : domains) {
    if (entry.second == nullptr) continue;
    document.set_current_domain(entry.second);
    create_lookup_stream(document, entry.second);
  }
  for (const auto& entry : domains) {
    const std::shared_ptr<DomainInterface>& domain = entry.second;
    if (domain == nullptr) continue;
    document.set_current_domain(domain);
    const std::string key = "lexicon:" + domain->get_sqlite_filename();
    if (document.profiler) document.profiler->start(key);
    if (document.can_run_lexicon(domain->name())) {
      run_domain_lexicons(document, log, domain->get_lexicons(), key);
    }
    if (document.profiler) document.profiler->stop(key);
  }
  return true;
}

template bool all_lexicon_lookup_logger<LexiconLogger>(Blackboard&);
template bool all_lexicon_lookup_logger<NoLexiconLogger>(Blackboard&);

bool all_domains_lexicon_lookup(Blackboard& document) {
  if (document.debug_options["stream_lookup"]) {
    return all_lexicon_lookup_logger<LexiconLogger>(document);
  }
  return all_lexicon_lookup_logger<NoLexiconLogger>(document);
}

void create_lookup_stream(Blackboard& document, const std::shared_ptr<DomainInterface>& domain) {
  if (domain == nullptr || document.document == nullptr) return;
  const bool display =
      document.debug_options["streams"] || document.debug_options["stream_lookup"];
  std::ostream& out = output::out();
  if (display) out << "Display Lexicon Streams" << std::endl;
  stream_collection_type& streams = document[annotation_stream_info_key()];
  for (const auto& [type, lexicon] : domain->get_lexicons()) {
    // Built for the type the lexicon is filed under, which is the stream the pass reads it on.
    annotation_stream_info* stream = stream_of(streams, type);
    if (stream == nullptr || lexicon == nullptr) continue;
    if (stream->buffer.empty()) {
      *stream = get_annotation_buffer(*document.document, type);
      stream->type = static_cast<uint32_t>(type);
    }
    if (display) {
      out << "input= " << get_stream_name(type) << "\n[";
      out.write(stream->buffer.data(), static_cast<std::streamsize>(stream->buffer.size()));
      out << "]" << std::endl;
    }
  }
}

std::vector<std::string> lexicon_lookup(Blackboard& document, Token* token) {
  if (token == nullptr) return {};
  for (const auto& entry : document.domains) {
    if (entry.second == nullptr) continue;
    for (const auto& [type, lexicon] : entry.second->get_lexicons()) {
      if (lexicon == nullptr) continue;
      std::vector<std::string> found = lexicon->up(token->literal);
      if (!found.empty()) return found;
      found = lexicon->up(string::normalize_word(token->literal));
      if (!found.empty()) return found;
      for (const MorphData& reading : token->readings) {
        found = lexicon->up(reading.stem);
        if (!found.empty()) return found;
      }
    }
  }
  return {};
}

}  // namespace norvik
}  // namespace jov
