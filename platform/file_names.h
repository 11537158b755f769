// What a file name may hold on the system the program runs on.
#pragma once

namespace qmk::platform {

// Every character but "/" and NUL on Linux; Windows refuses <>:"\|?* and
// control characters, and such a name fails as a bad name does.
#ifdef _WIN32
inline constexpr bool kAnyNameCharacter = false;
#else
inline constexpr bool kAnyNameCharacter = true;
#endif

}  // namespace qmk::platform
