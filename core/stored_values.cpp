/*
 * Walks a JSON value depth first and stops at the first string or number that may not be stored,
 * handing back the refusal as text. A body still in text form is parsed and then goes through the
 * same walk.
 */
#include "core/stored_values.h"

#include <cmath>
#include <string_view>

namespace qmk {

namespace {

std::optional<std::string> problemIn(const json::Value& v, std::string_view field) {
    switch (v.type()) {
        case json::Value::value_t::string:
            if (v.get_ref<const std::string&>().find('\0') != std::string::npos)
                return std::string(field) + " must not contain a NUL character";
            return std::nullopt;
        case json::Value::value_t::number_float:
        case json::Value::value_t::number_integer:
        case json::Value::value_t::number_unsigned:
            // Integers are compared as doubles too; the limit itself passes, so 1e13 is accepted
            // and 2e13 refused.
            if (std::fabs(v.get<double>()) > kLargestAmount)
                return std::string(field) + " is out of range (at most 10,000,000,000,000 either way)";
            return std::nullopt;
        case json::Value::value_t::array:
            // Items have no name of their own and report under the array's.
            for (const auto& item : v)
                if (auto p = problemIn(item, field)) return p;
            return std::nullopt;
        case json::Value::value_t::object:
            // The innermost key wins: {"items":[{"rate":2e13}]} is refused as "rate".
            for (auto it = v.begin(); it != v.end(); ++it)
                if (auto p = problemIn(it.value(), it.key())) return p;
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> storedValueProblem(const json::Value& body) { return problemIn(body, "value"); }

std::optional<std::string> storedValueProblemInText(std::string_view body) {
    auto value = json::parse(body);
    if (!value) return std::nullopt;
    return storedValueProblem(*value);
}

}  // namespace qmk
