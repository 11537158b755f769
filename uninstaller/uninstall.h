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
// folder is never touched.
void run();

}  // namespace qmk::uninstall
