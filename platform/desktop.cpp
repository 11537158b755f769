/*
 * Picks the per-user data folder and starts a browser window or file manager as a detached
 * process. Programs are tried in order of preference, and the openers return nullopt for success
 * and an error text for failure. That text can then be passed to the last function, which words it
 * for the user.
 */
#include "platform/desktop.h"

#include <vector>

#include "platform/env.h"
#include "platform/process.h"

namespace qmk::platform {

namespace {

// Treats a variable set to nothing like an unset one, so the search moves on to the next
// candidate.
std::optional<std::string> envValue(const char* name) {
    auto v = getEnv(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::string> userDataBase() {
    // These two are consulted on every system, so where set they win over XDG_DATA_HOME and HOME.
    if (auto v = envValue("LOCALAPPDATA")) return v;
    if (auto v = envValue("APPDATA")) return v;
#ifndef _WIN32
    if (auto v = envValue("XDG_DATA_HOME")) return v;
    if (auto home = envValue("HOME")) return *home + "/.local/share";
#endif
    return std::nullopt;
}

std::optional<std::string> openAppWindow(const std::string& url) {
#ifdef _WIN32
    const std::vector<std::string> browsers = {"msedge.exe", "chrome.exe"};
#else
    const std::vector<std::string> browsers = {"chromium", "google-chrome", "google-chrome-stable",
                                               "microsoft-edge"};
#endif
    for (const auto& name : browsers) {
        auto program = findExecutable(name);
        if (!program) continue;
        // An empty result means the browser started, which ends the search. An error is dropped
        // and the next name is tried, so only the system handler's error reaches the caller.
        if (!startDetached({*program, "--app=" + url, "--start-maximized"}, true)) return std::nullopt;
    }
#ifdef _WIN32
    return startDetached({"rundll32", "url.dll,FileProtocolHandler", url}, false);
#else
    return startDetached({"xdg-open", url}, false);
#endif
}

std::optional<std::string> openFolder(const std::string& path) {
#ifdef _WIN32
    return startDetached({"explorer.exe", path}, false);
#else
    return startDetached({"xdg-open", path}, false);
#endif
}

std::string openFolderFailureForUser(std::string_view detail, const std::string& path) {
#ifdef _WIN32
    (void)detail;
    return "Windows Explorer could not be started to show the data folder. Open it yourself: " + path;
#else
    // Only a missing xdg-open gets the install advice; other failures get the general text.
    if (programNotFound(detail))
        return "No file manager could be opened: xdg-open is not installed. Install xdg-utils (the xdg-utils package) "
               "and a file manager, or open the data folder yourself: " + path;
    return "The file manager could not be started to show the data folder. Open it yourself: " + path;
#endif
}

}  // namespace qmk::platform
