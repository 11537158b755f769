/*
 * Maps a user's page rights to bits for the parts of the enterprise store, and print or export
 * kinds to the part they read. The guard and the kind check both work the bits out afresh from the
 * user, so page rights stay the single source.
 */
#include "enterprise/access.h"

#include "core/access.h"

namespace qmk {

unsigned enterprisePartsFor(const User& user) {
    unsigned parts = 0;
    // One page that opens is enough for the part.
    auto add = [&](unsigned part, std::initializer_list<std::string_view> pages) {
        if (canOpenAnyPage(user, pages)) parts |= part;
    };
    add(kEnterpriseDocuments, {"docmaster", "doccategories", "docexpiry", "docsearch"});
    add(kEnterpriseLetters, {"inwardletters", "outwardletters", "lettersearch"});
    add(kEnterprisePurchases, {"purchaseinvoices"});
    add(kEnterprisePrinting, {"pagesetup", "printers", "printtemplates"});
    add(kEnterpriseAuditLog, {"auditlog"});
    return parts;
}

Guard enterpriseReaders(Guard signedIn, unsigned parts) {
    // parts is captured by value because the guard is called after this function has returned.
    return readersOnly(std::move(signedIn),
                       [parts](const User& user) { return (enterprisePartsFor(user) & parts) != 0; });
}

unsigned enterprisePartOfKind(std::string_view kind) {
    struct KindPart {
        std::string_view kind;
        unsigned part;
    };
    // Prints name one record, exports the whole register.
    static constexpr KindPart kKinds[] = {
        {"document", kEnterpriseDocuments}, {"documents", kEnterpriseDocuments}, {"letter", kEnterpriseLetters},
        {"letters", kEnterpriseLetters},    {"purchase", kEnterprisePurchases},  {"purchases", kEnterprisePurchases},
        {"audit", kEnterpriseAuditLog},
    };
    for (const KindPart& k : kKinds)
        if (k.kind == kind) return k.part;
    return 0;
}

bool mayReadEnterpriseKind(const User& user, std::string_view kind) {
    const unsigned parts = enterprisePartsFor(user);
    const unsigned part = enterprisePartOfKind(kind);
    // With letters alone (bit 2), "audit" gives 2 & 16 = 0 and is refused, while an unlisted kind
    // passes because parts is not 0.
    return part ? (parts & part) != 0 : parts != 0;
}

}  // namespace qmk
