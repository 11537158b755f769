// Windows only: UTF-8 text to and from the wide-character calls, and
// system error codes as the same words the Linux build prints.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace qmk::platform::win {

std::wstring widen(std::string_view s);
std::string narrow(std::wstring_view w);

// A path for the wide file calls: "/" turned into "\", and paths past the
// old 260-character limit given the \\?\ form, which has no such limit.
std::wstring widePath(std::string_view path);

// A wide path made whole (GetFullPathNameW), for calls that take no
// relative name; empty when it cannot be.
std::wstring fullPath(const std::wstring& path);

// The text of a system error code: the POSIX wording where one fits, so
// messages read alike on both systems, else the system's own text.
std::string errorText(DWORD code);

}  // namespace qmk::platform::win
