// Symbol visibility for libnorvik: everything is hidden unless marked NORVIK_EXPORT.
#pragma once

#define NORVIK_EXPORT __attribute__((visibility("default")))
