// Command lines as a program receives them (one argument per input line): the parser never
// throws, its status and message agree, the processed list is the normalised input, and values
// taken by options are neither empty nor option-like. The help page of any description ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "klim/klim.h"

namespace {

using norvik_fuzz::printable;

klim::Configuration configuration(const std::string& description) {
  klim::Configuration configuration;
  configuration.info.name = {"prog", "fuzzed program"};
  configuration.info.description.details = description;
  configuration.info.version = {1, 2, 3, ""};
  // A response file names a file to read; the fuzzer must not read what it names.
  configuration.response_files = false;
  return configuration;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> argv{"prog"};
  for (auto& word : klim::core::string::split(text, "\n")) argv.push_back(word);

  int threads = 0;
  std::string tool;
  std::vector<std::string> expressions;
  std::vector<std::string> files;
  bool stem = false;
  klim::Arguments args(configuration(text));
  args.add(klim::handler::Option("nrof_threads", "j", threads));
  args.add(klim::handler::Option("tool", tool).set_required());
  args.add(klim::handler::Option("expression", "e", expressions));
  args.add(klim::handler::Toggle("stem", stem));
  args.add(klim::handler::Positional("files", files).nargs("+"));

  klim::Result result;
  try {
    result = args.parse(argv, true);
  } catch (...) {
    norvik_fuzz::fail("parse threw", printable(text));
  }
  FUZZ_CHECK(result.status >= 0 && result.status <= 2, printable(text));
  FUZZ_CHECK((result.status == 0) != result.message.empty(), printable(result.message));
  FUZZ_CHECK(result.arguments == klim::core::normalize_arguments(argv), printable(text));
  for (const std::string& value : expressions) {
    FUZZ_CHECK(!value.empty() && !klim::core::name::is_shorthand(value) &&
                   !klim::core::name::is_longhand(value),
               printable(value));
  }
  // The required option ends a good parse with a value.
  if (result.status == 2) FUZZ_CHECK(!tool.empty(), printable(text));

  klim::formatter::Default formatter;
  formatter.set_width(static_cast<std::uint32_t>(size % 300));
  formatter.format_help(args.context_());
  return 0;
}
