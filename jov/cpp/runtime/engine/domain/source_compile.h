// Compiling a folder of rule sources on the engine's behalf, with the compile result as
// console text when the compilation fails.
#pragma once

#include <functional>
#include <sstream>
#include <string>

namespace jov {
namespace compiler {
struct BuildServices;
}  // namespace compiler

namespace norvik {

// Compiles a domain from JSON options; 0 on success, else a status with `message` set to the
// compiler's printed result. check_domain_file is the one a plain engine uses.
using DomainCompileHook = std::function<int(const std::string& options, std::string& message)>;

// Compiles with the compiler's options (JSON text: "durpak", "domains", ...) and displays the
// return message with its marker lines. Returns 0 on success, leaving `message` as it was;
// otherwise -1, with the displayed diagnostics in `message`. Exceptions of the compiler and of
// the display pass on, `message` then unchanged. Runs the whole compilation on the calling
// thread.
int check_domain_file(const std::string& options, std::string& message);
// The same with the build's client objects and passes taken from `services`; the form above
// hands in none (no "language", no in-source tests).
int check_domain_file(const std::string& options, std::string& message,
                      const compiler::BuildServices& services);
// The same with the options taken from the stream's text.
int check_domain_file(const std::stringstream& options, std::string& message);

}  // namespace norvik
}  // namespace jov
