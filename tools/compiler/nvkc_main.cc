// The rule compiler's command line and run.
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "console/shared.h"
#include "norvik_version.h"
#include "nvkc.h"
#include "qel/domain.h"
#include "qel/compiler.h"

namespace nvk {
namespace {

namespace option = qel::compiler::option;

// Adding the logger and setting its level both use this component, so the two calls act on the
// same one.
constexpr unsigned short kCompilerComponent = qel::log_component::compiler;

// Why the parsed values cannot run, naming the option and the value; empty when they can.
std::string check_option_values(const Options& o) {
  const std::string& threads = o.threads;
  // At most four characters, digits only. The length limit keeps std::stoi from overflowing and
  // the digit test rules out signs and spaces, so "-5" and "99999" both fail here.
  const bool number = !threads.empty() && threads.size() <= 4 &&
                      threads.find_first_not_of("0123456789") == std::string::npos;
  // std::stoi runs only when the text has passed as a number. "1024" is accepted and "1025" is
  // refused by the range.
  if (threads != "auto" && (!number || std::stoi(threads) > 1024)) {
    return "Option '--threads (-j)': [" + threads +
           "] is not a number of threads (auto, or 0 to 1024)";
  }
  // The build takes its sources as one comma-separated list.
  for (const std::string& file : o.input_files) {
    // With a comma inside, "a,b.nvk" would reach the build as the two names "a" and "b.nvk".
    if (file.find(',') != std::string::npos) {
      return "Input file [" + file + "]: names with a comma cannot be compiled; rename the file";
    }
  }
  return std::string();
}

}  // namespace

klim::Configuration configuration() { return app::configuration("Nvk Compiler"); }

// The handlers write straight into the fields of `o`, so it must outlive the parse. The order of
// the add calls is the order of the help text within each kind of handler.
void add_handlers(klim::Arguments& args, Options& o) {
  using klim::handler::Option;
  using klim::handler::Positional;
  using klim::handler::Toggle;
  args.add(Positional(option::input_files, o.input_files)
               .nargs("*")
               .set_help("Nvk input files to process."));
  args.add(Option("domain", o.domain).set_help("Domain to use for the document."));
  // Shares its field with the entry above, so the one given last wins: "--domain a --domains b"
  // leaves "b".
  args.add(Option(option::domains, o.domain).set_help("Domain to use for the document."));
  args.add(Option(option::output_file, "o", o.output_file).set_help("Output file to produce."));
  args.add(Option(option::threads, "j", o.threads).set_help("Sets nr of threads to use."));
  args.add(Option("verbose", o.verbose)
               .set_help("Sets the log level for the application: trace, debug, info, warning, "
                         "error, fatal."));
  // The short name comes first here, unlike in the other entries; the help still shows it as
  // "--diagnostic-level (-d)".
  args.add(Option("d", option::diagnostic_level, o.diagnostic_level)
               .set_help("Sets the log level for the compiler diagnostic : trace, debug, info, "
                         "warning, error, fatal."));
  args.add(Toggle(option::force, "f", o.force).set_help("Rebuild all the nvk files."));
  // The field starts as true, so this toggle matters mainly for turning it off, with "--no-retry"
  // or "--retry false".
  args.add(Toggle("retry", o.retry).set_help("Retry in case of FST error."));
  // The "no-" belongs to the name itself: giving "--no-remove-eps" sets the field to true.
  args.add(Toggle("no-remove-eps", o.no_remove_eps)
               .set_help("Sends the remove_eps build option."));
  args.add(Toggle(option::strict, o.strict)
               .set_help("Strict mode check on attribute format, key and value"));
  args.add(Toggle("parse_only", o.parse_only).set_help("Only parse the file."));
  args.add(Toggle(option::unit_test, "t", o.unit_test)
               .set_help("run the unit tests after building"));
  args.add(Option(option::language, "l", o.language)
               .set_help("Sets the language used while testing"));
  args.add(Option(option::result_type, o.result_type)
               .set_help("Sets the result_type: console,json"));
  args.add(Toggle(option::tag_output, o.tag_output)
               .set_help("print results with tag in the unit-test"));
  args.add(Option(option::ignore_codes, o.ignore_codes)
               .set_help("Sets the compiler codes to ignore, Available options: You can or set "
                         "the values from the error_codes in the help."));
  args.add(Toggle(option::raw_lexicon_entries, o.raw_lexicon_entries)
               .set_help("use lexicon entries as is. Do not add extra spaces."));
  args.add(Toggle(option::disable_plugin_calls, o.disable_plugin_calls)
               .set_help("do not allow plugin calls"));
  args.add(Option(option::durpak, o.durpak)
               .set_help("location of the durpak data file. (colon separated string)"));
}

// Fills only the keys that have a value; an empty field leaves its key out of the map. Paths are
// converted on the way, which doubles backslashes: c:\rules is sent as c:\\rules.
void set_api_file_options(const Options& o, OptionMap& map) {
  if (!o.input_files.empty()) {
    std::string files;
    for (const std::string& file : o.input_files) {
      files += app::convert_windows_paths(file);
      // Every name gets a comma, the last one too, so "a.nvk" alone is sent as "a.nvk,".
      files += ',';
    }
    map[option::input_files] = files;
  }
  if (!o.domain.empty()) map[option::domains] = app::convert_windows_paths(o.domain);
  if (!o.output_file.empty()) map[option::output_file] = app::convert_windows_paths(o.output_file);
}

// Three keys are sent on every run: the diagnostic level, even when empty, the threads and the
// plugin switch. A toggle that is off is otherwise expressed by leaving its key out, never by
// "false".
void set_api_options(const Options& o, OptionMap& map) {
  map[option::diagnostic_level] = o.diagnostic_level;
  if (o.force) map[option::force] = "true";
  if (o.parse_only) map[option::parse_only] = "true";
  map[option::threads] = o.threads;
  // Present by default, because the option starts as true; turning it off removes the key.
  if (o.retry) map[option::retry] = "true";
  // Named as the toggle is but sent as the plain key: the build does not read it.
  if (o.no_remove_eps) map[option::remove_eps] = "true";
  if (o.strict) map[option::strict] = "true";
  if (o.raw_lexicon_entries) map[option::raw_lexicon_entries] = "true";
  map[option::disable_plugin_calls] = o.disable_plugin_calls ? "true" : "false";
  if (o.unit_test) map[option::unit_test] = "true";
  if (o.tag_output) map[option::tag_output] = "true";
  if (!o.language.empty()) map[option::language] = o.language;
  if (!o.durpak.empty()) map[option::durpak] = o.durpak;
  if (!o.result_type.empty()) map[option::result_type] = o.result_type;
}

void set_error_codes(const Options& o, OptionMap& map) {
  if (!o.ignore_codes.empty()) map[option::ignore_codes] = o.ignore_codes;
}

// The three steps write different keys, so none overwrites what another has set.
OptionMap compile_options(const Options& o) {
  OptionMap map;
  set_api_file_options(o, map);
  set_api_options(o, map);
  set_error_codes(o, map);
  return map;
}

int nvkc_main(int argc, const char* const* argv) {
  try {
    // Declared before the parser so that it is destroyed after it; the handlers refer to these
    // fields.
    Options options;
    klim::Arguments arguments(configuration());
    add_handlers(arguments, options);
    // A value means the run is over, as after help, version or a refused command line. No value
    // means go on.
    if (const std::optional<int> code = app::parse_command_line(arguments, argc, argv)) {
      return *code;
    }
    // Checked before the banner and the build, so a refusal prints only its own line and touches
    // no files.
    if (const std::string refusal = check_option_values(options); !refusal.empty()) {
      std::cerr << "Error: " << refusal << std::endl;
      return 1;
    }

    // The banner goes to standard error, which leaves standard output to the results and log
    // lines.
    std::cerr << "Nvk Compiler" << ' ' << NORVIK_VERSION << std::endl;
    // An unknown level word registers nothing; the run goes on.
    if (!options.verbose.empty()) {
      // Must come before the compilation, or its messages would find no logger.
      jov_api_add_logger(kCompilerComponent, options.verbose.c_str(), logit);
    }
    // Log lines share standard output with the JSON message, so this mode asks for errors only,
    // whatever "--verbose" says.
    if (options.result_type == "json") jov_api_set_logger(kCompilerComponent, "error");

    // Copied at once: the library's text lives only until the next compilation.
    const char* returned = qel::domain::compile_domain(compile_options(options));
    // A std::string cannot be built from a null pointer, so null becomes empty here. The call
    // below still passes null on, which keeps "no message" distinct from an empty one.
    const std::string message = returned == nullptr ? std::string() : returned;
    std::stringstream display;
    // Runs in every mode, because the exit code comes from it; the text it writes to `display` is
    // printed only for "formatted".
    const int code = qel::compiler::display_return_message(returned == nullptr ? nullptr : message.c_str(), display, true);
    if (options.result_type == "formatted") {
      std::cout << display.str() << std::endl;
    } else if (options.result_type == "json") {
      std::cout << message << std::endl;
    }
    // A failed build gives -1, which the system reports as exit status 255.
    return code;
  } catch (const std::exception& e) {
    // The same code as for a failed build, so a caller tells the two apart by the output and not
    // by the status.
    std::cout << e.what() << std::endl;
    return -1;
  }
}

}  // namespace nvk
