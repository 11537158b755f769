// The route guards over the access table. Apart from the table itself, so
// that what reads the table alone (the pack readers) needs no HTTP replies.
#include <algorithm>

#include "core/access.h"
#include "core/http.h"

namespace qmk {

Guard readersOnly(Guard signedIn, std::function<bool(const User&)> mayRead) {
    return [signedIn = std::move(signedIn), mayRead = std::move(mayRead)](AuthHandler handler) {
        return signedIn([mayRead, handler = std::move(handler)](http::Request& req, http::Response& res,
                                                                const User& user) {
            if (mayRead(user)) return handler(req, res, user);
            http::writeError(res, 403, kPageRefusal);
        });
    };
}

Guard pageReaders(Guard signedIn, std::vector<std::string_view> pages) {
    return readersOnly(std::move(signedIn), [pages = std::move(pages)](const User& user) {
        return std::ranges::any_of(pages, [&user](std::string_view p) { return canOpenPage(user, p); });
    });
}

}  // namespace qmk
