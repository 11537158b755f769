// The sentence a refusal for want of disk space answers with: the page
// shows it as it is, so it names the disk (by the data folder it holds)
// and the figures that decided.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

// 14585896 -> "14,585,896 bytes (13.9 MiB)".
std::string bytesInWords(std::uint64_t n);

// The free space of the disk holding `folder`; nullopt when the system
// does not say.
std::optional<std::uint64_t> freeSpace(const std::string& folder);

// `work` ("this upload") needs `needed` bytes (at least that many when
// `atLeast`), and `reserve` more stay free for the stores' next saves; the
// free space is read now.
std::string diskFullMessage(const std::string& dataFolder, std::string_view work, std::uint64_t needed,
                            std::uint64_t reserve = 0, bool atLeast = false);

}  // namespace qmk
