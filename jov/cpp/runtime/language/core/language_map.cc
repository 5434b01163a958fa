// The language code and name tables.
#include "runtime/language/core/language_map.h"

#include <sys/stat.h>

namespace jov {
namespace language {

namespace {

const LanguageMap& code_to_name() {
  static const LanguageMap* const table = new LanguageMap{
      {"AA", "afar"}, {"AB", "abkhazian"}, {"AE", "avestan"}, {"AF", "afrikaans"},
      {"AK", "akan"}, {"AM", "amharic"}, {"AN", "aragonese"}, {"AR", "arabic"},
      {"AS", "assamese"}, {"AV", "avaric"}, {"AY", "aymara"}, {"AZ", "azerbaijani"},
      {"BA", "bashkir"}, {"BE", "belarusian"}, {"BG", "bulgarian"}, {"BH", "bihari"},
      {"BI", "bislama"}, {"BM", "bambara"}, {"BN", "bengali"}, {"BO", "tibetan"},
      {"BR", "breton"}, {"BS", "bosnian"}, {"CA", "catalan"}, {"CE", "chechen"},
      {"CH", "chamorro"}, {"CO", "corsican"}, {"CR", "cree"}, {"CS", "czech"},
      {"CV", "chuvash"}, {"CY", "welsh"}, {"DA", "danish"}, {"DE", "german"},
      {"DK", "danish"}, {"DV", "divehi"}, {"DZ", "dzongkha"}, {"EE", "ewe"},
      {"EL", "greek"}, {"EN", "english"}, {"EO", "esperanto"}, {"ES", "spanish"},
      {"ET", "estonian"}, {"EU", "basque"}, {"FA", "persian-farsi"}, {"FF", "fula"},
      {"FI", "finnish"}, {"FJ", "fijian"}, {"FO", "faroese"}, {"FR", "french"},
      {"FY", "frisian"}, {"GA", "irish"}, {"GD", "gaelic-scottish"}, {"GL", "galician"},
      {"GN", "guarani"}, {"GU", "gujarati"}, {"GV", "gaelic-manx"}, {"HA", "hausa"},
      {"HE", "hebrew"}, {"HI", "hindi"}, {"HO", "hiri-motu"}, {"HR", "croatian"},
      {"HT", "haitian-creole"}, {"HU", "hungarian"}, {"HY", "armenian"}, {"HZ", "herero"},
      {"IA", "interlingua"}, {"ID", "indonesian"}, {"IE", "interlingue"}, {"IG", "igbo"},
      {"II", "nuosu"}, {"IK", "inupiak"}, {"IO", "ido"}, {"IS", "icelandic"},
      {"IT", "italian"}, {"IU", "inuktitut"}, {"JA", "japanese"}, {"JV", "javanese"},
      {"KA", "georgian"}, {"KG", "kongo"}, {"KI", "kikuyu"}, {"KJ", "kwanyama"},
      {"KK", "kazakh"}, {"KL", "greenlandic"}, {"KM", "khmer"}, {"KN", "kannada"},
      {"KO", "korean"}, {"KR", "kanuri"}, {"KS", "kashmiri"}, {"KU", "kurdish"},
      {"KV", "komi"}, {"KW", "cornish"}, {"KY", "kyrgyz"}, {"LA", "latin"},
      {"LB", "luxembourgish"}, {"LG", "luganda-ganda"}, {"LI", "limburgish"}, {"LN", "lingala"},
      {"LO", "lao"}, {"LT", "lithuanian"}, {"LU", "luga-katanga"}, {"LV", "latvian"},
      {"MG", "malagasy"}, {"MH", "marshallese"}, {"MI", "maori"}, {"MK", "macedonian"},
      {"ML", "malayalam"}, {"MN", "mongolian"}, {"MO", "moldavian"}, {"MR", "marathi"},
      {"MS", "malay"}, {"MT", "maltese"}, {"MY", "burmese"}, {"NA", "nauru"},
      {"ND", "northern-ndebele"}, {"NE", "nepali"}, {"NG", "ndonga"}, {"NL", "dutch"},
      {"NO", "norwegian"}, {"NR", "southern ndebele"}, {"NV", "navajo"}, {"NY", "chichewa"},
      {"OC", "occitan"}, {"OJ", "ojibwe"}, {"OM", "oromo"}, {"OR", "oriya"},
      {"OS", "ossetian"}, {"PA", "punjabi"}, {"PI", "pāli"}, {"PL", "polish"},
      {"PO", "portuguese"}, {"PS", "pashto"}, {"PT", "portuguese"}, {"QU", "quechua"},
      {"RM", "romansh"}, {"RN", "kirundi"}, {"RO", "romanian"}, {"RU", "russian"},
      {"RW", "rwanda"}, {"SA", "sanskrit"}, {"SD", "sindhi"}, {"SE", "sami"},
      {"SG", "sango"}, {"SH", "serbo-croatian"}, {"SI", "sinhalese"}, {"SK", "slovak"},
      {"SL", "slovenian"}, {"SM", "samoan"}, {"SN", "shona"}, {"SO", "somali"},
      {"SQ", "albanian"}, {"SR", "serbian"}, {"SS", "siswati"}, {"ST", "sesotho"},
      {"SU", "sundanese"}, {"SV", "swedish"}, {"SW", "swahili-kiswahili"}, {"TA", "tamil"},
      {"TE", "telugu"}, {"TG", "tajik"}, {"TH", "thai"}, {"TI", "tigrinya"},
      {"TK", "turkmen"}, {"TL", "tagalog"}, {"TN", "setswana"}, {"TO", "tonga"},
      {"TR", "turkish"}, {"TS", "tsonga"}, {"TT", "tatar"}, {"TW", "twi"},
      {"TY", "tahitian"}, {"UG", "uyghur"}, {"UK", "ukrainian"}, {"UR", "urdu"},
      {"UZ", "uzbek"}, {"VE", "venda"}, {"VI", "vietnamese"}, {"VO", "volapük"},
      {"WA", "wallon"}, {"WO", "wolof"}, {"XH", "xhosa"}, {"YI", "yiddish"},
      {"YO", "yoruba"}, {"ZA", "zhuang-chuang"}, {"ZH", "chinese"},
      {"ZH-HANS", "chinese-simplified"}, {"ZH-HANT", "chinese-traditional"}, {"ZU", "zulu"},
  };
  return *table;
}

// Walks the codes in order, so a name with two codes keeps the one that sorts first.
const LanguageMap& name_to_code() {
  static const LanguageMap* const table = [] {
    auto* reverse = new LanguageMap;
    for (const auto& [code, name] : code_to_name()) reverse->emplace(name, code);
    return reverse;
  }();
  return *table;
}

bool is_regular_file(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

const std::string& not_supported() {
  static const std::string* const text = new std::string("not-supported");
  return *text;
}

const LanguageMap& get_language_map() { return code_to_name(); }
const LanguageMap& language_map() { return code_to_name(); }

std::set<std::string> get_language_codes() {
  std::set<std::string> codes;
  for (const auto& row : code_to_name()) codes.insert(codes.end(), row.first);
  return codes;
}

std::string longname(const std::string& text, bool strict) {
  std::string copy = text;
  if (copy.size() == 2) {
    for (char& c : copy) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    auto it = code_to_name().find(copy);
    return it == code_to_name().end() ? not_supported() : it->second;
  }
  if (!text.empty() && is_regular_file(text)) return text;
  for (char& c : copy) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (strict && name_to_code().count(copy) == 0) return not_supported();
  return copy;
}

const std::string& get_code(const std::string& name) {
  auto it = name_to_code().find(name);
  return it == name_to_code().end() ? not_supported() : it->second;
}

bool is_known_language(const std::string& name) { return name_to_code().count(name) != 0; }

const std::string& get_genitive_form(const std::string& language) {
  static const LanguageMap* const genitive_form = new LanguageMap{
      {"danish", "s"}, {"dutch", "s"}, {"german", "s"}, {"norwegian", "s"}, {"swedish", "s"}};
  static const std::string* const empty = new std::string;
  auto it = genitive_form->find(language);
  return it == genitive_form->end() ? *empty : it->second;
}

}  // namespace language
}  // namespace jov
