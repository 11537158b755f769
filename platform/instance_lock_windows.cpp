#include <windows.h>

#include "platform/instance_lock.h"
#include "platform/wide.h"

namespace qmk::platform {

std::optional<InstanceLock> InstanceLock::acquire(const std::string& path, std::string* error) {
    // Others may read the published address but nobody else may open it for writing.
    // The handle is the lock: it is gone with the process, however it ends.
    HANDLE h = CreateFileW(win::widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        if (error) *error = err == ERROR_SHARING_VIOLATION ? "" : "open " + path + ": " + win::errorText(err);
        return std::nullopt;
    }
    // An address left by an earlier run is stale: a second start must wait
    // for this program's own, not open a window on a dead port.
    if (!SetEndOfFile(h)) {
        if (error) *error = "truncate " + path + ": " + win::errorText(GetLastError());
        CloseHandle(h);
        return std::nullopt;
    }
    return InstanceLock(reinterpret_cast<std::intptr_t>(h));
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void InstanceLock::publish(const std::string& content) {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    DWORD written = 0;
    WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    FlushFileBuffers(h);
}

std::string readPublished(const std::string& path) {
    HANDLE h = CreateFileW(win::widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    char buf[512];
    DWORD n = 0;
    ReadFile(h, buf, sizeof buf, &n, nullptr);
    CloseHandle(h);
    return std::string(buf, n);
}

}  // namespace qmk::platform
