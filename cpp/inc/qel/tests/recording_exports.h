// Stand-ins of the exported functions, for the client tests: each call is recorded with its
// handle, the handles made count their references, and a call named in `fail` fills the
// record as the library would (and returns the library's failure value).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "api/jov_api.h"

namespace qel {
namespace testing {

struct Call {
  std::string function;
  jov_object* handle;
  bool operator==(const Call& other) const {
    return function == other.function && handle == other.handle;
  }
};

struct Recorder {
  std::vector<Call> calls;
  std::string fail;          // the function that fails, e.g. "dec_ref"
  int fail_type = 1;
  std::string fail_message;
  bool version_answer = true;
  std::string version_text;  // the text the version check was given
  std::string logger_level;  // the level word add_logger was given

  // References of the handles the creating stand-ins made; add_ref and dec_ref count them.
  std::map<jov_object*, int> references;
  // What the stand-ins were given: the last options text, name, text, description or purge
  // description, and the last paths text of a pipeline expansion.
  std::string options;
  std::string argument;
  std::string paths;
  // What the stand-ins answer.
  std::string result_json;         // the result document of every result
  std::string domain_json;         // when not empty, becomes result_json after a domain run
  std::string text_answer;         // info, languages, metadata, internal, id, filter info ...
  std::string language_answer;     // the result language
  std::map<std::string, std::string> properties;  // engine options; others are unknown
  std::string filename;            // of analyzers and domains
  std::vector<std::string> concepts;
  bool concept_list_refuses = false;  // even the size asked for is refused
  std::string expansion = "[]";
  std::string lid_language;
  std::string compile_result;

  void clear() { *this = Recorder(); }
  // References held in all, over every handle made.
  int live_references() const {
    int sum = 0;
    for (const auto& [handle, count] : references) sum += count;
    return sum;
  }
};

Recorder& recorder();

}  // namespace testing
}  // namespace qel
