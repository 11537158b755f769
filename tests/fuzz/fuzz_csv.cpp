#include <cstddef>
#include <cstdint>

#include "readers/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto rows = qmk::readCSVBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    // Every byte of a cell comes from the input.
    std::size_t total = 0;
    if (rows)
        for (auto& r : *rows)
            for (auto& c : r) total += c.size();
    if (total > size) __builtin_trap();
    return 0;
}
