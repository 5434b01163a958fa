// The interface every command-line handler implements, the visitor interfaces that dispatch on
// a handler's kind, handler lists, and the naming rules of options.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "klim/text.h"

namespace klim {

namespace handler {
class Flag;
class Interface;
class Option;
class Positional;
class Toggle;
namespace group {
class Interface;
}
}  // namespace handler

namespace core {

class Context;

namespace handler {

namespace visitor {

// Double dispatch over the handler kinds. Const = true receives constant handlers. Every visit
// answers whether the walk goes on with the next handler.
template <bool Const>
class IVisitor {
  template <class T>
  using Ref = std::conditional_t<Const, const T&, T&>;

 public:
  virtual ~IVisitor() = default;
  virtual bool visit(Ref<klim::handler::Flag> handler) = 0;
  virtual bool visit(Ref<klim::handler::Interface> handler) = 0;
  virtual bool visit(Ref<klim::handler::Option> handler) = 0;
  virtual bool visit(Ref<klim::handler::Positional> handler) = 0;
  virtual bool visit(Ref<klim::handler::Toggle> handler) = 0;
  virtual bool visit(Ref<klim::handler::group::Interface> handler) = 0;
};

}  // namespace visitor

// One thing the parser understands on a command line. Handlers are used by one thread at a time.
class IHandler {
 public:
  virtual ~IHandler() = default;
  // Declared consistently; an argument set refuses an invalid handler.
  virtual bool is_valid() const = 0;
  // The display name; also the key of the handler's per-parse record.
  virtual std::string name() const = 0;
  // The display text of the kind ("Option").
  virtual std::string type() const = 0;
  virtual bool accept(visitor::IVisitor<true>& visitor) const = 0;
  virtual bool accept(visitor::IVisitor<false>& visitor) = 0;
  virtual std::unique_ptr<IHandler> clone() const = 0;
  // Consumes the handler's arguments at the context's cursor; false ends the processing.
  virtual bool parse(Context& context) = 0;
  // Whether the handler got what it needs; records the error in the context when not.
  virtual bool is_satisfied(Context& context) const = 0;
  // Forgets per-parse state.
  virtual void reset_() {}

  // The group whose list holds this handler; null at top level. Not owned.
  IHandler* parent = nullptr;
};

// The per-handler record of one parse.
struct Info {
  // How often the handler, or a handler below it in a group, was chosen for an argument.
  std::uint32_t nr_parses = 0;
};

// Replaces every "_" by "-".
inline void dash(std::string& text) { string::replace_all(text, "_", "-"); }

inline std::ostream& operator<<(std::ostream& out, const IHandler& handler) {
  return out << handler.name();
}

// The handler's type (lower-cased unless `capital`), a blank and its display name in single
// quotes: option '--input-file (-f)'.
inline std::string name_of(const IHandler& handler, bool capital = false) {
  std::string type = handler.type();
  if (!capital) {
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return type + " " + string::surround(handler.name(), "'");
}

}  // namespace handler

namespace name {

// The whole text reads as a floating-point number (-5, -0.25, -1e3, -inf).
inline bool is_number(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtof(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// A short option name: not empty, not a number, starting with "-" ("--x" counts as well).
inline bool is_shorthand(const std::string& text) {
  return !text.empty() && !is_number(text) && text[0] == '-';
}

// A long option name: "--" and at least one more character.
inline bool is_longhand(const std::string& text) {
  return text.size() > 2 && string::starts_with(text, "--");
}

// The short name guessed from a long one: "--tool" gives "-t".
inline std::string guess_shorthand(const std::string& longhand) {
  return longhand.size() > 2 ? std::string("-") + longhand[2] : std::string();
}

}  // namespace name

namespace handler {

// Adds the dashes two names lack, when both are given and differ in length: the longer one
// becomes the long name and the shorter the short one, unless their dashes already say which is
// which.
inline void prefix(std::string& first, std::string& second) {
  if (first.empty() || second.empty() || first.size() == second.size()) return;
  if (string::starts_with(first, "--")) {
    if (!string::starts_with(second, "-")) second = "-" + second;
  } else if (string::starts_with(second, "--")) {
    if (!string::starts_with(first, "-")) first = "-" + first;
  } else if (string::starts_with(first, "-")) {
    second = "--" + second;
  } else if (string::starts_with(second, "-")) {
    first = "--" + first;
  } else if (first.size() > second.size()) {
    first = "--" + first;
    second = "-" + second;
  } else {
    first = "-" + first;
    second = "--" + second;
  }
}

}  // namespace handler

// A handler list: the argument set's own (parent null) or a group's. Owns its handlers; the
// order of addition is the order of search and of help output.
struct Handlers {
  handler::IHandler* parent = nullptr;
  std::vector<std::unique_ptr<handler::IHandler>> handlers;
  // Display name to position in `handlers`.
  std::map<std::string, std::size_t> index;

  // Adds a copy of a valid handler whose display name is not taken yet; false otherwise (nothing
  // is added).
  bool add(const handler::IHandler& handler) {
    if (!handler.is_valid()) return false;
    const std::string key = handler.name();
    if (index.count(key) != 0) return false;
    index.emplace(key, handlers.size());
    handlers.push_back(handler.clone());
    if (parent != nullptr) handlers.back()->parent = parent;
    return true;
  }
};

}  // namespace core
}  // namespace klim
