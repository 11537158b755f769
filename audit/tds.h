// TDS section codes and the key by which deductions meet their deposits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qmk {

// The section code a text names ("u/s 194C" and "194 c" give "194C"), or
// the text itself, trimmed, when it names none of the known codes.
std::string normalizeTDSSection(std::string_view section);

// The section a table title names: a known code as normalizeTDSSection
// finds it, else the first word that is a section number ("194J", "194-H",
// "195"), else the title as normalizeTDSSection gives it.
std::string tdsSectionOfTitle(std::string_view title);

// Unit, month as stored and section code: "3|2026-04|194C".
std::string tdsKey(std::int64_t unit, std::string_view month, std::string_view section);

}  // namespace qmk
