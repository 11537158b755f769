// Windows only: the process start that the program's own calls and the
// uninstaller's share.
#pragma once
#include <windows.h>

#include <string>

namespace qmk::platform::win {

// Starts `program` with the command line `line` (CreateProcessW may write
// into it) and `flags`, inheriting no handles, and lets it run on its own;
// false, with GetLastError set, when it does not start.
bool startOnItsOwn(const std::wstring& program, std::wstring& line, DWORD flags, const wchar_t* folder = nullptr);

}  // namespace qmk::platform::win
