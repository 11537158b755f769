// Printable pages of the HR and office records: the experience certificate
// and relieving letter of an exit case, the salary slip, the official letter
// of a document and the salary master of a month, plus amounts in words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "records/store.h"

namespace qmk {

// A whole number in lower-case words on the Indian scale (thousand, lakh,
// crore; crore counts spelled the same way, so "one hundred crore"), no
// "and", single blanks. Zero is "".
std::string words(std::uint64_t n);
// The same for a whole number written as decimal digits, of any length.
std::string wordsOfDigits(std::string_view digits);

// The amount as printed with two decimals, rounded to whole rupees with
// halves away from zero, in title-case words: "Rupees One Lakh Five Only",
// "Zero Rupees Only", "Minus Rupees One Hundred Only" for -100.00; amounts beyond every integer type are
// spelled from their exact decimal value; a non-finite one reads
// "Amount Not Available".
std::string numberWordsIndian(double amount);

// One line of the salary master: the employee, the month's payroll record
// (or a placeholder marked "Not Generated") and its sums.
struct SalaryMasterRow {
    const Employee* employee = nullptr;
    Payroll payroll;
    double gross = 0;
    double deduct = 0;
    const WorkLocation* location = nullptr;  // nullptr when unassigned
};

struct SalaryMasterTotals {
    double gross = 0, deduct = 0, net = 0, pf = 0, esi = 0, tds = 0;
};

// The rows of the salary master for a month and work location (every
// employee when locationId is below 1), sorted by location name and then
// employee name, both lower-cased. The caller holds at least the read lock
// for as long as it uses the rows.
std::vector<SalaryMasterRow> salaryMasterRowsLocked(const Store& store, std::string_view month,
                                                    std::int64_t locationId);
SalaryMasterTotals salaryMasterTotals(const std::vector<SalaryMasterRow>& rows);

// The print routes: any method; a missing record is the plain-text 404.
void handleExperiencePrint(App& app, http::Request& req, http::Response& res, const User& user);
void handleRelievingPrint(App& app, http::Request& req, http::Response& res, const User& user);
void handleSalaryPrint(App& app, http::Request& req, http::Response& res, const User& user);
void handleLetterPrint(App& app, http::Request& req, http::Response& res, const User& user);
void handleSalaryMasterPrint(App& app, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
