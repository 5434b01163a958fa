// The command-line parser of the norvik programs: include this one header.
#pragma once

#include "klim/arguments.h"
