// The console program's run.
#pragma once

namespace norvik_console {

// Parses the command line, prints the banner, registers the console logger, builds the engine
// option map and runs the chosen display or tool. Returns the exit code: 0 normal end (also
// help, version, or no argument at all), 1 a refused command line, -1 a failure (its prefix and
// message on standard error).
int nvk_main(int argc, const char* const* argv);

}  // namespace norvik_console
