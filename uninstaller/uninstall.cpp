#include "uninstaller/uninstall.h"

#include <filesystem>
#include <system_error>

#include "platform/uninstall.h"

namespace qmk::uninstall {

namespace fs = std::filesystem;

Desktop systemDesktop() {
    Desktop d;
    d.askYesNo = platform::askYesNo;
    d.showNotice = platform::showNotice;
    d.ownExecutablePath = platform::ownExecutablePath;
    d.mainProgramFileName = platform::mainProgramFileName;
    d.endMainProgram = platform::endMainProgram;
    d.removeScheduledCheck = platform::removeScheduledCheck;
    d.removeDesktopShortcut = platform::removeDesktopShortcut;
    d.startMenuFolder = platform::startMenuFolder;
    d.removeTree = [](const std::string& folder) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    };
    d.removeUninstallEntry = platform::removeUninstallEntry;
    d.removeFolderLater = platform::removeFolderLater;
    return d;
}

bool isInstallationFolder(const std::string& folder, const std::string& mainProgramFileName) {
    std::error_code ec;
    const fs::path path = fs::absolute(folder, ec);
    if (ec || path.empty() || path == path.root_path()) return false;
    return fs::is_regular_file(path / mainProgramFileName, ec);
}

void run(const Desktop& d) {
    if (!d.askYesNo(kCaption, kQuestion)) return;
    const auto self = d.ownExecutablePath();
    if (!self || self->empty()) return;
    const std::string installFolder = fs::path(*self).parent_path().string();

    d.endMainProgram();
    d.removeScheduledCheck();
    d.removeDesktopShortcut();
    if (auto menu = d.startMenuFolder()) d.removeTree(*menu);
    d.removeUninstallEntry();
    // A copy of the uninstaller started from some other folder (a download
    // folder, say) must not take that folder with it.
    if (isInstallationFolder(installFolder, d.mainProgramFileName())) d.removeFolderLater(installFolder);
    d.showNotice(kCaption, kDone);
}

}  // namespace qmk::uninstall
