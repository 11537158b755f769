// Starting other programs. Arguments always go as a vector straight to the
// program, never through a shell.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmk::platform {

struct ProcessResult {
    int exitCode = -1;       // -1 when the program was killed or did not exit normally
    bool timedOut = false;   // killed after the time limit
    bool stopped = false;    // killed because stopWhen said so
    std::string out;         // standard output
    std::string err;         // standard error
};

// The program's own arguments after its name, as UTF-8 text.
std::vector<std::string> programArguments(int argc, char** argv);

// The full path of a program found on PATH (or the name itself when it
// already contains a '/' and is executable); nullopt when there is none.
std::optional<std::string> findExecutable(const std::string& name);

// Starts a program and does not wait for it. `hidden` asks for no console
// window where the system has one. Returns an error text on failure.
std::optional<std::string> startDetached(const std::vector<std::string>& argv, bool hidden = true);

// Runs a program to its end (or until the time limit or stopWhen, after
// which it is killed), feeding `input` to its standard input and collecting its output.
// Fails only when the program cannot be started.
struct RunOptions {
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    std::string input;
    std::size_t maxOutput = 64u << 20;  // bytes kept of each stream
    // Variables set for the program on top of this process's environment.
    std::vector<std::pair<std::string, std::string>> env;
    // The program's current folder; empty: this process's.
    std::string folder;
    // Asked a few times a second while the program runs, on the calling
    // thread; true kills it: the one it worked for has gone.
    std::function<bool()> stopWhen;
};
std::optional<ProcessResult> runProcess(const std::vector<std::string>& argv, const RunOptions& options,
                                        std::string* startError = nullptr);

// Whether a start error of the two above says the program is not installed.
inline bool programNotFound(std::string_view error) {
    return error.find("executable file not found") != std::string_view::npos;
}

}  // namespace qmk::platform
