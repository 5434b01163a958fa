// The position iterator of every rule grammar: a character pointer that counts lines.
#pragma once

#include <boost/spirit/home/support/iterators/line_pos_iterator.hpp>

namespace jov {
namespace compiler {

using pos_iterator_type = boost::spirit::line_pos_iterator<const char*>;

}  // namespace compiler
}  // namespace jov
