// The uninstaller with a stand-in at the desktop: every question is
// answered Yes, every notice is appended to the file that
// QMK_UNINSTALL_NOTICES names, each followed by a line break, and the
// system's tools (checked as the plan in plan_test.cpp) are not run.
#include <fstream>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/process.h"
#include "uninstaller/uninstall.h"

int main(int argc, char** argv) {
    const std::string notices = qmk::platform::getEnv("QMK_UNINSTALL_NOTICES").value_or("");
    qmk::uninstall::Desktop desktop;
    desktop.ask = [](const std::string&, const std::string&) { return qmk::platform::Answer::Yes; };
    desktop.tell = [&](const std::string&, const std::string& text) {
        std::ofstream(qmk::platform::fsPath(notices), std::ios::app | std::ios::binary) << text << "\n";
    };
    desktop.runTool = [](const std::vector<std::string>&) {};
    return qmk::uninstall::run(qmk::platform::programArguments(argc, argv), desktop);
}
