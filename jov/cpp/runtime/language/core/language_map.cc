// The genitive suffixes of language names.
#include "runtime/language/core/language_map.h"

#include <map>

namespace jov {
namespace language {

const std::string& get_genitive_form(const std::string& language) {
  static const std::map<std::string, std::string>* const genitive_form =
      new std::map<std::string, std::string>{
          {"danish", "s"}, {"dutch", "s"}, {"german", "s"}, {"norwegian", "s"}, {"swedish", "s"}};
  static const std::string* const empty = new std::string;
  auto it = genitive_form->find(language);
  return it == genitive_form->end() ? *empty : it->second;
}

}  // namespace language
}  // namespace jov
