// The entry of every domain build: JSON options in, the build's diagnostics as JSON out.
#pragma once

#include <memory>
#include <string>

#include "compiler/build/build_services.h"

namespace jov {

class IOptions;

namespace compiler {

class Blackboard;

// Builds the domain the options describe ("domains", "input_files", "nvk_base64",
// "output_file", "force", "unit_test", "retry", ...): fully in place, or incrementally on work
// copies when the domain file exists and nothing forces a full build. Returns the diagnostics
// JSON ({"return":...,"sink":{...}}), valid until the next build or diagnostics text on this
// thread. Input errors and runtime errors of a full build are reported in it; a failed full
// build leaves no domain file. Throws what preparing the build throws, a jov::FatalException
// from an incremental build, and its runtime errors unless "retry" is "true". Without any
// output path the sources are only checked: the build goes into a temporary domain that is
// deleted afterwards. The build's client objects and passes are the ones `services` gives; the
// first form hands in no client objects and no test pass, so with "language" or "unit_test"
// it reports an error.
const char* build_domain(const std::string& options);
const char* build_domain(const std::string& options, const BuildServices& services);
const char* build_domain_(const std::shared_ptr<IOptions>& options,
                          const BuildServices& services = BuildServices{});

// Applies the option-derived settings (the diagnostic-code mask) to a blackboard.
void set_options(Blackboard& blackboard);
// The mask from "ignore_codes": "0x" or "0X" and hexadecimal, else decimal, read as far as it
// is a number; its complement becomes the mask. A text without a number (or one out of range)
// is reported on the library's error stream and masks nothing.
void set_error_code(Blackboard& blackboard);

// Holds nothing and does nothing; kept for the library's interface.
class Linker {
 public:
  Linker() = default;
  Linker(const Linker&) = default;
  virtual ~Linker();
};

}  // namespace compiler
}  // namespace jov
