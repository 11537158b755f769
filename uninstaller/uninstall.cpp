#include "uninstaller/uninstall.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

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
std::optional<std::string> carryOut(System system, const Step& step, const Desktop& desktop) {
    std::error_code ec;
    switch (step.kind) {
        case Step::Kind::Run: desktop.runTool(step.argv); break;
        case Step::Kind::StopPrograms: platform::stopProgramsRunning(step.path); break;
        case Step::Kind::RemoveFile: {
            // A program just ended by force may hold its file a moment longer.
            const fs::path file = platform::fsPath(step.path);
            for (int tries = 0; tries < 100; ++tries) {
                ec.clear();
                if (fs::remove(file, ec) || !fs::exists(file)) return std::nullopt;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return notRemoved(system, step.path, ec ? ec.message() : std::string());
        }
        case Step::Kind::RemoveTree: fs::remove_all(platform::fsPath(step.path), ec); break;
        case Step::Kind::StartLater: platform::startCommandLine(step.commandLine); break;
        case Step::Kind::ShowResult: break;  // run() has the text
        case Step::Kind::RemoveEmptyFolder:
            // Never with what is in it: a folder that is not empty stays.
            if (fs::is_empty(platform::fsPath(step.path), ec) && !ec) fs::remove(platform::fsPath(step.path), ec);
            if (ec || fs::exists(platform::fsPath(step.path)))
                return "Quillmark has been removed, but its folder " + step.path + " could not be deleted" +
                       (ec ? " (" + ec.message() + ")" : std::string()) +
                       "; delete it yourself.\n\nYour business data was not deleted.";
            break;
    }
    return std::nullopt;
}

// Whether this user may add and delete files in the folder: tried, since
// rights (an administrator's, a read-only medium) show only then.
bool folderCanBeChanged(const std::string& folder) {
    const fs::path probe = platform::fsPath(folder) / "quillmark-uninstall-check.tmp";
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (!out) return false;
    }
    std::error_code ec;
    return fs::remove(probe, ec);
}

// What the installation folder holds besides the program's own files.
std::vector<std::string> othersIn(System system, const std::string& folder, const std::vector<std::string>& own) {
    std::vector<std::string> others;
    std::error_code ec;
    for (fs::directory_iterator it(platform::fsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform::utf8Path(it->path().filename());
        // Windows names ignore case.
        auto same = [&](const std::string& o) {
            if (system != System::Windows) return o == name;
            return std::equal(o.begin(), o.end(), name.begin(), name.end(),
                              [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
        };
        if (std::none_of(own.begin(), own.end(), same)) others.push_back(name);
    }
    std::sort(others.begin(), others.end());
    return others;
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

int run(const std::vector<std::string>& args, const Desktop& desktop) {
    const System system = currentSystem();
    const Surroundings surroundings = currentSurroundings();
    const bool confirmed = std::find(args.begin(), args.end(), kConfirmedFlag) != args.end();
    if (!confirmed) {
        switch (desktop.ask(kCaption, question(system, surroundings))) {
            case platform::Answer::Yes: break;
            case platform::Answer::No: return 1;
            case platform::Answer::CannotAsk:
                std::cerr << "Quillmark was not removed: there is no terminal to ask for confirmation. "
                             "Run the uninstaller from a terminal.\n";
                return 2;
        }
    }
    const auto self = platform::ownExecutablePath();
    if (!self || self->empty()) return 1;
    const std::string installFolder = platform::utf8Path(platform::fsPath(*self).parent_path());
    const std::string selfName = platform::utf8Path(platform::fsPath(*self).filename());
    // A copy started from some other folder (downloads, say) must not take
    // that folder, or the data, with it.
    if (auto refusal = folderRefusal(system, surroundings, installFolder)) {
        desktop.tell(kCaption, *refusal);
        return 1;
    }
    // Under Program Files only an administrator may delete: the system asks
    // for the rights on behalf of a copy, which carries on from here.
    if (!folderCanBeChanged(installFolder)) {
        if (!confirmed && platform::restartAsAdministrator(*self, {kConfirmedFlag})) return 0;
        desktop.tell(kCaption, needsAdministrator(system, installFolder));
        return 1;
    }
    const std::vector<std::string> others = othersIn(system, installFolder, ownFiles(system, selfName));
    std::string result = doneMessage(installFolder, others, folderIsTheProgramsOwn(installFolder));
    bool complete = true;
    for (const Step& step : uninstallPlan(system, surroundings, installFolder, selfName)) {
        // A folder with other files in it is kept, as the message says.
        if (step.kind == Step::Kind::RemoveEmptyFolder && !others.empty()) continue;
        // With a file of the program still there, the folder stays, and on
        // Windows the uninstaller with it, for another try.
        if ((step.kind == Step::Kind::StartLater || step.kind == Step::Kind::RemoveEmptyFolder) && !complete) continue;
        if (step.kind == Step::Kind::ShowResult) desktop.tell(kCaption, result);
        if (auto problem = carryOut(system, step, desktop)) {
            result = *problem;
            if (step.kind == Step::Kind::RemoveFile) complete = false;
        }
    }
    return complete ? 0 : 1;
}

}  // namespace qmk::uninstall
