// The one place the library's own texts leave it: an output and an error stream that a host
// can redirect, standard output and standard error by default.
#pragma once

#include <ostream>
#include <streambuf>

#include "util/export.h"

namespace jov {
namespace output {

// The stream for results and traces: the one given to set_output_stream, else std::cout.
// Thread-safe. The stream is shared: writes from several threads are as safe as the stream
// makes them (std::cout's are) and lines of different threads may interleave.
NORVIK_EXPORT std::ostream& out();
// The stream for warnings and errors: the one given to set_error_stream, else a stream over
// whatever buffer std::cerr holds at each write (tied to std::cout, flushed after every
// output operation, like std::cerr). Thread-safe, as out().
NORVIK_EXPORT std::ostream& err();

// Send the library's texts to `stream` (not owned) from now on; null restores the default.
// Thread-safe, but a thread may still be writing to the previous stream: keep it alive, or
// redirect before other threads call the library.
NORVIK_EXPORT void set_output_stream(std::ostream* stream);
NORVIK_EXPORT void set_error_stream(std::ostream* stream);

// For a layer that puts a capturing buffer `front` in front of std::cerr's buffer `behind`
// (process-wide): while std::cerr holds `front`, the default error stream writes to `behind`,
// so the library's own texts are neither captured nor written twice. Null `front` ends it.
// Thread-safe; both buffers must outlive the registration.
NORVIK_EXPORT void bypass_error_capture(const std::streambuf* front, std::streambuf* behind);

}  // namespace output
}  // namespace jov
