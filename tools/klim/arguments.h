// The argument set: a program's command-line syntax as a list of handlers, and the parse of a
// command line through three passes (options, positional arguments, options again).
#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "klim/actions.h"
#include "klim/context.h"
#include "klim/core.h"
#include "klim/custom.h"
#include "klim/formatter.h"
#include "klim/group.h"
#include "klim/handler.h"
#include "klim/handlers.h"
#include "klim/positional.h"
#include "klim/search.h"
#include "klim/visitors.h"

namespace klim {

// One argument set parses one command line: the passes only move forward. Holds its handlers,
// formatter and context. Not thread-safe.
class Arguments {
 public:
  // Adds the built-in handlers first, as the configuration asks: "--help" (-h), "--version",
  // and the response-file handler "@".
  explicit Arguments(const Configuration& configuration) : configuration(configuration) {
    if (configuration.add_help) add_help_();
    if (configuration.add_version) add_version_();
    if (configuration.response_files) add(handler::ResponseFile("@"));
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  // Adds a copy of the handler. An invalid handler, or one whose display name is taken, is not
  // added: false, and the reason stays in context_().result until the next parse.
  bool add(const core::handler::IHandler& handler) {
    if (!handler.is_valid()) {
      core::Error(context_().result) << "Programmer failure: " << core::handler::name_of(handler)
                                     << " is wrongly configured";
      return false;
    }
    if (handlers.add(handler)) return true;
    core::Error(context_().result) << "Programmer failure: attempted to add multiple handlers for "
                                   << core::handler::name_of(handler);
    return false;
  }

  // Parses argv[0 .. argc); the program name is taken from argv[0] when the configuration has
  // none. skip_first leaves the program path out of the search.
  template <class Iterator>
  Result parse(unsigned argc, Iterator argv, bool skip_first) {
    std::vector<std::string> list;
    list.reserve(argc);
    Iterator it = argv;
    for (unsigned i = 0; i < argc; ++i, ++it) list.push_back(text_of_(*it));
    std::string& name = configuration.info.name.name;
    if (name.empty() && !list.empty()) {
      const auto slash = list.front().rfind('/');
      name = slash == std::string::npos ? list.front() : list.front().substr(slash + 1);
    }
    return parse(list, skip_first);
  }

  // Never throws for user input: every problem of the command line is a status 0 result.
  Result parse(const std::vector<std::string>& arguments, bool skip_first) {
    for (auto& handler : handlers.handlers) handler->reset_();
    std::vector<std::string> list = core::normalize_arguments(arguments);
    core::Args args(list);
    context = create_context_(*this, &args);
    if (skip_first && !list.empty()) args.consume();
    process_();
    Result result;
    result.status = context->result.status;
    result.message = context->result.message;
    result.arguments.assign(args.begin, args.end);
    context->args = nullptr;
    return result;
  }

  // The parse context; made without a cursor when there is none yet.
  core::Context& context_() const {
    // An argument set is never const while it parses; the context refers to it for later parses.
    if (!context) context = create_context_(const_cast<Arguments&>(*this), nullptr);
    return *context;
  }

  Configuration configuration;
  core::Handlers handlers;
  // Made on first use.
  std::unique_ptr<formatter::Interface> formatter;
  mutable std::unique_ptr<core::Context> context;

 private:
  using IHandler = core::handler::IHandler;
  using Page = std::string (formatter::Interface::*)(const core::Context&) const;

  static std::string text_of_(const char* text) { return text != nullptr ? text : ""; }
  static std::string text_of_(const std::string& text) { return text; }

  static std::unique_ptr<core::Context> create_context_(Arguments& arguments, core::Args* args) {
    auto made = std::make_unique<core::Context>(&arguments, arguments.configuration, args,
                                                &arguments.handlers, arguments.phase_);
    made->could_continue = &Arguments::could_continue_;
    return made;
  }

  formatter::Interface& formatter_() {
    if (!formatter) formatter = core::make_unique<formatter::Default>();
    return *formatter;
  }

  // Writes a page to standard output, unless it has failed, and ends the processing.
  static bool print_(core::Context& context, Page page) {
    if (!std::cout.fail() && context.parser != nullptr) {
      std::cout << (context.parser->formatter_().*page)(context) << std::flush;
    }
    context.result.status = 1;
    return true;
  }

  void add_help_() {
    handler::Flag help("--help", "-h");
    help.set_help("Prints out this help.");
    help.add_action(action::Run<std::string>(action::Run<std::string>::ContextFunction(
        [](core::Context& context, const std::string&) {
          return print_(context, &formatter::Interface::format_help);
        })));
    add(help);
  }

  void add_version_() {
    handler::Flag version("--version");
    version.set_help("Prints out the version information.");
    version.add_action(action::Run<std::string>(action::Run<std::string>::ContextFunction(
        [](core::Context& context, const std::string&) {
          return print_(context, &formatter::Interface::format_version);
        })));
    add(version);
  }

  // Whether some handler would take the current argument in the current pass.
  static bool could_continue_(const core::Context& context) {
    using namespace core::handler::search;
    FirstMatch chain(context);
    chain.add(core::make_unique<Custom>(context));
    if (context.phase == core::Positionals) {
      chain.add(core::make_unique<core::handler::search::Positional>(context));
    }
    chain.add(core::make_unique<core::handler::search::Option>(context));
    return run(*context.handlers, chain) != nullptr;
  }

  // The handler of the current argument, moving the pass on until one is found.
  const IHandler* search_() {
    using namespace core::handler::search;
    const core::Context& current = *context;
    while (phase_ != core::NoPassLeft) {
      FirstMatch chain(current);
      chain.add(core::make_unique<Custom>(current));
      if (phase_ == core::Positionals) {
        chain.add(core::make_unique<core::handler::search::Positional>(current));
      } else {
        chain.add(core::make_unique<core::handler::search::Option>(current));
      }
      if (const IHandler* found = run(handlers, chain)) return found;
      phase_ = static_cast<core::Phase>(phase_ + 1);
    }
    return nullptr;
  }

  // Counts the choice for the handler and every group above it.
  void update_info_(const IHandler& handler) {
    for (const IHandler* at = &handler; at != nullptr; at = at->parent) {
      ++context->info(*at).nr_parses;
    }
  }

  bool is_satisfied_() {
    core::Context& current = *context;
    core::handler::visitor::ApplyFunction<true> check(
        [&current](const IHandler& handler) { return handler.is_satisfied(current); });
    for (const auto& handler : handlers.handlers) {
      if (!handler->accept(check)) return false;
    }
    return true;
  }

  void process_() {
    core::Context& current = *context;
    if (current.result.status == 1) return;
    for (;;) {
      if (current.args->at_end()) {
        if (current.result.status != 1) is_satisfied_();
        return;
      }
      if (current.result.status == 1) return;
      const IHandler* found = search_();
      const std::string argument = current.argument();
      if (found == nullptr) {
        const bool option_like =
            core::name::is_shorthand(argument) || core::name::is_longhand(argument);
        core::Error(current.result)
            << (option_like ? "Unknown option" : "Unexpected positional argument") << " "
            << core::string::surround(argument, "'");
        return;
      }
      if (!found->is_valid()) {
        core::Error(current.result) << "Handler for argument "
                                    << core::string::surround(argument, "'")
                                    << " is wrongly configured";
        return;
      }
      update_info_(*found);
      current.current_handler = found;
      // The searches see the handlers as constant; the list owns them and may change them.
      if (!const_cast<IHandler*>(found)->parse(current)) {
        // A handler that refuses without saying why still fails the parse.
        if (current.result.status == 2) core::Error unexplained(current.result);
        return;
      }
      if (current.parser == this) continue;
      Arguments& other = *current.parser;
      other.context = create_context_(other, current.args);
      other.process_();
      current.result.status = other.context->result.status;
      current.result.message = other.context->result.message;
      current.result.arguments = other.context->result.arguments;
      other.context->args = nullptr;
      if (current.result.status != 2) return;
      current.parser = this;
    }
  }

  core::Phase phase_ = core::OptionsFirstPass;
};

}  // namespace klim
