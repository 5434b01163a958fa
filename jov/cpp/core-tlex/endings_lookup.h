// The endings lookup: a capitalised word matched from its last character backwards against a
// network of endings, each match giving a proper-noun analysis of the remaining stem.
#pragma once

#include <string>
#include <vector>

#include "core-tlex/lookup_interface.h"
#include "core-tlex/tlex.h"

namespace jov {
namespace tlex {

// Kind code 8. Keeps no state between calls: any number of threads may call up at once.
class EndingsLookup : public LookupInterface {
 public:
  // The converter is kept but not applied. The network form builds a new TLex first.
  EndingsLookup(TLexPtr tlex, ConverterPtr converter);
  EndingsLookup(NetworkPtr network, ConverterPtr converter);
  ~EndingsLookup() override;

  int type() const override { return kLookupEndings; }

  // For a word of 8 bytes or more beginning with A to Z: for each ending match of k code
  // points with analysis A that leaves a stem of more than 2 code points,
  // "#$" stem P "#" stem "+Prop#" A "+reverse", where P is A up to its first "+". In the
  // order found, at most 21, within 10000 search passes. None for a word that is not UTF-8.
  std::vector<std::string> up(const std::string& word) override;
  // Each analysis after "  -c- ", no header line.
  std::size_t print_results(const std::string& word) override;

  const TLexPtr& tlex() const { return tlex_; }

 private:
  TLexPtr tlex_;
  ConverterPtr converter_;
};

}  // namespace tlex
}  // namespace jov
