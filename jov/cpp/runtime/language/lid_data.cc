// Finding and reading the language-identification transducer.
#include "runtime/language/lid_data.h"

#include <filesystem>
#include <sstream>
#include <system_error>

#include "core-tlex/tlex.h"
#include "util/exception.h"
#include "util/logger.h"

namespace jov {
namespace lid {

namespace {

const char* const kFileName = "lid.fst";

void debug(const std::string& message) {
  wlog::log(wlog::kRuntimeComponent, wlog::kDebug, [&](std::ostream& out) { out << message; });
}

}  // namespace

std::shared_ptr<jov::tlex::TLex> read_language_identifier_data(
    const std::string& root_path, const std::vector<std::string>& data_paths) {
  std::vector<std::string> candidates;
  candidates.push_back((std::filesystem::path(root_path) / "durpak" / kFileName).string());
  for (const std::string& folder : data_paths) {
    candidates.push_back((std::filesystem::path(folder) / kFileName).string());
  }
  std::vector<std::string> unreadable;
  for (const std::string& candidate : candidates) {
    debug("get_language_identifier_data " + candidate);
    std::shared_ptr<tlex::TLex> lexicon = tlex::TLex::read(candidate);
    // Without its tables the transducer would read as empty and identify no word.
    if (lexicon && !lexicon->input_labels().empty() && !lexicon->output_labels().empty()) {
      return lexicon;
    }
    std::error_code error;
    if (std::filesystem::exists(candidate, error)) unreadable.push_back(candidate);
  }
  // Only the data folders are listed; the root candidate is implied.
  std::string searched;
  for (const std::string& folder : data_paths) searched += folder + ":";
  debug("Could not load language identification data. [lid.fst] in [" + searched + "]");
  std::ostringstream message;
  message << "Could not load language identification data. [lid.fst]";
  // A file that is there but does not read is damaged: name it, as the plain text cannot.
  for (std::size_t i = 0; i < unreadable.size(); ++i) {
    message << (i == 0 ? ": cannot read " : ", ") << unreadable[i];
  }
  throw jov::Exception(message);
}

}  // namespace lid
}  // namespace jov
