// The console's command line: the option table in the order of its help text.
#include "console_options.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "shared.h"

namespace norvik_console {
namespace {

using klim::handler::Option;
using klim::handler::Toggle;

// An option bound to a list: each occurrence appends. klim counts a handler's values over the
// whole command line, so a fixed count of one would refuse a second occurrence; the list takes
// klim's default for lists instead.
Option single_list(const std::string& name, const std::string& shorthand,
                   std::vector<std::string>& list) {
  // The empty string stands for no shorthand: train-file passes "" and gets only its long name,
  // while input-file passes "f" and can also be given as -f.
  return shorthand.empty() ? Option(name, list) : Option(name, shorthand, list);
}

}  // namespace

klim::Configuration configuration() { return app::configuration("NorVik Console"); }

// The handlers are bound to the fields of `o`, so `o` must still exist when `args` is parsed. A
// field whose option is not given keeps the default from the Options record, for example 4
// threads.
bool add_options(klim::Arguments& args, Options& o) {
  bool ok = true;
  // add is called before `ok` is tested. Written the other way round, the first refusal would
  // short-circuit and the options after it would not be added. Once false, `ok` stays false.
  auto add = [&](const klim::core::handler::IHandler& handler) { ok = args.add(handler) && ok; };
  add(Option("tool", o.tool)
          .set_help("Tool you want to run. The default is raw. Other possibilities are: info, "
                    "languages, json, profile, tagger, stagger, lid, none, rebuild_tokenizer, "
                    "compiler_profile."));
  add(single_list("input-file", "f", o.input_file).set_help("Input filename to process."));
  add(single_list("input-text", "i", o.input_text).set_help("Input text to process."));
  add(Option("input_type", o.input_type)
          .set_help("Input Document type, valid option native json format or text."));
  add(single_list("train-file", "", o.train_file).set_help("Train file to process."));
  add(Option("root_path", o.root_path)
          .set_help("Specifies the jov root directory. (Engine API)"));
  add(Option("durpak", "d", o.durpak)
          .set_help("Specifies the path to the linguistic data. (Engine API)"));
  add(Option("project_path", o.project_path).set_help("specify the path to the project data."));
  add(Toggle("no-header", o.no_header).set_help("Does not print the processing header."));
  add(Toggle("cis", o.cis).set_help("[tool grep] Case insensitive"));
  add(Toggle("silent", "s", o.silent).set_help("[tool grep] Print only the end results"));
  add(Toggle("very_silent", "x", o.very_silent).set_help("[tool grep] Does not print anything"));
  add(Toggle("reindex", o.reindex).set_help("[tool grep] Reindexes the files."));
  add(Option("nrof_threads", "j", o.nrof_threads).set_help("[tool grep] Number of threads"));
  // No fixed count of values is set, so one run can take several expressions.
  add(Option("expression", "e", o.expression)
          .nargs("*")
          .set_help("[tool grep] List of expressions to capture."));
  add(Option("raw_expression", o.raw_expression)
          .nargs("*")
          .set_help("[tool grep] List of raw nvk expressions to capture."));
  add(Toggle("stem", o.stem).set_help("Request the stem of the Entities [tool grep]"));
  add(Option("threshold", "n", o.threshold)
          .set_help("[tool grep] number of result to display (tool grep)"));
  add(Option("multiline", o.multiline)
          .set_help("arg: is a list of characters that will not break the sentence."));
  add(Option("verbose", o.verbose).set_help("Displays verbose information."));
  add(Option("cleanup", o.cleanup)
          .set_help("Specifies the function to use to cleanup the input data. For example: "
                    "python::analyze::cleanup"));
  add(Option("open_document", o.open_document)
          .set_help("Specifies the function call when a new document is triggered. For example: "
                    "python::mypython_module_name::openDoc"));
  add(Option("close_document", o.close_document)
          .set_help("Specifies the function call when a document is done processing. For "
                    "example: python::mypython_module_name::closeDoc"));
  add(Option("annotation_filter", "a", o.annotation_filter)
          .set_help("Specifies a comma separated list of the annotations you want to see. For "
                    "example: --annotation_filter \"Person,City\"."));
  add(Option("sentyziser", o.sentyziser)
          .set_help("Uses a different way to split sentences. The default will use the internal "
                    "version. options are icu or digit to limit the number of \r to use for one "
                    "sentence"));
  // The value stays one comma separated string here; check_option_values splits it and tests the
  // keys.
  add(Option("dbg", o.dbg)
          .set_help("Switches on the extensive debugger options. Current options: "
                    "print_annotations, nofilter, insertion, rule_trigger, matcher, hmm, "
                    "rule_info, streams, stream_lookup, overlap"));
  add(Option("instances", o.instances)
          .set_help("Specifies which concepts should be considered as instances "));
  add(Option("instance_module", o.instance_module)
          .set_help("Specifies the instance plugin module. For example: "
                    "::python::store_instances"));
  add(Toggle("resolve_hyphen", o.resolve_hyphen).set_help("Resolves hyphens."));
  add(Toggle("unknown_things", o.unknown_things).set_help("display unknown prop sequences."));
  add(Toggle("guesser", o.guesser).set_help("Switch off the guesser."));
  add(Toggle("anaphora", o.anaphora).set_help("Performs anaphora resolution."));
  add(Toggle("disambiguate", o.disambiguate).set_help("Performs HMM disambiguation."));
  add(Toggle("unicode_offset", o.unicode_offset).set_help("display unicode offsets"));
  add(Toggle("hmm", o.hmm).set_help("Runs the HMM component."));
  add(Toggle("hide_offsets", o.hide_offsets).set_help("Hides the offsets."));
  // Any text is accepted while parsing. check_option_values narrows it afterwards to md, json,
  // csv, nvk or the empty text.
  add(Option("output_type", "t", o.output_type).set_help("Output file in the given type."));
  add(Toggle("entities", o.entities).set_help("Request the standard Entities"));
  add(Toggle("stop_on_error", o.stop_on_error).set_help("Exit the app on error."));
  add(Toggle("profiler", o.profiler).set_help("Use the rule profiler."));
  add(Option("tool_options", o.tool_options).set_help("pass option to the tool, [tool lid]"));
  add(Option("document_options", o.document_options)
          .set_help("pass document options (in a json string format) to process the document."));
  add(Option("pipeline", "p", o.pipeline).set_help("pipeline description."));
  add(Toggle("stop_on_entry", o.stop_on_entry)
          .set_help("stop_on_entry to be able to attach to debugger."));
  add(Toggle("detect_headers", o.detect_headers)
          .set_help("Switch on/off the processing of header in a document."));
  add(Toggle("initial_lower_casing", o.initial_lower_casing)
          .set_help("Do not lowercase the first word."));
  return ok;
}

namespace {

// Named as the parser's own errors name an option.
std::string refused(const char* option, const std::string& value, const std::string& why) {
  // A copy is edited, since `option` points at a literal. "nrof_threads" with the value -2 gives
  // "Option '--nrof-threads': [-2] is not a number of threads".
  std::string name = option;
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return "Option '--" + name + "': [" + value + "] " + why;
}

}  // namespace

// Meant to run after parsing. It returns at the first problem, so a second bad value shows up only
// once the first is corrected. The checks only read the record and the file system.
std::string check_option_values(const Options& o) {
  // Zero passes; only negative numbers are refused.
  if (o.nrof_threads < 0) {
    return refused("nrof_threads", std::to_string(o.nrof_threads), "is not a number of threads");
  }
  if (o.threshold < 0) {
    return refused("threshold", std::to_string(o.threshold), "is not a count (0 or more)");
  }
  // The empty text has to be in the set because it is the field's default; the grep report then
  // writes Markdown. A new report form needs an entry here as well as a branch in
  // ResultCollector::report.
  static const std::set<std::string> report_forms = {"", "md", "json", "csv", "nvk"};
  if (report_forms.count(o.output_type) == 0) {
    return refused("output_type", o.output_type, "is not one of md, json, csv, nvk");
  }
  // A key missing from this set is refused before any tool sees it, so a new debug option has to
  // be added here too.
  static const std::set<std::string> debug_keys = {
      "print_annotations", "nofilter", "insertion", "rule_trigger",  "matcher",     "hmm",
      "rule_info",         "rule_info_short",       "streams",       "stream_lookup", "overlap"};
  std::string key;
  // The index runs one past the end so that the end of the text closes the last key as a comma
  // would. For "hmm,foo" the key hmm is tested at index 3 and foo at index 7, where foo is
  // refused.
  for (std::size_t i = 0; i <= o.dbg.size(); ++i) {
    // The length test is what makes the last step work: at the end, operator[] yields a null
    // character, which is not a comma, so without the test it would be appended and the last key
    // would go unchecked.
    if (i < o.dbg.size() && o.dbg[i] != ',') {
      key += o.dbg[i];
      continue;
    }
    // Empty keys are skipped, so an empty value and "hmm,,matcher" both pass. Keys are compared
    // exactly, without trimming: in "hmm, matcher" the second key starts with a blank and is
    // refused.
    if (!key.empty() && debug_keys.count(key) == 0) {
      return refused("dbg", o.dbg, "names no debug option: " + key);
    }
    key.clear();
  }
  // Language data lives in folders; a file there finds no language, and says nothing of why.
  std::size_t start = 0;
  // `start` may equal the size, which happens after a trailing colon: "/a:" gives /a, then an
  // empty entry, and then start is 4 and the loop ends. The second condition skips the loop
  // altogether when no path was given.
  while (start <= o.durpak.size() && !o.durpak.empty()) {
    // Without a further colon find returns npos, and min turns that into the end of the text, so
    // the last entry needs no case of its own.
    const std::size_t colon = std::min(o.durpak.find(':', start), o.durpak.size());
    const std::string entry = o.durpak.substr(start, colon - start);
    std::error_code error;
    // Only something that exists and is not a folder is refused; a path that does not exist passes
    // this check. The overloads taking `error` report a file system failure by their result
    // instead of throwing.
    if (!entry.empty() && std::filesystem::exists(entry, error) &&
        !std::filesystem::is_directory(entry, error)) {
      return refused("durpak", entry, "is not a folder");
    }
    // Steps over the colon. Since `start` grows by at least one each time, the loop ends.
    start = colon + 1;
  }
  // Every "(" of a pipeline closes: an open one would swallow the rest of the description.
  int depth = 0;
  // Stopping as soon as the depth goes below zero matters: for ")(" a full count would come back
  // to 0 and the text would pass. Stopped at once, the depth stays -1.
  for (const char c : o.pipeline) {
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) break;
  }
  // The sign tells the two mistakes apart: "(a(b)" ends at 1 and leaves a bracket open, while "a)"
  // ends at -1 and closes one that was not opened.
  if (depth != 0) {
    return refused("pipeline", o.pipeline, depth < 0 ? "closes a bracket it did not open"
                                                      : "leaves a bracket open");
  }
  return std::string();
}

}  // namespace norvik_console
