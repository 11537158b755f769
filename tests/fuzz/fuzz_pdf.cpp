#include <cstddef>
#include <cstdint>

#include "readers/limits.h"
#include "readers/readers.h"

// Damaged structure, looping page trees and forms, streams that inflate
// without end: the reader returns within its budgets and never throws.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qmk::detail::PDFLimits limits;
    limits.streamBytes = 4u << 20;
    limits.totalBytes = 16u << 20;
    std::string text = qmk::detail::extractPDFText(bytes, limits);
    if (!text.empty() && text.back() != '\n') __builtin_trap();
    if (qmk::detail::countPDFPages(bytes) < 0) __builtin_trap();
    return 0;
}
