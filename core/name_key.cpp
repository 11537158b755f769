#include <algorithm>
#include <iterator>
#include <vector>

#include "core/text.h"
#include "platform/unicode.h"

namespace qmk {

namespace {

struct Decomposition {
    char32_t from;
    unsigned at, size;  // in kDecompositionPool
};
struct CombiningClass {
    char32_t rune;
    unsigned char value;
};
struct RuneRange {
    char32_t lo, hi;
};
#include "unicode_key_table.inc"

// Full compatibility decomposition; Hangul syllables stay whole, which only
// matters against text written in loose jamo.
void decompose(char32_t r, std::vector<char32_t>& out) {
    auto it = std::lower_bound(std::begin(kDecompositions), std::end(kDecompositions), r,
                               [](const Decomposition& d, char32_t v) { return d.from < v; });
    if (it == std::end(kDecompositions) || it->from != r) return out.push_back(r);
    out.insert(out.end(), kDecompositionPool + it->at, kDecompositionPool + it->at + it->size);
}

unsigned combiningClass(char32_t r) {
    auto it = std::lower_bound(std::begin(kCombiningClasses), std::end(kCombiningClasses), r,
                               [](const CombiningClass& c, char32_t v) { return c.rune < v; });
    return it != std::end(kCombiningClasses) && it->rune == r ? it->value : 0;
}

bool kept(char32_t r) {
    auto it = std::upper_bound(std::begin(kKeptRanges), std::end(kKeptRanges), r,
                               [](char32_t v, const RuneRange& range) { return v < range.lo; });
    return it != std::begin(kKeptRanges) && r <= std::prev(it)->hi;
}

}  // namespace

std::string nameMatchKey(std::string_view s) {
    std::vector<char32_t> runes, folded;
    for (std::size_t i = 0; i < s.size();) {
        DecodedRune d = decodeRune(s, i);
        i += d.size;
        if (d.valid) decompose(d.rune, runes);
    }
    // Folding after the decomposition reaches the letters inside a ligature
    // or a precomposed capital; their folded forms may decompose again.
    for (char32_t r : runes) decompose(platform::lowerRune(platform::upperRune(r)), folded);
    // Canonical order: marks between two starters sorted by class, stably.
    for (std::size_t i = 0; i < folded.size();) {
        std::size_t j = i;
        while (j < folded.size() && combiningClass(folded[j]) != 0) ++j;
        std::stable_sort(folded.begin() + static_cast<std::ptrdiff_t>(i), folded.begin() + static_cast<std::ptrdiff_t>(j),
                         [](char32_t a, char32_t b) { return combiningClass(a) < combiningClass(b); });
        i = j == i ? i + 1 : j;
    }
    std::string key;
    key.reserve(s.size());
    for (char32_t r : folded)
        if (kept(r)) appendRune(key, r);
    return key;
}

}  // namespace qmk
