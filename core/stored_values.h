// The one rule for text and the one for amounts that every saver applies to
// what a record brings, whatever its kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/json.h"

namespace qmk {

// Amounts of rupees, counts and sizes stay within this either way: far past
// any office's figures, and far from where sums lose their paise.
inline constexpr double kLargestAmount = 1e13;

// The refusal for the first value, at any depth, that breaks a rule: text
// holding a NUL character (no field of a store means one; many readers stop
// at it), or a number past kLargestAmount. It names the field.
std::optional<std::string> storedValueProblem(const json::Value& body);
// The same for a body still as text. Text that does not parse as JSON has
// no problem here: its decoder refuses it in its own words.
std::optional<std::string> storedValueProblemInText(std::string_view body);

// http::readJSON for a body that a store keeps: the rules above refuse it
// too, naming the field.
template <class T>
Result<void> readStoredJSON(http::Request& req, T& target) {
    const std::string body = req.readBody(http::kJSONBodyLimit);
    if (req.bodyWasCut()) return fail("unexpected EOF");
    if (auto decoded = json::decode(body, target, json::Strict); !decoded)
        return fail(http::detail::withoutBodyText(std::move(decoded.error().message)));
    if (auto problem = storedValueProblemInText(body)) return fail(std::move(*problem));
    return {};
}

}  // namespace qmk
