// A document's views of its options: the call options seen over the analyzer's options
// (OptionAnywhere), the flags fixed when the document is made (BlackboardOptions), and the
// option keys the document reads.
#pragma once

#include <string>

#include "util/options.h"
#include "qel/option_keys.h"

namespace jov {
namespace norvik {

class Blackboard;

// A key present in the call options wins, whatever its value; the analyzer's options (through
// the blackboard's analyzer guard) answer only for keys the call options lack. Nothing is
// copied. Read-only: add does nothing. One thread at a time, as its blackboard.
class OptionAnywhere : public jov::IOptions {
 public:
  // The blackboard is not owned and must outlive the view.
  explicit OptionAnywhere(const Blackboard* blackboard) : blackboard_(blackboard) {}

  using jov::IOptions::get;
  std::string get(const char* key, std::string default_value) const override;
  bool get_bool(const char* key, bool default_value) const override;
  bool has(const char* key) const override;
  // The text form of the options of the blackboard's analyzer (not of the call options); ""
  // when there is no analyzer or it has no options.
  std::string str() const override;

 protected:
  const jov::IOptions* call_options() const;
  const jov::IOptions* analyzer_options() const;

  const Blackboard* blackboard_;
};

// The document's flags, computed once by the constructor from the view and the analyzer's
// debug keys.
class BlackboardOptions : public OptionAnywhere {
 public:
  explicit BlackboardOptions(const Blackboard* blackboard);

  bool detect_headers;        // "detect_headers", default true
  bool initial_lower_casing;  // "initial_lower_casing", default true
  bool rule_trigger;          // debug key "rule_trigger"
  bool rule_info;             // debug key "rule_info", or rule_info_short
  bool rule_info_short;       // debug key "rule_info_short"
};

}  // namespace norvik
}  // namespace jov
