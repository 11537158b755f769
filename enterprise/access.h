// Who reads which part of the enterprise store: each part goes to the roles
// of the pages that show it.
#pragma once

#include <string_view>

#include "core/auth.h"
#include "core/shared_records.h"

namespace qmk {

enum EnterprisePart : unsigned {
    kEnterpriseDocuments = 1u << 0,  // the documents and their categories
    kEnterpriseLetters = 1u << 1,
    kEnterprisePurchases = 1u << 2,
    kEnterprisePrinting = 1u << 3,  // page setups, printers, print templates
    kEnterpriseAuditLog = 1u << 4,
    kEnterpriseAllParts = (1u << 5) - 1,
};

// The parts whose pages the user's role may open; 0 for none.
unsigned enterprisePartsFor(const User& user);

// The session check narrowed to the roles that read one of the parts; the
// others get 403.
Guard enterpriseReaders(Guard signedIn, unsigned parts);

// The part a print or export kind ("document", "letters", "audit", ...)
// reads; 0 for a kind that reads none.
unsigned enterprisePartOfKind(std::string_view kind);

// Whether the user may read what a print or export of this kind shows: the
// kind's part, or any part for a kind of none.
bool mayReadEnterpriseKind(const User& user, std::string_view kind);

}  // namespace qmk
