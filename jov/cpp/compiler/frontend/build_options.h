// The option keys of a domain build and their defaults, which client programs share: they are
// the public header's.
#pragma once

#include "qel/option_keys.h"
