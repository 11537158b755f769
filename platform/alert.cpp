#include "platform/alert.h"

#include <mutex>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include "platform/console.h"
#include "platform/wide.h"
#else
#include <chrono>

#include "platform/env.h"
#include "platform/process.h"
#endif

namespace qmk::platform {

namespace {

std::mutex standInMu;
AlertStandIn& standIn() {
    static AlertStandIn s;
    return s;
}

}  // namespace

void setAlertStandIn(AlertStandIn s) {
    std::lock_guard lock(standInMu);
    standIn() = std::move(s);
}

void alertUser(const std::string& caption, const std::string& text) {
    {
        std::lock_guard lock(standInMu);
        if (standIn()) return standIn()(caption, text);
    }
#ifdef _WIN32
    // Started with a standard error (a console, a pipe), the starter reads
    // the log line there; a box is for the start from Explorer or a shortcut.
    if (standardErrorAvailable()) return;
    MessageBoxW(nullptr, win::widen(text).c_str(), win::widen(caption).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
#else
    // Only the desktop's own tool: without it (or without a desktop) the
    // log line on standard error is all there is.
    auto shown = [](const char* name) {
        auto v = getEnv(name);
        return v && !v->empty();
    };
    if (!shown("DISPLAY") && !shown("WAYLAND_DISPLAY")) return;
    auto tool = findExecutable("notify-send");
    if (!tool) return;
    RunOptions options;
    options.timeout = std::chrono::seconds(10);
    runProcess({*tool, "--urgency=critical", "--app-name=Quillmark", caption, text}, options);
#endif
}

}  // namespace qmk::platform
