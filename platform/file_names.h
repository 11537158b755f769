// What a file name may hold on the system the program runs on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qmk::platform {

// Every character but "/" and NUL on Linux; Windows refuses <>:"\|?* and
// control characters, and such a name fails as a bad name does.
#ifdef _WIN32
inline constexpr bool kAnyNameCharacter = false;
#else
inline constexpr bool kAnyNameCharacter = true;
#endif

// Whether Windows can hold `name` (one path element, UTF-8): none of
// <>:"/\|?* or U+0001..U+001F, no trailing dot or space, and not a device
// name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any case, with or without an
// extension), which Windows opens as the device instead of a file.
bool windowsAllowsName(std::string_view name);

// `name` made one Windows holds: each forbidden character and a trailing
// dot or space turned into "_", a device name given a "_" in front. Never
// longer but for that one "_"; a name Windows allows comes back as it is.
std::string windowsSafeName(std::string_view name);

// The two above for the system the program runs on: on Linux every name
// without "/" or NUL, other than "", "." and "..", can be written.
bool nameWritableHere(std::string_view name);
std::string writableNameHere(std::string_view name);

// The longest file name the file systems we run on take: bytes on Linux,
// UTF-16 units on Windows (of which a UTF-8 name never has more).
inline constexpr std::size_t kMaxFileNameLength = 255;
// Whether `name` (one path element, UTF-8) is within that length here.
bool nameFitsHere(std::string_view name);

}  // namespace qmk::platform
