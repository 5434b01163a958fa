// Hands the POS table to the rule parser's POS checks, which sit in a lower layer.
#include "compiler/frontend/parser_functions.h"
#include "runtime/language/core/pos_table.h"

namespace jov {
namespace language {
namespace {

const bool registered = [] {
  compiler::register_pos_table(
      {[](const std::string& tag) { return pos_table::has(tag.c_str()); },
       [] {
         std::vector<std::string> tags;
         for (const auto& entry : pos_table::data()) tags.push_back(entry.first);
         return tags;
       }});
  return true;
}();

}  // namespace
}  // namespace language
}  // namespace jov
