/*
 * Tests whether standard error is usable; on Windows, failing that, it attaches to the parent's
 * console and reopens stderr on it, so a successful call can change where stderr writes.
 */
#include "platform/console.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#else
#include <fcntl.h>
#endif

namespace qmk::platform {

bool standardErrorAvailable() {
#ifdef _WIN32
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN) return true;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    return std::freopen("CONOUT$", "w", stderr) != nullptr;
#else
    return ::fcntl(2, F_GETFD) != -1;
#endif
}

}  // namespace qmk::platform
