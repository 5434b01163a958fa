// What a build needs from above the compiler: the client engine and analyser it analyses text
// with, the stem check and the in-source test pass, handed to the build by its callers.
#pragma once

#include "compiler/build/build_services.h"
#include "runtime/engine/domain/source_compile.h"

namespace jov {
namespace api {

// The standard passes with the in-source test pass, and the client objects (engines,
// analysers, the stem check). A fresh value each call; the objects it makes are thread-safe.
compiler::BuildServices build_services();

// Compiles folder domains for an engine with build_services(); for EngineServices.
norvik::DomainCompileHook domain_compile_hook();

}  // namespace api
}  // namespace jov
