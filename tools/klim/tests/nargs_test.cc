// Cardinalities: what each kind requires and allows as values are consumed, and its texts.
#include "klim/nargs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace klim {
namespace {

// must/may answers after 0, 1, 2 and 3 values, written as "mM" pairs (m: must, M: may; '-' for
// false): "MM" means both true.
std::string answers(core::nargs::INArgs& nargs) {
  // Both questions are put before next(), so pair i describes the state after i values. The object
  // is left advanced by four values, which matters to a caller that uses it again.
  std::string out;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out += ' ';
    out += nargs.must_have_next() ? 'm' : '-';
    out += nargs.may_have_next() ? 'M' : '-';
    nargs.next();
  }
  return out;
}

TEST(Cardinality, AnswersTextsAndReset) {
  struct Case {
    std::unique_ptr<core::nargs::INArgs> nargs;
    std::string answers, symbol, description;
  };
  Case cases[] = {
      {std::make_unique<nargs::FixedNumber>(0), "-- -- -- --", "0", "no arguments"},
      {std::make_unique<nargs::FixedNumber>(1), "mM -- -- --", "1", "1 argument"},
      {std::make_unique<nargs::FixedNumber>(2), "mM mM -- --", "2", "2 arguments"},
      {std::make_unique<nargs::FixedNumber>(3), "mM mM mM --", "3", "3 arguments"},
      {std::make_unique<nargs::OneOrMore>(), "mM -M -M -M", "+", "one or more arguments"},
      {std::make_unique<nargs::Optional>(), "-M -- -- --", "?", "an optional argument"},
      {std::make_unique<nargs::ZeroOrMore>(), "-M -M -M -M", "*", "zero or more arguments"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.nargs->symbol(), c.symbol);
    EXPECT_EQ(c.nargs->description(), c.description);
    EXPECT_EQ(answers(*c.nargs), c.answers);
    // The first reading consumed four values, so the second gives the same text only if reset()
    // clears the count. Without it, FixedNumber(2) would start out full and its first pair would
    // be "--".
    c.nargs->reset();
    EXPECT_EQ(answers(*c.nargs), c.answers) << "after reset";
  }
}

TEST(Cardinality, CloneCarriesTheCountAndIsIndependent) {
  nargs::FixedNumber two(2);
  // One of the two values is used before cloning. A clone that started from zero would still need
  // a value after its own next(), so the EXPECT_FALSE below would fail.
  two.next();
  auto copy = two.clone();
  EXPECT_TRUE(copy->must_have_next());
  copy->next();
  EXPECT_FALSE(copy->must_have_next());
  EXPECT_TRUE(two.must_have_next()) << "advancing the clone changed the original";

  nargs::Optional optional;
  optional.next();
  // A fresh Optional answers true here, so false shows that the clone took over the used-up state.
  EXPECT_FALSE(optional.clone()->may_have_next());
}

}  // namespace
}  // namespace klim
