// The ICU lookup: a reading from the Unicode general categories of a word's characters alone
// (punctuation, currency, numbers, capitalised words), without any lexicon.
#pragma once

#include <string>
#include <vector>

#include "core-tlex/lookup_interface.h"

namespace jov {
namespace tlex {

// Kind code 10. No mutable state: any number of threads may call it.
class ICULookup : public LookupInterface {
 public:
  // The converter is kept but not applied.
  explicit ICULookup(ConverterPtr converter);
  ~ICULookup() override;

  int type() const override { return kLookupIcu; }
  // No reading or one: the word followed by "+Punct" (a backslash before a word that begins
  // with "#"), "+Punct-Open", "+Punct-Close" or "+Nn-Sym+currency" for the first punctuation
  // or currency character met; else "+Num-Std" when a decimal digit occurs; else "+Prop-Std"
  // for a capitalised word whose last character that is not upper case is a lower-case or
  // other letter. None for an empty word or one that is not valid UTF-8.
  std::vector<std::string> up(const std::string& word) override;
  // The reading after "  -g- ", no header line.
  std::size_t print_results(const std::string& word) override;

 private:
  ConverterPtr converter_;
};

}  // namespace tlex
}  // namespace jov
