// The uninstaller's desktop on Linux: the terminal for questions, the
// freedesktop desktop folder, and processes found through /proc.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/uninstall.h"

namespace qmk::platform {

namespace fs = std::filesystem;

namespace {

// Finds processes by the file they run, not by name: each /proc/<pid>/exe link is compared with
// the wanted path. The kernel gives that link fully resolved, so the wanted path is made canonical
// first, or one leading through a symlink would not match. Linux adds " (deleted)" to the link
// once the file is removed, so this finds processes only while the executable is still in place.
std::vector<pid_t> processesRunning(const std::string& executable) {
    std::vector<pid_t> found;
    std::error_code ec;
    const fs::path want = fs::weakly_canonical(executable, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names in /proc are processes; this also keeps std::stol below from
        // throwing on names such as "self".
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
        // The link cannot be read for kernel threads, for processes this user may not inspect, or
        // for one that has just ended.
        if (linkError) continue;
        if (exe == want) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

}  // namespace

bool runningOnWindows() { return false; }

Answer askYesNo(const std::string& caption, const std::string& text) {
    std::cout << caption << "\n\n" << text << "\n\n[y/N] " << std::flush;
    std::string answer;
    // getline fails only when the input ends before any character, so a final "y" without a line
    // break still counts as an answer.
    if (!std::getline(std::cin, answer)) return ::isatty(STDIN_FILENO) ? Answer::No : Answer::CannotAsk;
    for (char& c : answer)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
    // Only trailing blanks were dropped: "YES \r" is yes, while " y" is no.
    return answer == "y" || answer == "yes" ? Answer::Yes : Answer::No;
}

void showNotice(const std::string& caption, const std::string& text) {
    std::cout << "\n" << caption << "\n\n" << text << "\n" << std::flush;
}

std::optional<std::string> ownExecutablePath() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p.string();
}

std::optional<std::string> desktopFolder() {
    if (!findExecutable("xdg-user-dir")) return std::nullopt;
    RunOptions options;
    options.timeout = std::chrono::seconds(10);
    auto r = runProcess({"xdg-user-dir", "DESKTOP"}, options);
    // A tool that could not be run, ran out of time or failed is treated like one that is not
    // installed.
    if (!r || r->exitCode != 0) return std::nullopt;
    std::string dir = r->out;
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) dir.pop_back();
    if (dir.empty()) return std::nullopt;
    return dir;
}

void runHidden(const std::vector<std::string>& argv) {
    if (argv.empty() || !findExecutable(argv[0])) return;
    RunOptions options;
    options.timeout = std::chrono::minutes(10);
    runProcess(argv, options);
}

void stopProgramsRunning(const std::string& executable) {
    auto running = processesRunning(executable);
    if (running.empty()) return;
    // SIGTERM can be handled, so each program gets the chance to close down in its own way.
    for (pid_t pid : running) ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // Looking again each round, about every 100 ms, lets the wait end as soon as the last one
        // is gone.
        running = processesRunning(executable);
        if (running.empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A fresh search, not the earlier list: a process number freed meanwhile may already belong to
    // another program.
    for (pid_t pid : processesRunning(executable)) ::kill(pid, SIGKILL);
}

bool startCommandLine(const std::string&) { return false; }

bool restartAsAdministrator(const std::string&, const std::vector<std::string>&) { return false; }

}  // namespace qmk::platform
