// Basic types of the command-line parser: its optional value, its owner maker, constant
// predicates, the program description, the configuration, the parse result and the scoped error
// reporter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace klim {
namespace core {

// The parser's optional value; reset() destroys the held value.
template <class T>
using optional = std::optional<T>;

template <class T, class... Args>
std::unique_ptr<T> make_unique(Args&&... args) {
  return std::make_unique<T>(std::forward<Args>(args)...);
}

// A callable answering `Answer` whatever it is given; the usual filter of visitor::foreach.
template <bool Answer>
struct AlwaysTrueOrFalse {
  template <class... Args>
  bool operator()(Args&&...) const {
    return Answer;
  }
};

}  // namespace core

namespace program {

struct Name {
  std::string name;   // the program word; filled from the program path by parse when empty
  std::string title;  // one line; the first line of the help page
};

struct Description {
  std::string brief;    // after the name in NAME; the DESCRIPTION when details is empty
  std::string details;  // the DESCRIPTION section
  std::string usage;    // replaces the generated usage line when not empty
};

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  std::string revision;
};

struct Info {
  Name name;
  Description description;
  Version version;
  std::string copyright;
};

}  // namespace program

// A program's information and the seven switches of its command-line syntax.
struct Configuration {
  program::Info info;
  bool add_help = true;             // adds "--help" / "-h"
  bool add_version = true;          // adds "--version"
  bool response_files = true;       // adds the "@" response-file handler
  bool dash_arguments = true;       // options match with every "_" read as "-"
  bool implicit_values = true;      // an option takes values until full or refused
  bool option_like_values = false;  // a word that looks like an option may be a value
  bool empty_values = false;        // an empty word may be a value
};

// What parse returns. status 0: failed, message says why; 1: help or version was printed, stop;
// 2: go on with the variables the handlers filled.
struct Result {
  std::int32_t status = 2;
  std::string message;
  // The argument list as processed (normalised, response files expanded), program path included
  // when it was passed.
  std::vector<std::string> arguments;
};

namespace core {

// Collects an error message while it lives; on destruction it sets the target's message to the
// collected text ("Parsing failed" when nothing was written) and its status to 0. A later error
// replaces an earlier one.
class Error {
 public:
  explicit Error(Result& target) : target_(target) {}
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() {
    const std::string text = stream_.str();
    target_.message = text.empty() ? "Parsing failed" : text;
    target_.status = 0;
  }

  std::ostream& stream() { return stream_; }

  template <class T>
  Error& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }

 private:
  Result& target_;
  std::ostringstream stream_;
};

}  // namespace core
}  // namespace klim
