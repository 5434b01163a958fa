// The lexicon pass of a domain run: the lexicons of the document's domains matched on its text
// streams, each match that spans whole tokens added as a concept, and the lexicon answers for
// a single token.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/any.hpp>

#include "util/inline_logger.h"

namespace jov {
namespace norvik {

class Blackboard;
class DomainInterface;
class Token;

// Collects the lookups and results of one pass and prints them on output::err() when
// destroyed. One thread at a time.
class LexiconLogger : public log::inline_logger::BaseLogger {
 public:
  using Record = std::map<std::string, boost::any>;

  LexiconLogger() = default;
  LexiconLogger(const LexiconLogger&) = delete;
  LexiconLogger& operator=(const LexiconLogger&) = delete;
  // A "lookup" record prints "[input]:word", a "result" record its length, uri and total on
  // lines of their own, any other record its pairs as " key:value" (but "endl"); each record
  // ends a line.
  ~LexiconLogger() override;

  void add(Record record) { records.push_back(std::move(record)); }

  std::vector<Record> records;
};

// The policy of the pass without logging.
using NoLexiconLogger = log::inline_logger::CodeNotThere;

// The pass over the document's domain collection. Builds every stream the domains' lexicons
// read (the stream store "asi" is cleared first), then, once per domain name and document,
// matches every lexicon at the start positions of each token on the stream of the type the
// lexicon is filed under, adds a concept for each match that ends where a token ends, and runs
// the queued rule functions after each one. Tokens no lexicon matched that carry "nf" get
// "nf-lex"; matched tokens lose it. False, with the streams untouched, when no domain has a
// lexicon. Errors of the concept collector and of queued functions pass on. Defined for
// LexiconLogger and NoLexiconLogger.
template <class Policy>
bool all_lexicon_lookup_logger(Blackboard& document);

// The pass, logging when the analyzer has the debug key "stream_lookup".
bool all_domains_lexicon_lookup(Blackboard& document);

// Builds the streams the domain's lexicons read that the document does not hold yet; with the
// debug key "streams" or "stream_lookup" prints them on output::out().
void create_lookup_stream(Blackboard& document, const std::shared_ptr<DomainInterface>& domain);

// The first non-empty answer, over the domains in order and their lexicons in map order, for
// the token's literal, its normalised literal, then the stem of each of its readings; empty
// when there is none.
std::vector<std::string> lexicon_lookup(Blackboard& document, Token* token);

}  // namespace norvik
}  // namespace jov
