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

struct DiskNeed {
    std::uint64_t bytes = 0;
    bool atLeast = false;        // more than `bytes` (a length not told ahead)
    std::uint64_t reserve = 0;   // kept free besides, for the stores' next saves
    std::uint64_t written = 0;   // what the refused work wrote, which goes with it
    std::optional<std::uint64_t> free;  // the free space that decided, where not the disk's count now
};
// `work` ("this upload") needs what `need` says; the free space is read
// now, with what the work wrote counted as free.
std::string diskFullMessage(const std::string& dataFolder, std::string_view work, const DiskNeed& need);

}  // namespace qmk
