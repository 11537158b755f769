// Sends a saver's body with each of its text fields holding a NUL and each
// of its number fields past any office's figures, expecting each refused
// with the field's name.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace qmk::testing {

struct RecordFields {
    std::vector<std::string> text, numbers;
};

// The keys of a record whose values are text, and those that are numbers,
// as its default record is encoded.
template <class T>
RecordFields fieldsOf() {
    RecordFields fields;
    const json::Value record = json::parse(json::encode(T{}).value()).value();
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (it.value().is_string()) fields.text.push_back(it.key());
        if (it.value().is_number()) fields.numbers.push_back(it.key());
    }
    return fields;
}

// `send` saves a body and gives the reply's status and error. Returns how
// many bodies were sent.
inline int expectEveryFieldRefused(const std::string& what, const std::string& body, const RecordFields& fields,
                                   const std::function<std::pair<int, std::string>(const std::string&)>& send) {
    const json::Value base = json::Value::parse(body);
    int sent = 0;
    auto refused = [&](const std::string& field, const json::Value& value, const std::string& message) {
        json::Value changed = base;
        changed[field] = value;
        auto [status, error] = send(changed.dump());
        EXPECT_EQ(status, 400) << what << " " << changed.dump() << " -> " << error;
        EXPECT_EQ(error, message) << what << " " << changed.dump();
        ++sent;
    };
    EXPECT_FALSE(fields.text.empty()) << what;
    for (const auto& field : fields.text) {
        std::string text = base.contains(field) ? base[field].get<std::string>() : "x";
        refused(field, text.insert(1, 1, '\0'), field + " must not contain a NUL character");
    }
    for (const auto& field : fields.numbers) {
        const std::string message = field + " is out of range (at most 10,000,000,000,000 either way)";
        refused(field, 10'000'000'000'001LL, message);
        refused(field, -5'000'000'000'000'000LL, message);
    }
    return sent;
}

}  // namespace qmk::testing
