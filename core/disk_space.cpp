/*
 * Words the refusal for a full disk: the figures come from the caller's DiskNeed, and the free
 * space is asked of the system when the caller gives none.
 */
#include "core/disk_space.h"

#include <filesystem>
#include <optional>

#include "platform/files.h"

namespace qmk {

std::string bytesInWords(std::uint64_t n) {
    std::string digits = std::to_string(n), grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits is still to come: for 14585896, before
        // i = 2 and i = 5.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    std::string out = grouped + (n == 1 ? " byte" : " bytes");
    if (n >= (1u << 20)) {
        // Tenths rounded down in integers: 145858960 / 1048576 is 139, shown as 13.9.
        const std::uint64_t tenths = n * 10 / (1u << 20);
        out += " (" + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB)";
    }
    return out;
}

std::optional<std::uint64_t> freeSpace(const std::string& folder) {
    std::error_code ec;
    const auto space = std::filesystem::space(platform::fsPath(folder), ec);
    if (ec) return std::nullopt;
    return space.available;
}

std::string diskFullMessage(const std::string& dataFolder, std::string_view work, const DiskNeed& need) {
    std::string out = "The disk holding the data folder (" + dataFolder + ") is full: " + std::string(work) + " needs " +
                      (need.atLeast ? "more than " : "") + bytesInWords(need.bytes);
    if (need.reserve > 0) out += ", and " + bytesInWords(need.reserve) + " are kept free for the stores' next saves";
    // When neither source gives a figure, the sentence leaves the free space out.
    if (auto free = need.free ? need.free : freeSpace(dataFolder)) {
        const std::uint64_t n = *free + need.written;
        out += "; " + bytesInWords(n) + " " + (n == 1 ? "is" : "are") + " free";
    }
    return out + ". Free some space on that disk and try again.";
}

}  // namespace qmk
