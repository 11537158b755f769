#pragma once

namespace qmk::platform {
// Simple (one-to-one) Unicode case mapping of one character, from the
// system's tables; characters without a mapping come back unchanged.
char32_t lowerRune(char32_t r);
char32_t upperRune(char32_t r);
}  // namespace qmk::platform
