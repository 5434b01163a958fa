// Marks a benchmark's measured steps for callgrind's instruction counts (with
// --collect-atstart=no only the marked steps are counted); no-ops where valgrind's headers are
// not installed, and outside valgrind.
#pragma once

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name) static_cast<void>(name)
#endif
