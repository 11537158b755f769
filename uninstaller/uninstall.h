// The uninstaller's run: ask, check the folder, carry out the plan, tell.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/uninstall.h"
#include "uninstaller/plan.h"

namespace qmk::uninstall {

// The surroundings of this run, read from the environment.
Surroundings currentSurroundings();

// How the run asks, tells and runs the system's tools; tests put stand-ins
// in the desktop's place.
struct Desktop {
    std::function<platform::Answer(const std::string& caption, const std::string& text)> ask = platform::askYesNo;
    std::function<void(const std::string& caption, const std::string& text)> tell = platform::showNotice;
    std::function<void(const std::vector<std::string>& argv)> runTool = platform::runHidden;
};

// Given to the copy started with administrator rights, which the user has
// already answered.
inline constexpr const char* kConfirmedFlag = "--confirmed";

// Asks, checks, runs every step and tells the user how it went. The data
// folder is never touched. A folder this user may not change (Program
// Files) is handed to a copy with administrator rights where the system has
// them, else nothing is done. `args` are those after the program's name.
// The exit status: 0 removed, 1 not removed (the answer was no, the folder
// is not the program's or may not be changed, a file of it stayed), 2 no
// way to ask.
int run(const std::vector<std::string>& args = {}, const Desktop& desktop = {});

}  // namespace qmk::uninstall
