// POST /api/save/<kind>: creates and edits the records users type in by
// hand, one saver per kind.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/http.h"
#include "records/numbering.h"
#include "records/store.h"

namespace qmk {

// A saver's refusal: the reply's status (400 unless said otherwise) and text.
struct SaveError {
    int status = 400;
    std::string message;
};
using SaveResult = std::expected<void, SaveError>;

// Reads the body itself, validates, changes the store in memory and adds one
// activity entry; on a refusal the store is left exactly as it was. The
// caller holds the App's write lock and writes the file.
using Saver = SaveResult (*)(App& app, http::Request& req, const User& user);

// The saver of a kind, or nullptr for a kind the route does not know.
Saver findSaver(std::string_view kind);

void handleSave(App& app, http::Request& req, http::Response& res, const User& user);

// The identity of a certificate, by which imports find one already kept.
std::string normalizeCertificateKey(std::string_view name, std::string_view number);

// A payroll record's net pay: earnings less deductions, rounded to whole
// rupees (halves away from zero) when roundNet is set. The salary import
// computes its records' net the same way.
double payrollNetPay(const Payroll& p, bool roundNet);

SaveResult saveDocumentLocked(App& app, http::Request& req, const User& user);
SaveResult saveCertificateLocked(App& app, http::Request& req, const User& user);
SaveResult saveDispatchLocked(App& app, http::Request& req, const User& user);
SaveResult saveEmployeeLocked(App& app, http::Request& req, const User& user);
SaveResult saveEmployeeExitLocked(App& app, http::Request& req, const User& user);
SaveResult saveAttendanceLocked(App& app, http::Request& req, const User& user);

// POST /api/save/attendance/batch, {"marks":[...]}: every mark checked as a
// single save checks it, then all applied in one change and one write;
// answers {"ok":true,"saved":n}. A bad row refuses the whole batch.
inline constexpr std::size_t kAttendanceBatchLimit = 5000;
void handleAttendanceBatch(App& app, http::Request& req, http::Response& res, const User& user);
SaveResult savePayrollLocked(App& app, http::Request& req, const User& user);
SaveResult saveWorkLocationLocked(App& app, http::Request& req, const User& user);
SaveResult saveCompanyLocked(App& app, http::Request& req, const User& user);
SaveResult saveAppSettingsLocked(App& app, http::Request& req, const User& user);
SaveResult saveUserLocked(App& app, http::Request& req, const User& user);
// The party master's saver (party/party.cpp), the kind "parties".
SaveResult savePartyLocked(App& app, http::Request& req, const User& user);

}  // namespace qmk
