// Compiling a folder of rule sources on the engine's behalf, with the compile result as
// console text when the compilation fails.
#pragma once

#include <sstream>
#include <string>

namespace jov {
namespace norvik {

// Compiles with the compiler's options (JSON text: "durpak", "domains", ...) and displays the
// return message with its marker lines. Returns 0 on success, leaving `message` as it was;
// otherwise -1, with the displayed diagnostics in `message`. Exceptions of the compiler and of
// the display pass on, `message` then unchanged. Runs the whole compilation on the calling
// thread.
int check_domain_file(const std::string& options, std::string& message);
// The same with the options taken from the stream's text.
int check_domain_file(const std::stringstream& options, std::string& message);

}  // namespace norvik
}  // namespace jov
