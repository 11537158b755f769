// Stand-ins for the system's tools, written as shell scripts into a folder
// of their own that PATH names while the object lives.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/env.h"
#include "platform/files.h"
#include "tests/support/test_server.h"

namespace qmk::testing {

class StandInTools {
public:
    enum Path { Alone, InFront };
    // Alone: PATH is the folder alone, so a tool no test has written is
    // missing. InFront: the folder goes before the PATH there was.
    explicit StandInTools(Path mode = Alone) : path_(std::map<std::string, std::string>{{"PATH", searchPath(mode)}}) {}
    // Windows runs no shell script: the cases that write them are left out
    // of the Windows build there (WINDOWS_SKIP).
    void tool(const std::string& name, const std::string& script) {
        const auto p = platform::fsPath(bin_.path() + "/" + name);
        std::ofstream(p) << "#!/bin/sh\n" << script;
        namespace fs = std::filesystem;
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    }
    const std::string& folder() const { return bin_.path(); }

private:
#ifdef _WIN32
    static constexpr char kListSeparator = ';';
#else
    static constexpr char kListSeparator = ':';
#endif
    std::string searchPath(Path mode) const {
        const auto old = platform::getEnv("PATH");
        return mode == Alone || !old ? bin_.path() : bin_.path() + kListSeparator + *old;
    }

    TempDir bin_;
    ScopedEnv path_;  // after bin_, which it names
};

// Whether the process of a stand-in (by the pid it gave) has ended, or only
// waits to be reaped; read from Linux's /proc.
inline bool processEnded(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && line.substr(close + 2, 1) == "Z";
}

}  // namespace qmk::testing
