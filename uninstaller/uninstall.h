// The uninstaller's run: ask, check the folder, carry out the plan, tell.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "uninstaller/plan.h"

namespace qmk::uninstall {

// The surroundings of this run, read from the environment.
Surroundings currentSurroundings();

// Asks, checks, runs every step and tells the user how it went. The data
// folder is never touched. The exit status: 0 removed, 1 not removed (the
// answer was no, or the folder is not the program's), 2 no way to ask.
int run();

}  // namespace qmk::uninstall
