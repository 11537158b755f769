#include <cstddef>
#include <cstdint>

#include "readers/limits.h"
#include "readers/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto book = qmk::readXLSX(bytes);
    if (book)
        for (auto& [name, rows] : *book)
            for (auto& r : rows)
                if (r.size() > qmk::kXLSXMaxColumn) __builtin_trap();
    // Inflating large parts piece by piece must not change what is read.
    if (size > 0) {
        qmk::detail::XLSXLimits limits;
        limits.chunkBytes = 9 + data[size - 1] % 120;
        if (qmk::detail::readXLSX(bytes, limits) != book) __builtin_trap();
    }
    return 0;
}
