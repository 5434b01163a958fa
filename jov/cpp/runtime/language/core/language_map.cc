// The language code table, its reverse and the genitive suffixes of language names.
#include "runtime/language/core/language_map.h"

#include <filesystem>
#include <system_error>

namespace jov {
namespace language {

namespace {

// Tables are built on first use and never destroyed, so callers running during static
// initialisation or destruction of other files still find them.
const LanguageMap& language_map_table() {
  // Keys are upper-case codes, two letters long except "ZH-HANS" and "ZH-HANT"; names are
  // lower-case UTF-8. Lookups match exactly, so a new row has to keep to this form. Two names have
  // two codes each: "danish" (DA, DK) and "portuguese" (PO, PT).
  static const LanguageMap* const table = new LanguageMap{
      {"AA", "afar"}, {"AB", "abkhazian"}, {"AE", "avestan"}, {"AF", "afrikaans"}, {"AK", "akan"},
      {"AM", "amharic"}, {"AN", "aragonese"}, {"AR", "arabic"}, {"AS", "assamese"},
      {"AV", "avaric"}, {"AY", "aymara"}, {"AZ", "azerbaijani"}, {"BA", "bashkir"},
      {"BE", "belarusian"}, {"BG", "bulgarian"}, {"BH", "bihari"}, {"BI", "bislama"},
      {"BM", "bambara"}, {"BN", "bengali"}, {"BO", "tibetan"}, {"BR", "breton"}, {"BS", "bosnian"},
      {"CA", "catalan"}, {"CE", "chechen"}, {"CH", "chamorro"}, {"CO", "corsican"}, {"CR", "cree"},
      {"CS", "czech"}, {"CV", "chuvash"}, {"CY", "welsh"}, {"DA", "danish"}, {"DE", "german"},
      {"DK", "danish"}, {"DV", "divehi"}, {"DZ", "dzongkha"}, {"EE", "ewe"}, {"EL", "greek"},
      {"EN", "english"}, {"EO", "esperanto"}, {"ES", "spanish"}, {"ET", "estonian"},
      {"EU", "basque"}, {"FA", "persian-farsi"}, {"FF", "fula"}, {"FI", "finnish"},
      {"FJ", "fijian"}, {"FO", "faroese"}, {"FR", "french"}, {"FY", "frisian"}, {"GA", "irish"},
      {"GD", "gaelic-scottish"}, {"GL", "galician"}, {"GN", "guarani"}, {"GU", "gujarati"},
      {"GV", "gaelic-manx"}, {"HA", "hausa"}, {"HE", "hebrew"}, {"HI", "hindi"},
      {"HO", "hiri-motu"}, {"HR", "croatian"}, {"HT", "haitian-creole"}, {"HU", "hungarian"},
      {"HY", "armenian"}, {"HZ", "herero"}, {"IA", "interlingua"}, {"ID", "indonesian"},
      {"IE", "interlingue"}, {"IG", "igbo"}, {"II", "nuosu"}, {"IK", "inupiak"}, {"IO", "ido"},
      {"IS", "icelandic"}, {"IT", "italian"}, {"IU", "inuktitut"}, {"JA", "japanese"},
      {"JV", "javanese"}, {"KA", "georgian"}, {"KG", "kongo"}, {"KI", "kikuyu"},
      {"KJ", "kwanyama"}, {"KK", "kazakh"}, {"KL", "greenlandic"}, {"KM", "khmer"},
      {"KN", "kannada"}, {"KO", "korean"}, {"KR", "kanuri"}, {"KS", "kashmiri"}, {"KU", "kurdish"},
      {"KV", "komi"}, {"KW", "cornish"}, {"KY", "kyrgyz"}, {"LA", "latin"},
      {"LB", "luxembourgish"}, {"LG", "luganda-ganda"}, {"LI", "limburgish"}, {"LN", "lingala"},
      {"LO", "lao"}, {"LT", "lithuanian"}, {"LU", "luga-katanga"}, {"LV", "latvian"},
      {"MG", "malagasy"}, {"MH", "marshallese"}, {"MI", "maori"}, {"MK", "macedonian"},
      {"ML", "malayalam"}, {"MN", "mongolian"}, {"MO", "moldavian"}, {"MR", "marathi"},
      {"MS", "malay"}, {"MT", "maltese"}, {"MY", "burmese"}, {"NA", "nauru"},
      {"ND", "northern-ndebele"}, {"NE", "nepali"}, {"NG", "ndonga"}, {"NL", "dutch"},
      {"NO", "norwegian"}, {"NR", "southern ndebele"}, {"NV", "navajo"}, {"NY", "chichewa"},
      {"OC", "occitan"}, {"OJ", "ojibwe"}, {"OM", "oromo"}, {"OR", "oriya"}, {"OS", "ossetian"},
      {"PA", "punjabi"}, {"PI", "pāli"}, {"PL", "polish"}, {"PO", "portuguese"}, {"PS", "pashto"},
      {"PT", "portuguese"}, {"QU", "quechua"}, {"RM", "romansh"}, {"RN", "kirundi"},
      {"RO", "romanian"}, {"RU", "russian"}, {"RW", "rwanda"}, {"SA", "sanskrit"},
      {"SD", "sindhi"}, {"SE", "sami"}, {"SG", "sango"}, {"SH", "serbo-croatian"},
      {"SI", "sinhalese"}, {"SK", "slovak"}, {"SL", "slovenian"}, {"SM", "samoan"},
      {"SN", "shona"}, {"SO", "somali"}, {"SQ", "albanian"}, {"SR", "serbian"}, {"SS", "siswati"},
      {"ST", "sesotho"}, {"SU", "sundanese"}, {"SV", "swedish"}, {"SW", "swahili-kiswahili"},
      {"TA", "tamil"}, {"TE", "telugu"}, {"TG", "tajik"}, {"TH", "thai"}, {"TI", "tigrinya"},
      {"TK", "turkmen"}, {"TL", "tagalog"}, {"TN", "setswana"}, {"TO", "tonga"}, {"TR", "turkish"},
      {"TS", "tsonga"}, {"TT", "tatar"}, {"TW", "twi"}, {"TY", "tahitian"}, {"UG", "uyghur"},
      {"UK", "ukrainian"}, {"UR", "urdu"}, {"UZ", "uzbek"}, {"VE", "venda"}, {"VI", "vietnamese"},
      {"VO", "volapük"}, {"WA", "wallon"}, {"WO", "wolof"}, {"XH", "xhosa"}, {"YI", "yiddish"},
      {"YO", "yoruba"}, {"ZA", "zhuang-chuang"}, {"ZH", "chinese"},
      {"ZH-HANS", "chinese-simplified"}, {"ZH-HANT", "chinese-traditional"}, {"ZU", "zulu"}
  };
  return *table;
}

// Name to code; walking the codes in ascending order keeps the first code of a name that
// has two ("danish" is "DA", not "DK").
LanguageMap make_reverse_map(const LanguageMap& codes) {
  LanguageMap names;
  // Emplace leaves an existing key alone, where an assignment through the index operator would
  // keep the last code instead. By the same rule "portuguese" maps to "PO", which sorts before
  // "PT".
  for (const auto& [code, name] : codes) names.emplace(name, code);
  return names;
}

const LanguageMap& language_code_map_table() {
  // Asking for the code table inside the initialiser makes sure that it is built first, whichever
  // of the two tables a caller needs first.
  static const LanguageMap* const table = new LanguageMap(make_reverse_map(language_map_table()));
  return *table;
}

const LanguageMap& genitive_form() {
  // Keyed by the lower-case long names, not by codes, so a code has to go through longname before
  // it is looked up here.
  static const LanguageMap* const table = new LanguageMap{
      {"danish", "s"}, {"dutch", "s"}, {"german", "s"}, {"norwegian", "s"}, {"swedish", "s"}};
  return *table;
}

// Only ASCII letters change, whatever the locale. The bytes of other UTF-8 letters pass through as
// they are, so the "ü" in "volapük" survives both conversions.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_regular_file(const std::string& path) {
  std::error_code error;
  // A path that cannot be examined counts as no regular file, because this overload does not
  // throw.
  return std::filesystem::is_regular_file(path, error);
}

// The result refers either into the table or to the fallback itself, so the fallback must outlive
// the result. The callers here pass strings that are never destroyed; a temporary would leave a
// dangling reference.
const std::string& find_or(const LanguageMap& table, const std::string& key,
                           const std::string& missing) {
  auto it = table.find(key);
  return it == table.end() ? missing : it->second;
}

}  // namespace

const std::string& not_supported() {
  // This text is an ordinary return value of longname and get_code, not an error that is thrown,
  // so callers have to compare with it.
  static const std::string* const text = new std::string("not-supported");
  return *text;
}

const std::string& empty() {
  // Exists so that get_genitive_form can return a reference even when a language has no suffix.
  static const std::string* const text = new std::string;
  return *text;
}

const LanguageMap& get_language_map() { return language_map_table(); }

const LanguageMap& language_map() { return language_map_table(); }

std::set<std::string> get_language_codes() {
  std::set<std::string> codes;
  // The codes arrive in ascending order, so the hint at the end is right each time and spares a
  // search of the set.
  for (const auto& row : language_map_table()) codes.insert(codes.end(), row.first);
  return codes;
}

std::string longname(const std::string& language, bool strict) {
  std::string text = language;
  // Any two-byte text is taken as a code, in either case: "de" becomes "DE" and then "german". An
  // unknown code gives the not-supported text even when strict is false, and such text is not
  // tried as a file name.
  if (text.size() == 2) {
    for (char& c : text) c = ascii_upper(c);
    return find_or(language_map_table(), text, not_supported());
  }
  // The file test comes before the lower-casing, since paths can be case-sensitive. An existing
  // file is returned unchanged, even in strict mode.
  if (is_regular_file(text)) return text;
  for (char& c : text) c = ascii_lower(c);
  // Strict mode accepts only names in the table: "German" becomes "german" and passes, while an
  // unlisted name is refused. Without it the lower-cased text is returned unchecked. Longer codes
  // are not translated, so "ZH-HANS" is refused in strict mode and otherwise comes back as
  // "zh-hans".
  if (strict && language_code_map_table().count(text) == 0) return not_supported();
  return text;
}

const std::string& get_code(const std::string& language) {
  // The name must already be lower-case: "german" gives "DE", but "German" gives the not-supported
  // text.
  return find_or(language_code_map_table(), language, not_supported());
}

bool is_known_language(const std::string& language) {
  // Tests long names only, with exact case, so "german" is known and the code "DE" is not.
  return language_code_map_table().count(language) != 0;
}

const std::string& get_genitive_form(const std::string& language) {
  // "german" gives "s"; "english", which has no row, gives the empty string.
  return find_or(genitive_form(), language, empty());
}

}  // namespace language
}  // namespace jov
