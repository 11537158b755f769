#pragma once
#include <expected>
#include <string>

namespace qmk {

// A failure as a value: the message is what the user or the log sees.
struct Error {
    std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace qmk
