#include <cstddef>
#include <cstdint>

#include "readers/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string text = qmk::extractPDFText(bytes);
    if (!text.empty() && text.back() != '\n') __builtin_trap();
    qmk::pdfHexStrings(bytes);
    return 0;
}
