// The domain file's vocabulary in one place: row names, attribute keys, rule kinds, the token
// encoder's markers, the rule-transducer label kinds, the format version; and the one writer
// and reader of its rows (domain_file_store.h).
#pragma once

#include <cstdint>
#include <string>

#include "core-tlex/builder_labels.h"
#include "norvik_version.h"

namespace jov {
namespace domain_file {

// The version every domain file carries in its row kVersionRow and its completion mark; the
// project version CMake generates.
inline constexpr char kFormatVersion[] = NORVIK_VERSION;

// Rows of a domain file. Every row is (name, attribute text, data).

// The format version as plain text.
inline constexpr char kVersionRow[] = "sdk_version";
// The token encoder transducer: a token's features to its token ids.
inline constexpr char kTokenEncoderRow[] = "token_encoder";
// Prefix of the JSON table rows; the loader checks every one it is told of is JSON.
inline constexpr char kTableRowPrefix[] = "uniq_";
// Id tables (name -> {"id": n}) of tokens, concepts and captures.
inline constexpr char kTokenMapRow[] = "uniq_token_map";
inline constexpr char kConceptMapRow[] = "uniq_concept_map";
inline constexpr char kCaptureMapRow[] = "uniq_capture_map";
// The attribute collections of "on" definitions, by concept name.
inline constexpr char kConceptDefinitionsRow[] = "uniq_concept_definitions";
// The JSON summary of the lexicon groups.
inline constexpr char kLexiconInfoRow[] = "lexicon_info";
// Prefix of a rule's transducer row; the rule identifier follows.
inline constexpr char kRulePrefix[] = "rule_";
// Prefix of a rule's pre-filter row; the rule identifier follows.
inline constexpr char kBitsetPrefix[] = "bitset_";
// Prefix of a lexicon group's transducer row; the group (stream) name follows.
inline constexpr char kEntitiesPrefix[] = "entities_";
// Written in the transaction that makes a build's rows durable (JSON: kMarkVersionKey and
// kMarkRowsKey, the list of every other row): a domain without it is the remains of a build
// that did not finish.
inline constexpr char kCompleteRow[] = "_COMPLETE_";
inline constexpr char kMarkVersionKey[] = "sdk_version";
inline constexpr char kMarkRowsKey[] = "rows";
// Present while a build holds the file open; a finished domain file does not carry it.
inline constexpr char kBusyRow[] = "_BUSY_";

// Rows of the cache database beside a domain file (cache_database_name).

// The StringStringMap from rule source id to source file name.
inline constexpr char kFileMapRow[] = "uniq_id_2_filename_map";
// Prefix of the rows holding a source file's HashInfoType; the file name follows directly.
inline constexpr char kLexiconHashPrefix[] = "uniq_lexicon_hash";

// SQL LIKE patterns (escape "\") of the prefixed rows.
inline constexpr char kRulePattern[] = "rule\\_%";
inline constexpr char kBitsetPattern[] = "bitset\\_%";

// Attribute keys.

// A rule row's attribute text ("k=v;..."): its matcher kind (RuleKind) and where it was written.
inline constexpr char kRuleKindKey[] = "rt";
inline constexpr char kDebugInfoKey[] = "debug_info";
// A bitset row's attribute text is JSON: the labels a match can begin with under this key.
inline constexpr char kTopLabelsKey[] = "tlb";

// Values of kRuleKindKey.
enum RuleKind : unsigned long {
  // Matched by walking the rule transducer.
  kRuleKindTransducer = 1,
  // A plain chain the forward matcher may take.
  kRuleKindForward = 2,
};

// The name of a rule's rows from its identifier, and back.
inline std::string rule_row(const std::string& rule_id) { return kRulePrefix + rule_id; }
inline std::string bitset_row(const std::string& rule_id) { return kBitsetPrefix + rule_id; }
// The bitset row of a rule row: the identifier after kRulePrefix. Throws std::out_of_range
// for a name shorter than the prefix.
inline std::string bitset_row_of(const std::string& rule_row_name) {
  return kBitsetPrefix + rule_row_name.substr(sizeof kRulePrefix - 1);
}
inline std::string entities_row(const std::string& group) { return kEntitiesPrefix + group; }
inline bool has_prefix(const std::string& name, const char* prefix) {
  return name.rfind(prefix, 0) == 0;
}

// The token encoder's path markers: UTF-16 code units of the private use area that open a
// section of a token path (its features), or end it with the token id.
namespace marker {
inline constexpr unsigned short kTokenId = 0xEF00;
inline constexpr unsigned short kLiteral = 0xEF01;
inline constexpr unsigned short kStem = 0xEF02;
inline constexpr unsigned short kPos = 0xEF03;
inline constexpr unsigned short kProperty = 0xEF04;
inline constexpr unsigned short kComponent = 0xEF05;
inline constexpr unsigned short kComponentHead = 0xEF06;
inline constexpr unsigned short kSectionEnd = 0xEF07;
inline constexpr unsigned short kPosId = 0xEF08;
inline constexpr unsigned short kLength = 0xEF09;
}  // namespace marker

// Rule-transducer labels: the top byte gives an arc's kind, the low 24 bits an identifier or a
// symbol index OR-ed with it.
namespace label {
inline constexpr std::uint32_t kKindMask = 0xFF000000u;
inline constexpr std::uint32_t kIdMask = 0x00FFFFFFu;
// Labels below it are symbol-table indexes (kind kPlain); identifiers stay below it too.
inline constexpr std::uint32_t kIdLimit = kIdMask + 1;
// An input symbol of the table (a plain string label).
inline constexpr std::uint32_t kPlain = 0x00000000u;
inline constexpr std::uint32_t kToken = 0x10000000u;
inline constexpr std::uint32_t kConcept = 0x20000000u;
inline constexpr std::uint32_t kConceptBegin = 0x30000000u;
inline constexpr std::uint32_t kConceptEnd = 0x40000000u;
// OR-ed with the input symbol index of "0x50000000@<attribute text>".
inline constexpr std::uint32_t kAttributes = 0x50000000u;
inline constexpr std::uint32_t kCaptureBegin = 0x60000000u;
inline constexpr std::uint32_t kCaptureEnd = 0x70000000u;
inline constexpr std::uint32_t kShortestMatch = tlex::NVK_OPERATOR_SHORTEST_MATCH;
inline constexpr std::uint32_t kAnyToken = tlex::NVK_ANY_TOKEN;
// OR-ed with the input symbol index of "0xa0000000+<property name>".
inline constexpr std::uint32_t kProperties = 0xA0000000u;
// Never stored: the matcher's mark of a sub-match index on its own result arcs.
inline constexpr std::uint32_t kSubmatch = 0xB0000000u;
inline constexpr std::uint32_t kNegation = 0xC0000000u;
inline constexpr std::uint32_t kNegationMatch = 0xC1000000u;
inline constexpr std::uint32_t kNegationContinue = 0xC2000000u;
inline constexpr std::uint32_t kNegationEnd = 0xC3000000u;

inline constexpr std::uint32_t kind_of(std::uint32_t l) { return l & kKindMask; }
inline constexpr std::uint32_t id_of(std::uint32_t l) { return l & kIdMask; }
// True when every bit of `kind` is set in the label: a test of a group of kinds (the bits of
// kConceptBegin are also set in kCaptureEnd and kSubmatch).
inline constexpr bool has_bits(std::uint32_t l, std::uint32_t kind) { return (l & kind) == kind; }
}  // namespace label

}  // namespace domain_file
}  // namespace jov
