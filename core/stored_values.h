// The one rule for text and the one for amounts that every saver applies to
// what a record brings, whatever its kind.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"

namespace qmk {

// Amounts of rupees, counts and sizes stay within this either way: far past
// any office's figures, and far from where sums lose their paise.
inline constexpr double kLargestAmount = 1e13;

// The refusal for the first value, at any depth, that breaks a rule: text
// holding a NUL character (no field of a store means one; many readers stop
// at it), or a number past kLargestAmount. It names the field.
std::optional<std::string> storedValueProblem(const json::Value& body);

}  // namespace qmk
