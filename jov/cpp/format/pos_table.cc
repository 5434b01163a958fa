// The fixed part-of-speech tags and their ids.
#include "format/pos_table.h"

#include <vector>

namespace jov {
namespace language {
namespace pos_table {

namespace {

// One main category and its tags. A tag's id is the category bit joined with its place in the
// list, counted from first_index, so the order of tags is part of the data: a tag inserted in the
// middle changes the id of those after it in the same category.
struct Category {
  uint32_t bit;
  uint32_t first_index;  // "Det" continues the running index of "Conj"
  std::vector<const char*> tags;
};

// Shared by the tag list and by main_pos_category, so that both give this category the same bit.
constexpr uint32_t kOthers = 0x20000000;

// The categories in the order their tags are numbered.
const std::vector<Category>& categories() {
  // Built once on the first call and kept for the rest of the program. The 11 tags of "Conj" take
  // the indexes 1 to 11, and "Det" goes on with 12. That 12 is written out and does not follow a
  // change in the length of the "Conj" list.
  static const std::vector<Category> table = {
      {0x00010000, 1,
       {"Adj", "Adj-Attr", "Adj-Comp", "Adj-Def-Pl", "Adj-Def-Sg", "Adj-Indef-Pl", "Adj-Indef-Sg",
        "Adj-Gen", "Adj-Ord", "Adj-Pred", "Adj-Pl", "Adj-Sg", "Adj-Std", "Adj-Sup"}},
      {0x00020000, 1,
       {"Adv", "Adv-Comp", "Adv-Deg", "Adv-Int", "Adv-Int-Rel", "Adv-Neg", "Adv-Part",
        "Adv-Pron", "Adv-Rel", "Adv-Std", "Adv-Sup"}},
      {0x00040000, 1,
       {"Aux", "Aux-Fin-be", "Aux-Fin-have", "Aux-Fin", "Aux-Inf", "Aux-Inf-be", "Aux-Inf-have",
        "Aux-Inf-SForm", "Aux-Impv", "Aux-PaPart", "Aux-PrPart", "Aux-Pres-SForm", "Aux-Std"}},
      {0x00080000, 1,
       {"Conj", "Conj-Adv", "Conj-Coord", "Conj-Comp", "Conj-Inf", "Conj-Sub", "Conj-als",
        "Conj-che", "Conj-Pre", "Conj-Que", "Conj-wie"}},
      {0x00100000, 12,
       {"Det", "Det-Def", "Det-Dem", "Det-Dem-Pl", "Det-Indef", "Det-Int", "Det-Int-Rel",
        "Det-Pl", "Det-Pre", "Det-Poss", "Det-Rel", "Det-Sg", "Det-Std"}},
      {0x00200000, 1,
       {"Nn", "Nn-Def-Pl", "Nn-Def-Sg", "Nn-Gen", "Nn-Indef-Pl", "Nn-Indef-Sg", "Nn-Indef-SP",
        "Nn-Inf", "Nn-Pl", "Nn-Sg", "Nn-Std", "Nn-Sym"}},
      {0x00400000, 1, {"Num", "Num-Std", "Num-Writ"}},
      {0x00800000, 1,
       {"Part", "Part-Inf", "Part-Neg", "Part-Prefix", "Part-Poss", "Part-Verb", "Part-Std"}},
      {0x01000000, 1,
       {"Prep", "Prep-Det", "Prep-Det-a", "Prep-Det-da", "Prep-Det-de", "Prep-Det-di",
        "Prep-Det-Def", "Prep-Det-Dem", "Prep-Det-Pl", "Prep-Det-Sg", "Prep-Pre", "Prep-Std",
        "Prep-a", "Prep-at", "Prep-de", "Prep-di", "Prep-da", "Prep-en", "Prep-from", "Prep-of",
        "Prep-than", "Prep-to", "Prep-van"}},
      {0x02000000, 1,
       {"Pron", "Pron-chi", "Pron-en", "Pron-Clitic", "Pron-Dem", "Pron-Indef", "Pron-Int",
        "Pron-Int-Rel", "Pron-Loc", "Pron-Pers", "Pron-Pl", "Pron-Poss", "Pron-Prep",
        "Pron-Prep-Dem", "Pron-Prep-Pers", "Pron-Recip", "Pron-Recip-Gen", "Pron-Refl",
        "Pron-Rel", "Pron-se", "Pron-Std"}},
      {0x04000000, 1, {"Prop", "Prop-Abbr", "Prop-Adj", "Prop-Gen", "Prop-Std", "Prop-Sg"}},
      {0x08000000, 1,
       {"Punct", "Punct-Comma", "Punct-Close", "Punct-Line", "Punct-Open", "Punct-Quote",
        "Punct-Sent", "Punct-Header"}},
      {0x10000000, 1,
       {"V", "V-Cond", "V-Impr", "V-Impv", "V-Impv-SForm", "V-Inf", "V-Inf-Pron", "V-Inf-SForm",
        "V-Inf-be", "V-Izu", "V-Fin", "V-Fin-have", "V-Fut", "V-PaPart", "V-PaPart-Pl",
        "V-PaPart-Sg", "V-PaPart-SForm", "V-PaPart-be", "V-PaPart-have", "V-PaPast", "V-Past",
        "V-Past-Pl", "V-Past-Pl-be", "V-Past-Sg", "V-Past-Sg-be", "V-Past-SForm", "V-Past-have",
        "V-PastPart", "V-PrPart", "V-PrPart-be", "V-PrPart-have", "V-Pres", "V-Pres-3",
        "V-Pres-3-Sg", "V-Pres-3-Sg-have", "V-Pres-Pl", "V-Pres-Pl-be", "V-Pres-Sg",
        "V-Pres-Sg-be", "V-Pres-SForm", "V-Pres-have"}},
      // There is no tag "Others".
      {kOthers, 1, {"Cmpd-Part", "Emoji", "Guess", "Interj", "Url", "Unicode", "Markup"}},
  };
  return table;
}

// The same pairs in both directions, filled together by tables().
struct Tables {
  std::unordered_map<std::string, uint32_t> by_tag;
  std::unordered_map<uint32_t, std::string> by_id;
};

// Initialisation of a function-local static runs once even when several threads arrive together,
// so the lookups need no lock.
const Tables& tables() {
  static const Tables t = [] {
    Tables built;
    for (const Category& category : categories()) {
      uint32_t index = category.first_index;
      for (const char* tag : category.tags) {
        // The index is used first and then raised: "Adj" gets 0x00010001, "Adj-Attr" 0x00010002,
        // and "Det" 0x0010000C. The OR keeps category and index apart as long as the index stays
        // below 0x10000.
        const uint32_t pos_id = category.bit | index++;
        built.by_tag.emplace(tag, pos_id);
        built.by_id.emplace(pos_id, tag);
      }
    }
    return built;
  }();
  return t;
}

}  // namespace

// Holds bare category bits, not tag ids: "Det" is 0x00100000 here but 0x0010000C in data().
// "Others" is a name in this map only.
const std::map<std::string, uint32_t>& main_pos_category() {
  static const std::map<std::string, uint32_t> table = {
      {"Adj", 0x00010000},  {"Adv", 0x00020000},  {"Aux", 0x00040000},   {"Conj", 0x00080000},
      {"Det", 0x00100000},  {"Nn", 0x00200000},   {"Num", 0x00400000},   {"Part", 0x00800000},
      {"Prep", 0x01000000}, {"Pron", 0x02000000}, {"Prop", 0x04000000},  {"Punct", 0x08000000},
      {"V", 0x10000000},    {"Others", kOthers},
  };
  return table;
}

uint32_t get_root_pos_id(const std::string& category) {
  const auto& table = main_pos_category();
  auto it = table.find(category);
  // No category has the value 0, so 0 can stand for an unknown name.
  return it == table.end() ? 0 : it->second;
}

// The null test has to come first, because the lookup builds a std::string from the pointer.
bool has(const char* tag) { return tag != nullptr && data().count(tag) != 0; }

uint32_t id(const std::string& tag) {
  const auto& table = data();
  auto it = table.find(tag);
  // Indexes start at 1 or higher and carry a category bit, so 0 is not the id of a tag.
  return it == table.end() ? 0 : it->second;
}

std::string str(const unsigned& pos_id) {
  const auto& table = tables().by_id;
  auto it = table.find(pos_id);
  // A bare category bit such as 0x00010000 has no entry, since no tag has index 0, and gives the
  // empty text.
  return it == table.end() ? std::string() : it->second;
}

const std::unordered_map<std::string, uint32_t>& data() { return tables().by_tag; }

}  // namespace pos_table
}  // namespace language
}  // namespace jov
