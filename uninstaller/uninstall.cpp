#include "uninstaller/uninstall.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/uninstall.h"

namespace qmk::uninstall {

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    return platform::getEnv(name).value_or("");
}

System currentSystem() { return platform::runningOnWindows() ? System::Windows : System::Linux; }

// Carries out one step; the text of what could not be done, if anything
// that the user should hear of.
std::optional<std::string> carryOut(const Step& step) {
    std::error_code ec;
    switch (step.kind) {
        case Step::Kind::Run: platform::runHidden(step.argv); break;
        case Step::Kind::StopPrograms: platform::stopProgramsRunning(step.path); break;
        case Step::Kind::RemoveFile: fs::remove(platform::fsPath(step.path), ec); break;
        case Step::Kind::RemoveTree: fs::remove_all(platform::fsPath(step.path), ec); break;
        case Step::Kind::StartLater: platform::startCommandLine(step.commandLine); break;
        case Step::Kind::RemoveFolderNow:
            fs::remove_all(platform::fsPath(step.path), ec);
            if (ec || fs::exists(platform::fsPath(step.path)))
                return "Quillmark has been removed, but its folder " + step.path + " could not be deleted" +
                       (ec ? " (" + ec.message() + ")" : std::string()) +
                       "; delete it yourself.\n\nYour business data was not deleted.";
            break;
    }
    return std::nullopt;
}

}  // namespace

Surroundings currentSurroundings() {
    Surroundings s;
    s.appData = env("APPDATA");
    s.localAppData = env("LOCALAPPDATA");
    s.userProfile = env("USERPROFILE");
    s.home = env("HOME");
    s.xdgConfigHome = env("XDG_CONFIG_HOME");
    s.xdgDataHome = env("XDG_DATA_HOME");
    s.desktop = platform::desktopFolder().value_or("");
    s.dataDirSetting = env("QMK_DATA_DIR");
    return s;
}

void run() {
    if (!platform::askYesNo(kCaption, kQuestion)) return;
    const auto self = platform::ownExecutablePath();
    if (!self || self->empty()) return;
    const std::string installFolder = platform::utf8Path(platform::fsPath(*self).parent_path());
    const System system = currentSystem();
    const Surroundings surroundings = currentSurroundings();
    // A copy started from some other folder (downloads, say) must not take
    // that folder, or the data, with it.
    if (auto refusal = folderRefusal(system, surroundings, installFolder)) {
        platform::showNotice(kCaption, *refusal);
        return;
    }
    std::string result = kDone;
    for (const Step& step : uninstallPlan(system, surroundings, installFolder))
        if (auto problem = carryOut(step)) result = *problem;
    platform::showNotice(kCaption, result);
}

}  // namespace qmk::uninstall
