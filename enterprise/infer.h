// Purchase bill fields guessed from the text of an uploaded bill by the
// labels billing programs print, the heading a bill opens with and its HSN
// tax table. The guesses are plain: a person corrects them on the review
// form before saving.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "enterprise/types.h"

namespace re2 {
class RE2;
}

namespace qmk {

// Fills the invoice's empty fields (texts empty, amounts exactly 0) from
// its extracted text; then sets totalTax, the completeness score as
// ocrConfidence, reviewStatus ("Review Extracted Data" from 60 on, else
// "Manual Review Required") and, while empty, bookMonth from the invoice
// date. A GSTIN among `ownGSTINs` (the company's registrations, printed in
// the buyer's block) is never taken for the supplier's.
void inferInvoiceFields(EnterprisePurchaseInvoice& invoice, std::span<const std::string> ownGSTINs = {});

// The first group of the leftmost match, trimmed; "" without a match.
std::string firstMatch(const re2::RE2& pattern, std::string_view text);

// DD/MM/YYYY, D/M/YYYY, DD-MM-YYYY, D-M-YYYY, YYYY-MM-DD, DD.MM.YYYY or
// D.M.YYYY (days first: 5/3/2024 is 5 March), or with the month named
// ("5-Apr-25", "05 April 2025", "April 5 2025"), as YYYY-MM-DD; "" for
// anything else, impossible dates and all-digit two-digit years included.
std::string parseFlexibleDate(std::string_view text);

// Commas and every character but digits, "." and "-" dropped, the rest
// read as a decimal number; 0 when that does not read or is not finite.
double parseNumberLoose(std::string_view text);

}  // namespace qmk
