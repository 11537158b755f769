/*
 * Turns the many ways a TDS section is written into one code, so that a deduction and a deposit
 * can be joined by an equal key. A title goes through the normaliser first and is split into words
 * only when that leaves it unchanged; a section word found there goes back through the normaliser.
 * The functions share no state.
 */
#include "audit/tds.h"

#include <algorithm>
#include <initializer_list>

#include "core/text.h"

namespace qmk {

std::string normalizeTDSSection(std::string_view section) {
    const std::string_view trimmed = trimSpace(section);
    std::string packed;
    packed.reserve(trimmed.size());
    for (char c : trimmed)
        if (c != ' ') packed += c;
    // Codes are looked for anywhere in the packed text, so "u/s 194 c" becomes "U/S194C" and
    // matches. A hyphen stays, so "194-I" does not match here.
    packed = toUpperUnicode(packed);
    auto has = [&](std::initializer_list<std::string_view> codes) {
        for (std::string_view code : codes)
            if (packed.find(code) != std::string::npos) return true;
        return false;
    };
    // Challan minor-head and form codes stand for their sections too; the
    // first test that holds decides.
    if (has({"194Q", "1031"})) return "194Q";
    if (has({"194I", "94I", "1008", "1009"})) return "194I";
    if (has({"194C"})) return "194C";
    if (has({"192", "1002", "1004"})) return "192";
    return std::string(trimmed);
}

std::string tdsSectionOfTitle(std::string_view title) {
    std::string known = normalizeTDSSection(title);
    // An unchanged text either names no known code or is already a bare one; "194C" goes on to the
    // scan and comes back the same.
    if (known != trimSpace(title)) return known;
    const std::string upper = toUpperUnicode(title);
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto isLetter = [](char c) { return c >= 'A' && c <= 'Z'; };
    // Words split at everything but letters, digits and "-"; "194-I" is one.
    std::string word;
    // The extra pass at i == size supplies a blank that closes the last word.
    for (std::size_t i = 0; i <= upper.size(); ++i) {
        const char c = i < upper.size() ? upper[i] : ' ';
        if (isDigit(c) || isLetter(c)) {
            word += c;
            continue;
        }
        if (c == '-' && !word.empty()) continue;
        // Sections 192 to 196 with up to three letters: 194J, 194LBA, 195.
        const bool section = word.size() >= 3 && word.size() <= 6 && word[0] == '1' && word[1] == '9' &&
                             word[2] >= '2' && word[2] <= '6' &&
                             std::all_of(word.begin() + 3, word.end(), isLetter);
        if (section) return normalizeTDSSection(word);
        word.clear();
    }
    return known;
}

std::string tdsKey(std::int64_t unit, std::string_view month, std::string_view section) {
    std::string key = std::to_string(unit);
    key += '|';
    key += month;
    key += '|';
    key += normalizeTDSSection(section);
    return key;
}

}  // namespace qmk
