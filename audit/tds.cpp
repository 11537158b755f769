#include "audit/tds.h"

#include <initializer_list>

#include "core/text.h"

namespace qmk {

std::string normalizeTDSSection(std::string_view section) {
    const std::string_view trimmed = trimSpace(section);
    std::string packed;
    packed.reserve(trimmed.size());
    for (char c : trimmed)
        if (c != ' ') packed += c;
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

std::string tdsKey(std::int64_t unit, std::string_view month, std::string_view section) {
    std::string key = std::to_string(unit);
    key += '|';
    key += month;
    key += '|';
    key += normalizeTDSSection(section);
    return key;
}

}  // namespace qmk
