/*
 * Finds programs and starts them on POSIX, either detached or with their input, output and exit
 * code under control. Both starters resolve argv[0] through findExecutable, hand the found path to
 * posix_spawn and pass argv on unchanged. runProcess moves data through three pipes in one poll
 * loop, then waits for the exit, with one deadline and one stop check covering both stages. The
 * child leads its own process group, so a kill signals the negative pid, and that must come before
 * waitpid reaps it.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <algorithm>
#include <string_view>

#include "platform/process.h"
#include "platform/program_search.h"

extern char** environ;

namespace qmk::platform {

namespace {

constexpr std::chrono::milliseconds kStopCheckEvery{100};

// access alone would accept a directory, since X_OK there means it may be entered; the
// regular-file test rules that out.
bool isExecutableFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The pointers lead into argv's own strings, so argv must outlive the result and stay unchanged.
// posix_spawn finds the end of the list by the closing null pointer.
std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> ptrs;
    ptrs.reserve(argv.size() + 1);
    for (const auto& a : argv) ptrs.push_back(const_cast<char*>(a.c_str()));
    ptrs.push_back(nullptr);
    return ptrs;
}

// This process's environment with `extra` set over it.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> vars;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // An entry without '=' counts whole as its name, because find gives npos. With LANG and C
        // in extra, an inherited LANG=de is dropped here and LANG=C is appended below.
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool replaced =
            std::any_of(extra.begin(), extra.end(), [&](const auto& kv) { return kv.first == name; });
        if (!replaced) vars.emplace_back(entry);
    }
    for (const auto& [name, value] : extra) vars.push_back(name + "=" + value);
    return vars;
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> findExecutable(const std::string& name) {
    if (name.empty()) return std::nullopt;
    // A name with a slash is a path already: it is tested where it stands and returned as given,
    // without a PATH search.
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? std::optional(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to three usual folders, while a PATH set to nothing yields no
    // folders at all. The first match wins.
    for (const std::string& dir : absolutePathEntries(path ? path : "/usr/local/bin:/usr/bin:/bin", ':', false)) {
        std::string candidate = dir + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> startDetached(const std::vector<std::string>& argv, bool /*hidden*/) {
    if (argv.empty()) return std::string("no program given");
    auto program = findExecutable(argv[0]);
    if (!program) return "exec: \"" + argv[0] + "\": executable file not found in $PATH";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets no terminal input and its chatter does not mix into our log.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    auto ptrs = argvPointers(argv);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program->c_str(), &actions, &attr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::string("start ") + argv[0] + ": " + std::strerror(rc);
    // Reap the child in the background so it never lingers as a zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return std::nullopt;
}

std::optional<ProcessResult> runProcess(const std::vector<std::string>& argv, const RunOptions& options,
                                        std::string* startError) {
    auto fail = [&](std::string message) -> std::optional<ProcessResult> {
        if (startError) *startError = std::move(message);
        return std::nullopt;
    };
    if (argv.empty()) return fail("no program given");
    auto program = findExecutable(argv[0]);
    if (!program) return fail("exec: \"" + argv[0] + "\": executable file not found in $PATH");

    int inPipe[2], outPipe[2], errPipe[2];
    // O_CLOEXEC keeps all six ends out of the child, and out of programs that other threads start
    // meanwhile; the dup2 actions below give the child copies on 0, 1 and 2 without that flag.
    if (::pipe2(inPipe, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        ::close(inPipe[0]); ::close(inPipe[1]);
        return fail(std::strerror(errno));
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(inPipe[0]); ::close(inPipe[1]); ::close(outPipe[0]); ::close(outPipe[1]);
        return fail(std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A process group of its own, so a time-out kills whatever it started too.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    auto ptrs = argvPointers(argv);
    // envp points into vars, so vars has to live until the spawn. With nothing to set, environ is
    // passed and envp goes unused.
    const std::vector<std::string> vars = options.env.empty() ? std::vector<std::string>() : environmentWith(options.env);
    std::vector<char*> envp = argvPointers(vars);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program->c_str(), &actions, &attr, ptrs.data(), options.env.empty() ? environ : envp.data());
    // The closes below drop our copies of the child's ends. While we held a write end of its
    // output, read would never report end of file.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(inPipe[1]); ::close(outPipe[0]); ::close(errPipe[0]);
        return fail(std::string("start ") + argv[0] + ": " + std::strerror(rc));
    }

    ProcessResult result;
    std::size_t written = 0;
    int inFd = inPipe[1];
    // Without input the pipe is closed at once, so the child reads end of file. Otherwise it is
    // made non-blocking: a full pipe must not hold us in write while the child waits for us to
    // read.
    if (options.input.empty()) {
        ::close(inFd);
        inFd = -1;
    } else {
        ::fcntl(inFd, F_SETFL, ::fcntl(inFd, F_GETFL) | O_NONBLOCK);
    }
    int outFd = outPipe[0], errFd = errPipe[0];
    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    char buf[65536];
    while (outFd >= 0 || errFd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        if (options.stopWhen && options.stopWhen()) {
            result.stopped = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        // poll sleeps for the shorter of the time left and the slice: with 250 ms left and a
        // stopWhen, it waits at most 100, 100 and then about 50 ms.
        const long long slice = options.stopWhen ? kStopCheckEvery.count() : 1000;
        int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), slice)));
        if (ready < 0 && errno != EINTR) break;
        for (int k = 0; k < n; ++k) {
            if (fds[k].revents == 0) continue;
            if (fds[k].fd == inFd) {
                ssize_t w = ::write(inFd, options.input.data() + written, options.input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w < 0 && errno != EAGAIN && errno != EINTR) written = options.input.size();
                if (written >= options.input.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            ssize_t r = ::read(fds[k].fd, buf, sizeof buf);
            if (r > 0) {
                std::string& target = fds[k].fd == outFd ? result.out : result.err;
                // Past maxOutput the data is read and thrown away, so the child does not block on
                // a full pipe. With a limit of 10 and 8 bytes held, a read of 5 adds 2.
                std::size_t room = options.maxOutput > target.size() ? options.maxOutput - target.size() : 0;
                target.append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(r)));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(fds[k].fd);
                if (fds[k].fd == outFd) outFd = -1; else errFd = -1;
            }
        }
    }
    if (inFd >= 0) ::close(inFd);
    if (outFd >= 0) ::close(outFd);
    if (errFd >= 0) ::close(errFd);
    // A program can close its output and go on running: the time limit
    // holds for its exit as well.
    int status = 0;
    for (;;) {
        const bool killed = result.timedOut || result.stopped;
        // After a kill the wait may block, since SIGKILL can't be caught. Otherwise WNOHANG
        // returns 0 while the child runs, and the loop looks again about every 5 ms for exit,
        // deadline or stop.
        pid_t done = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            continue;
        }
        if (done == 0 && options.stopWhen && options.stopWhen()) {
            result.stopped = true;
            ::kill(-pid, SIGKILL);
            continue;
        }
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // -1 stands for an end without an exit code of the program's own: time-out, stop, or death by
    // a signal.
    result.exitCode = WIFEXITED(status) && !result.timedOut && !result.stopped ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace qmk::platform
