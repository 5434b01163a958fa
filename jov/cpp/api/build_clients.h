// What a build needs from above the compiler: the client engine and analyser it analyses text
// with, the stem check and the in-source test pass, registered with the compiler's seams.
#pragma once

namespace jov {
namespace api {

// Registers the client factory (engines, analysers, the stem check) and the "test" pass
// factory with the compiler, once per process; later calls do nothing. Thread-safe.
void register_build_clients();

}  // namespace api
}  // namespace jov
