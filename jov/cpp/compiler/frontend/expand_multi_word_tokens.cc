// Splitting rule tokens with several words into sequences of single-word tokens.
#include "compiler/frontend/expand_multi_word_tokens.h"

#include <string>
#include <utility>
#include <vector>

#include <boost/variant/get.hpp>

#include "util/string_utils.h"

namespace jov {
namespace compiler {
namespace detail {

using ast::node::OptionalText;
using ast::node::RuleCapture;
using ast::node::RuleConcept;
using ast::node::RuleGroup;
using ast::node::RuleItems;
using ast::node::RuleToken;

namespace {

bool has_blank(const OptionalText& text) {
  return text && text->find(' ') != std::string::npos;
}

// Splits the member `field` of the token at `index`; false when it has no word at all.
bool split_token(RuleItems& items, std::size_t index, OptionalText RuleToken::*field) {
  RuleToken& token = boost::get<RuleToken>(items[index]);
  std::vector<std::string> words = string::split_vector(*(token.*field), ' ', true);
  if (words.empty()) return false;
  token.*field = words[0];
  // The copies are taken before inserting: inserting moves the original.
  std::vector<ast::node::RuleItem> copies;
  copies.reserve(words.size() - 1);
  for (std::size_t k = 1; k < words.size(); ++k) {
    RuleToken copy = token;
    copy.*field = std::move(words[k]);
    copies.emplace_back(std::move(copy));
  }
  const auto at = items.begin() + static_cast<std::ptrdiff_t>(index) + 1;
  items.insert(at, std::make_move_iterator(copies.begin()), std::make_move_iterator(copies.end()));
  return true;
}

}  // namespace

void expand_multi_tokens(ast::node::Rule& rule) { visit(rule.capture.items); }

void visit(RuleItems& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto& item = items[i];
    if (auto* group = boost::get<RuleGroup>(&item)) {
      visit(group->members);
    } else if (auto* token = boost::get<RuleToken>(&item)) {
      expand_multi_token(*token, items, i);
    } else if (auto* capture = boost::get<RuleCapture>(&item)) {
      visit(capture->items);
    } else if (auto* reference = boost::get<RuleConcept>(&item)) {
      visit(reference->items);
    }
  }
}

void expand_multi_token(RuleToken& token, RuleItems& items, std::size_t index) {
  if (has_blank(token.literal)) {
    // Blanks only: the stem is not examined either, as for any literal with a blank.
    split_token(items, index, &RuleToken::literal);
    return;
  }
  if (has_blank(token.stem)) split_token(items, index, &RuleToken::stem);
}

}  // namespace detail
}  // namespace compiler
}  // namespace jov
