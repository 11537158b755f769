// Records of the main store that every part of the program reads: the
// signed-in user, the company for letterheads, the settings switches and
// the activity log entry.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/json.h"

namespace qmk {

// A user as the store keeps it. The password hash is an ordinary field that describe() visits with
// the rest, so whatever encodes a whole User carries the hash along.
struct User {
    std::int64_t id = 0;
    std::string fullName;
    std::string username;
    std::string passwordHash;
    std::string role;
    // Off until set: a record built without naming it is an inactive user.
    bool active = false;
    std::string createdAt;
    std::string lastLogin;
};

// Names each field once for whichever visitor V comes by. The quoted names are separate from the
// C++ members: renaming a member changes nothing outside, while changing a quoted name breaks the
// match with records stored under the old one.
template <class V>
void describe(V& v, json::RecordOf<User> auto& u) {
    v("id", u.id);
    v("fullName", u.fullName);
    v("username", u.username);
    v("passwordHash", u.passwordHash);
    v("role", u.role);
    v("active", u.active);
    v("createdAt", u.createdAt);
    // The only field of a user passed with OmitEmpty; the others carry no such flag.
    v("lastLogin", u.lastLogin, json::OmitEmpty);
}

// Plain texts that start empty. Loading the store fills in just one of them: a blank language
// becomes "English".
struct Company {
    std::string name, code, address, phone, email, website, pan, gstin, logo, refPrefix, dispPrefix, language;
};

template <class V>
void describe(V& v, json::RecordOf<Company> auto& c) {
    v("name", c.name);
    v("code", c.code);
    v("address", c.address);
    v("phone", c.phone);
    v("email", c.email);
    v("website", c.website);
    v("pan", c.pan);
    v("gstin", c.gstin);
    v("logo", c.logo);
    v("refPrefix", c.refPrefix);
    v("dispPrefix", c.dispPrefix);
    v("language", c.language);
}

// A freshly built value has everything off and blank, which is not the default configuration; that
// comes from defaultAppSettings().
struct AppSettings {
    // Tells filled-in settings from blank ones. When a loaded store has this off, the whole record
    // is replaced by the defaults, whatever else it held.
    bool configured = false;
    bool enableDocuments = false;
    bool enableCertificates = false;
    bool enableGSTAudit = false;
    bool enableTDS = false;
    bool enableBank = false;
    bool enableEmployees = false;
    bool enableAttendance = false;
    bool enableLeave = false;
    bool enablePayroll = false;
    bool enableDispatch = false;
    bool salaryAutoCreateEmployee = false;
    bool salaryShowBank = false;
    bool salaryShowPAN = false;
    bool salaryShowUAN = false;
    bool salaryShowPF = false;
    bool salaryShowESI = false;
    bool salaryShowTDS = false;
    bool salaryShowAdvance = false;
    bool salaryShowSignature = false;
    bool salaryRoundNet = false;
    std::string salarySlipTitle;
    std::string salarySlipFooter;
    bool enableDocumentVault = false;
    bool enableComplianceAutomation = false;
    bool enableScannerAI = false;
    bool enablePurchaseInvoices = false;
    bool enableDocumentMaster = false;
    bool enableCorrespondence = false;
    bool enablePageSetup = false;
    bool enablePrintingSetup = false;
    bool enableEnterpriseAuditLog = false;
    bool enableEmployeeExit = false;
    bool enablePartyMaster = false;
    bool enableWorkLocations = false;
    bool enableSalaryMaster = false;
    // The two letter titles and the signatory and designation below fall back to their default
    // texts on load when they hold only white space.
    std::string experienceLetterTitle;
    std::string relievingLetterTitle;
    std::string exitLetterSignatory;
    std::string exitLetterDesignation;
    bool exitShowConduct = false;
    bool exitShowServicePeriod = false;
    // In configured settings an empty size becomes "A4" on load, and an empty orientation
    // "portrait".
    std::string printPageSize;
    std::string printOrientation;
    // Zero stands for "not set": loading turns a margin of zero or less into 12, so a margin of 0
    // does not last past the next load.
    double printMarginMM = 0;
    bool printShowLogo = false;
    bool printShowHeader = false;
    bool printShowFooter = false;
};

// A new setting needs a line here as well as a member; without it visitors never see the field.
// Its default belongs in defaultAppSettings().
template <class V>
void describe(V& v, json::RecordOf<AppSettings> auto& s) {
    v("configured", s.configured);
    v("enableDocuments", s.enableDocuments);
    v("enableCertificates", s.enableCertificates);
    v("enableGSTAudit", s.enableGSTAudit);
    v("enableTDS", s.enableTDS);
    v("enableBank", s.enableBank);
    v("enableEmployees", s.enableEmployees);
    v("enableAttendance", s.enableAttendance);
    v("enableLeave", s.enableLeave);
    v("enablePayroll", s.enablePayroll);
    v("enableDispatch", s.enableDispatch);
    v("salaryAutoCreateEmployee", s.salaryAutoCreateEmployee);
    v("salaryShowBank", s.salaryShowBank);
    v("salaryShowPAN", s.salaryShowPAN);
    v("salaryShowUAN", s.salaryShowUAN);
    v("salaryShowPF", s.salaryShowPF);
    v("salaryShowESI", s.salaryShowESI);
    v("salaryShowTDS", s.salaryShowTDS);
    v("salaryShowAdvance", s.salaryShowAdvance);
    v("salaryShowSignature", s.salaryShowSignature);
    v("salaryRoundNet", s.salaryRoundNet);
    v("salarySlipTitle", s.salarySlipTitle);
    v("salarySlipFooter", s.salarySlipFooter);
    v("enableDocumentVault", s.enableDocumentVault);
    v("enableComplianceAutomation", s.enableComplianceAutomation);
    v("enableScannerAI", s.enableScannerAI);
    v("enablePurchaseInvoices", s.enablePurchaseInvoices);
    v("enableDocumentMaster", s.enableDocumentMaster);
    v("enableCorrespondence", s.enableCorrespondence);
    v("enablePageSetup", s.enablePageSetup);
    v("enablePrintingSetup", s.enablePrintingSetup);
    v("enableEnterpriseAuditLog", s.enableEnterpriseAuditLog);
    v("enableEmployeeExit", s.enableEmployeeExit);
    v("enablePartyMaster", s.enablePartyMaster);
    v("enableWorkLocations", s.enableWorkLocations);
    v("enableSalaryMaster", s.enableSalaryMaster);
    v("experienceLetterTitle", s.experienceLetterTitle);
    v("relievingLetterTitle", s.relievingLetterTitle);
    v("exitLetterSignatory", s.exitLetterSignatory);
    v("exitLetterDesignation", s.exitLetterDesignation);
    v("exitShowConduct", s.exitShowConduct);
    v("exitShowServicePeriod", s.exitShowServicePeriod);
    v("printPageSize", s.printPageSize);
    v("printOrientation", s.printOrientation);
    v("printMarginMM", s.printMarginMM);
    v("printShowLogo", s.printShowLogo);
    v("printShowHeader", s.printShowHeader);
    v("printShowFooter", s.printShowFooter);
}

// Returns a new value on each call, so a caller may change it freely.
AppSettings defaultAppSettings();

// One entry of the activity log. App::logLocked() draws the id from the "activity" counter and
// stamps the time.
struct Activity {
    std::int64_t id = 0;
    std::string action, module, details, user, createdAt;
};

template <class V>
void describe(V& v, json::RecordOf<Activity> auto& a) {
    v("id", a.id);
    v("action", a.action);
    v("module", a.module);
    v("details", a.details);
    v("user", a.user);
    v("createdAt", a.createdAt);
}

// A signed-in user's session. It has no describe() beside it, unlike the records above. The expiry
// is wall-clock time, so setting the machine's clock shifts it; left unset, it is the clock's
// epoch, long past.
struct Session {
    std::int64_t UserID = 0;
    std::chrono::system_clock::time_point ExpiresAt;
};

// New entries go in at the front and the list is then cut to this length, so the 251st entry
// pushes out the oldest.
inline constexpr std::size_t kActivityLimit = 250;

}  // namespace qmk
