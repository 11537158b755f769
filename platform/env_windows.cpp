/*
 * Reads, sets and removes environment variables of this process through the wide-character Windows
 * calls, converting names and values on the way.
 */
#include <windows.h>

#include "platform/env.h"
#include "platform/wide.h"

namespace qmk::platform {

std::optional<std::string> getEnv(const std::string& name) {
    std::wstring wname = win::widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        // A variable with an empty value also gives 0, so an older error code must not linger.
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < value.size()) {
            value.resize(n);
            return win::narrow(value);
        }
        // Here n counts the terminator too: 300 characters give 301, and the next pass fits.
        value.resize(n);
    }
}

void setEnv(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(win::widen(name).c_str(), win::widen(value).c_str());
}

void unsetEnv(const std::string& name) { SetEnvironmentVariableW(win::widen(name).c_str(), nullptr); }

}  // namespace qmk::platform
