// The base of collecting loggers, which gather named values of any type before writing one
// message, and the policy type that compiles such logging away.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include <boost/any.hpp>

namespace jov {
namespace log {
namespace inline_logger {

// Owns the collected values by name. Derived loggers live with the code that uses them.
class BaseLogger {
 public:
  virtual ~BaseLogger() = default;

 protected:
  std::map<std::string, boost::any> variables;
};

// The empty policy: logging templates given it record nothing.
struct CodeNotThere {};

// Writes a std::string, a const char* text, an int, unsigned long or unsigned int; any other
// value writes nothing. Returns `out`.
std::ostream& print_variable(std::ostream& out, const boost::any& value);

}  // namespace inline_logger
}  // namespace log
}  // namespace jov
