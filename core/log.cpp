/*
 * Writes time-stamped lines to standard error until a log file is opened, and to that file
 * afterwards. One mutex guards the shared stream, so a change of file cannot close it while
 * another thread is writing.
 */
#include "core/log.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/clock.h"
#include "platform/files.h"

namespace qmk {

namespace {

constexpr std::uintmax_t kLogFileKeptBytes = 8u << 20;

std::mutex logMu;
std::FILE* logFile = nullptr;

}  // namespace

void logToFile(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(platform::fsPath(path), ec);
    // A missing file sets ec and skips this; a failed move is ignored, and logging goes on without
    // it.
    if (!ec && size > kLogFileKeptBytes) (void)platform::replaceFile(path, path + ".old");
    std::FILE* f = platform::openFile(path, "ab");
    // The stream in use stays when the new one cannot be opened.
    if (!f) return;
    std::lock_guard lock(logMu);
    if (logFile) std::fclose(logFile);
    logFile = f;
}

void logLine(std::string_view message) {
    LocalTime lt = toLocal(Clock::now());
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", lt.year, lt.month, lt.day, lt.hour, lt.minute,
                  lt.second);
    std::string line = stamp;
    line.append(message);
    line.push_back('\n');
    std::lock_guard lock(logMu);
    std::FILE* out = logFile ? logFile : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

}  // namespace qmk
