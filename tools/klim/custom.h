// Custom handlers, which recognise their own words, and the one the argument set adds itself: the
// response-file handler that expands @file in place.
#pragma once

#include <cctype>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "klim/context.h"
#include "klim/core.h"
#include "klim/handler.h"
#include "klim/properties.h"
#include "klim/text.h"

namespace klim {

// Reads a response file: one or more arguments per line, separated by single blanks. Lines that
// start with "#" or "//" (after leading white space) are comments. There is no quoting: two
// blanks in a row give an empty argument, and tabs or a final carriage return belong to the
// arguments.
class ResponseFile {
 public:
  // Reads the file's arguments; false when it cannot be opened or read.
  bool parse(const std::string& name) {
    file_name = name;
    arguments.clear();
    struct stat status;
    if (::stat(name.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
      std::string::size_type start = 0;
      while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) {
        ++start;
      }
      line.erase(0, start);
      if (core::string::starts_with(line, "#") || core::string::starts_with(line, "//")) {
        continue;
      }
      for (std::string& argument : core::string::split(line, " ")) {
        arguments.push_back(std::move(argument));
      }
    }
    return !in.bad();
  }

  std::string file_name;
  std::vector<std::string> arguments;
};

namespace handler {

// The base of handlers that claim words by themselves rather than by a name.
class Interface : public core::handler::IHandler,
                  public core::handler::property::Help<Interface> {
 public:
  bool accept(core::handler::visitor::IVisitor<true>& visitor) const override {
    return visitor.visit(*this);
  }
  bool accept(core::handler::visitor::IVisitor<false>& visitor) override {
    return visitor.visit(*this);
  }

  // The paragraph shown in the help's argument list.
  virtual std::string help() const = 0;
  // Whether this handler claims the word at the context's cursor.
  virtual bool recognizes_(const core::Context& context) const = 0;
};

// Replaces a word that starts with the prefix ("@args.txt") by the arguments of the file it names,
// in place, so that a response file may name further response files (at most 32 deep).
class ResponseFile : public Interface {
 public:
  static constexpr std::uint32_t kMaxNesting = 32;

  explicit ResponseFile(std::string prefix) : prefix(std::move(prefix)) {}

  bool is_valid() const override { return true; }
  std::string name() const override { return prefix; }
  std::string type() const override { return "Response file handler"; }
  std::unique_ptr<core::handler::IHandler> clone() const override {
    return std::make_unique<ResponseFile>(*this);
  }

  std::string help() const override {
    return "As an alternative to placing all the options on the command line, response files "
           "are also supported. Response files are plain text files that list command line "
           "arguments. This may be useful as a convenience or necessary due to limitations of "
           "your environment. Arguments in a response file are interpreted as if they were "
           "present at that place in the invocation. Each argument in a response file must "
           "begin and end on the same line. You cannot use the backslash character to "
           "concatenate lines. Comments are supported by prefixing lines with the // "
           "characters.";
  }

  bool recognizes_(const core::Context& context) const override {
    return context.has_argument() && core::string::starts_with(context.argument(), prefix);
  }

  // Expands the file without consuming anything: the passes go on with its first argument.
  bool parse(core::Context& context) override {
    if (!recognizes_(context)) return false;
    const std::string file = context.argument().substr(prefix.size());
    if (context.args->nesting() >= kMaxNesting) {
      core::Error(context.result) << "Could not parse file " << core::string::surround(file, "'")
                                  << ": response files nested deeper than " << kMaxNesting;
      return false;
    }
    klim::ResponseFile reader;
    if (!reader.parse(file)) {
      core::Error(context.result) << "Could not parse file " << core::string::surround(file, "'");
      return false;
    }
    context.args->replace(reader.arguments);
    return true;
  }

  bool is_satisfied(core::Context&) const override { return true; }

  std::string prefix;
};

}  // namespace handler
}  // namespace klim
