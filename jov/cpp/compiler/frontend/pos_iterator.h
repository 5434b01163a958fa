// The position iterator of every rule grammar (a character pointer that counts lines) and the
// source ranges it delimits.
#pragma once

#include <boost/spirit/home/support/iterators/line_pos_iterator.hpp>

namespace jov {
namespace compiler {

using pos_iterator_type = boost::spirit::line_pos_iterator<const char*>;
// A matched part of the source, as raw[...] hands it to semantic actions.
using source_range = boost::iterator_range<pos_iterator_type>;

}  // namespace compiler
}  // namespace jov
