// The console's start-up: command line, banner, logger, options and the dispatch to the
// displays and tools.
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "compiler_profile_tool.h"
#include "console_options.h"
#include "displays.h"
#include "grep_tool.h"
#include "input_collection.h"
#include "norvik_version.h"
#include "json_tool.h"
#include "lid_tool.h"
#include "nvk.h"
#include "profile_tool.h"
#include "qel/exception.h"
#include "qel/install_folder.h"
#include "qel/option_keys.h"
#include "raw_tool.h"
#include "rebuild_tokenizer_tool.h"
#include "shared.h"
#include "tagger_tool.h"
#include "tool.h"

namespace norvik_console {
namespace {

// Carries out one console command, from the command line to the exit code. Option values are
// checked before the banner, and defaults are settled before the displays and tools read them.
// Displays and the tokenizer rebuild return early; other runs create an engine, choose a tool,
// fill the input pool and time the tool's work. Failures travel as exceptions to the outermost
// function, which prints them with a prefix and returns -1.
constexpr unsigned short kRuntimeComponent = qel::log_component::runtime;

const char kNoInput[] =
    "no input files have been specified.\nuse:\n -i \"some text\"\n -f [input file]\n"
    " --train-file [filename list]\n";

// Being noreturn, it lets the switch's default case end without a break; the outer handler prints
// the message and the run returns -1.
[[noreturn]] void not_built(const std::string& what) {
  throw std::runtime_error(what + " is not built yet.");
}

// Waits for a line feed, an escape or the end of input, echoing what is printable.
void wait_for_entry() {
  std::cerr << " (hit return)" << std::endl;
  for (int c; (c = std::cin.get()) != EOF;) {
    if (c == 27 || c == '\n') break;
    if (std::isprint(c)) std::cout << static_cast<char>(c) << '\n';
  }
}

int run(int argc, const char* const* argv) {
  Options options;
  klim::Arguments arguments(configuration());
  add_options(arguments, options);
  // A value here means the parser has settled the run, so its code is returned before the options
  // are checked or used.
  if (const std::optional<int> code = app::parse_command_line(arguments, argc, argv)) return *code;
  if (const std::string refusal = check_option_values(options); !refusal.empty()) {
    std::cerr << "Error: " << refusal << std::endl;
    return 1;
  }
  if (argc == 1) {
    if (std::cerr.good()) {
      // The formatter may still be unset at this point, and the next line dereferences it.
      if (!arguments.formatter) arguments.formatter = std::make_unique<klim::formatter::Default>();
      std::cerr << arguments.formatter->format_help(arguments.context_()) << std::flush;
    }
    return 0;
  }

  // The banner goes to standard error, which keeps standard output free for results. The line is
  // ended after the optional wait, so the wait's prompt follows the version on the same line.
  std::cerr << "-- NorVik Console " << NORVIK_VERSION;
  if (options.stop_on_entry) wait_for_entry();
  std::cerr << std::endl;

  // A search expression wins over a tool name given with it, and must do so before the name is
  // compared below.
  if (!options.expression.empty()) options.tool = "grep";
  // An unknown level word registers nothing; the run goes on.
  if (!options.verbose.empty()) {
    jov_api_add_logger(kRuntimeComponent, options.verbose.c_str(), logit);
  }
  const app::EngineOptions engine_options = app::collect_norvik_options(options);
  // A folder given as an option comes first, then NORVIK_ROOT, then the install folder found from
  // the program's path. NORVIK_ROOT=/opt/nv gives /opt/nv/durpak.
  if (options.durpak.empty()) {
    const char* root = std::getenv("NORVIK_ROOT");
    const std::filesystem::path base =
        root != nullptr ? std::filesystem::path(root) : jov::system::path::sdk(argv[0]);
    options.durpak = (base / "durpak").string();
  }

  if (options.tool == "rebuild_tokenizer") {
    jov::InputPool pool;
    app::rebuild_tokenizer(options, pool);
    app::tool::rebuild_tokenizer::Tool rebuild;
    rebuild(pool, options, app::EngineOptions());
    return 0;
  }
  if (options.tool == "languages") {
    app::languages(options);
    return 0;
  }
  if (options.tool == "info") {
    app::engine_info(options);
    app::display(options);
    return 0;
  }
  if (options.tool == "pipeline") {
    app::pipeline_info(options);
    return 0;
  }
  // A pipeline with no tool and no input is a request to show it; with an input the same option
  // goes on to a tool.
  if (options.tool.empty() && options.input_file.empty() && options.input_text.empty() &&
      options.train_file.empty() && !options.pipeline.empty()) {
    app::display(options);
    return 0;
  }

  // Declared outside the block because the tool outlives the local engine; a tool must not keep a
  // reference to that local.
  std::shared_ptr<app::tool::IProcess> tool;
  {
    // The engine comes first: without language data its error is the one reported, not the
    // tool's name.
    const qel::engine::Engine engine(engine_options);
    const app::tool::Kind kind = app::tool::choose_tool(options);
    switch (kind) {
      case app::tool::Kind::kGrep:
        tool = std::make_shared<app::tool::grep::Tool>(engine, options, engine_options);
        break;
      case app::tool::Kind::kRaw:
        tool = std::make_shared<app::tool::raw_data::Tool>(engine, options, engine_options);
        break;
      case app::tool::Kind::kJson:
        tool = std::make_shared<app::tool::json::Tool>(engine, options, engine_options);
        break;
      case app::tool::Kind::kTagger:
        tool = std::make_shared<app::tool::tagger::Tool>(engine, options, engine_options);
        break;
      case app::tool::Kind::kSemanticTagger:
        tool = std::make_shared<app::tool::semantic_tagger::Tool>(engine, options, engine_options);
        break;
      case app::tool::Kind::kLid:
        tool = std::make_shared<app::tool::lid::Tool>(engine, options, engine_options);
        break;
      case app::tool::Kind::kProfile:
        tool = std::make_shared<app::tool::profile::Tool>(engine, options, engine_options);
        break;
      case app::tool::Kind::kCompilerProfile:
        tool = std::make_shared<app::tool::compiler_profile::Tool>(engine, options,
                                                                   engine_options);
        break;
      default:
        not_built(std::string("The tool ") + app::tool::kind_name(kind));
    }
  }
  jov::InputPool pool;
  app::collect_input_providers(options, pool);
  // Tested on the filled pool, not on the options, so a run whose files were all skipped as hidden
  // or excluded also ends here.
  if (pool.queue().empty()) throw std::runtime_error(kNoInput);
  // Engine creation and input collection are over by now, so the time printed covers the tool's
  // run alone.
  const auto start = std::chrono::steady_clock::now();
  (*tool)(pool, options, engine_options);
  const auto end = std::chrono::steady_clock::now();
  std::cerr << "processing time :";
  // Dividing by a floating-point number keeps the fraction: 1500000000 nanoseconds become 1.5
  // seconds.
  jov::print_hhmmss_time(
      std::cerr,
      std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() / 1e9);
  std::cerr << std::endl;
  return 0;
}

}  // namespace

// The first matching handler wins, so the widest type stands last. A
// std::filesystem::filesystem_error, for example, is a std::runtime_error and gets that prefix. On
// POSIX systems a shell sees the -1 as status 255.
int nvk_main(int argc, const char* const* argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "nvk_tool::exception Out of memory" << std::endl;
  } catch (const qel::common::Exception& e) {
    std::cerr << "norvik::exception: " << e.what() << std::endl;
  } catch (const std::runtime_error& e) {
    std::cerr << "nvk_tool::runtime_exception " << e.what() << std::endl;
  } catch (const std::logic_error& e) {
    std::cerr << "std::logic_error exception " << e.what() << std::endl;
  } catch (const std::exception& e) {
    // Any other kind (a JSON library error, say) still ends the run in order.
    std::cerr << "nvk_tool::exception " << e.what() << std::endl;
  }
  return -1;
}

}  // namespace norvik_console
