/*
 * Keeps the vault's alerts in step with its rules, its documents and the calendar. A run first
 * settles the open alerts, closing those whose condition has ended, then raises new ones for
 * monthly documents not yet stored and for expiry dates within reach, and last refreshes each
 * document's status. Alerts and stored months are compared through text keys, so a condition that
 * already has an open alert does not get a second one. The locked functions expect the vault's
 * lock to be held and leave saving to the caller; the scheduled run and the web handler take the
 * lock and save.
 */
#include "vault/automation.h"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/access.h"
#include "core/clock.h"
#include "core/text.h"
#include "vault/classify.h"
#include "vault/route_util.h"

namespace qmk {

namespace {

std::string yearMonth(int year, int month) { return zeroPad(year, 4) + "-" + zeroPad(month, 2); }

// The month a rule looks at today: this one from its due day on, else the
// calendar month before.
std::string rulePeriod(const LocalTime& today, std::int64_t dueDay) {
    // With a due day of 10, 10 March 2025 gives "2025-03", while 9 March still gives "2025-02".
    if (today.day >= dueDay) return yearMonth(today.year, today.month);
    // January has no earlier month in its own year, so before the due day in January 2025 the
    // period is "2024-12".
    return today.month == 1 ? yearMonth(today.year - 1, 12) : yearMonth(today.year, today.month - 1);
}

// A rule's alert has document 0, as in "7|2025-03|0", and an expiry alert has rule 0 and no
// period, as in "0||12", so the two kinds cannot meet on one key.
std::string alertKey(std::int64_t ruleID, std::string_view period, std::int64_t documentID) {
    return std::to_string(ruleID) + "|" + std::string(period) + "|" + std::to_string(documentID);
}

// Category (case-folded) and month of every stored document, for the rules'
// look-ups.
std::string storedKey(std::string_view category, std::string_view period) {
    // The control character keeps the end of the category apart from the start of the month.
    return caseFoldKey(category) + '\x1f' + std::string(period);
}

struct AutomationReply {
    bool ok = true;
    VaultStats stats;
};

template <class V>
void describe(V& v, json::RecordOf<AutomationReply> auto& r) {
    v("ok", r.ok);
    v("stats", r.stats);
}

}  // namespace

namespace {

std::string expiryDetail(const VaultDocument& d, std::int64_t days) {
    return "Expiry date " + d.expiryDate + " (" + std::to_string(days) + " day(s) remaining).";
}

const char* expirySeverity(std::int64_t days) { return days < 0 ? "Critical" : "Warning"; }

}  // namespace

void settleVaultAlertsLocked(VaultManager& vault) {
    VaultStore& s = vault.data;
    std::unordered_map<std::int64_t, const VaultRule*> rules;
    for (const VaultRule& r : s.rules) rules[r.id] = &r;
    std::unordered_map<std::int64_t, const VaultDocument*> documents;
    std::unordered_set<std::string> stored;
    for (const VaultDocument& d : s.documents) {
        documents[d.id] = &d;
        if (!d.periodMonth.empty()) stored.insert(storedKey(d.category, d.periodMonth));
    }
    const std::int64_t alertDays = s.preferences.certificateAlertDays;
    const std::string at = nowISO();
    for (VaultAlert& a : s.alerts) {
        // An alert in any other status is left as it is, with its old texts.
        if (a.status != "Open") continue;
        // An alert that names neither a rule nor a document has nothing to be tested against and
        // stays open.
        bool holds = true;
        if (a.ruleId != 0) {
            auto rule = rules.find(a.ruleId);
            // A bill stored late still closes its month's alert.
            // A rule switched off or to another frequency no longer asks for the month.
            holds = rule != rules.end() && rule->second->enabled && rule->second->frequency == "Monthly" &&
                    !stored.contains(storedKey(rule->second->category, a.period));
            if (holds) a.title = rule->second->name + " missing";
        } else if (a.documentId != 0) {
            auto doc = documents.find(a.documentId);
            // No value comes back for a document that is gone, and an alert without a day count is
            // closed below.
            const auto days = doc == documents.end() ? std::nullopt : wholeDaysUntil(doc->second->expiryDate);
            // Days past the expiry are negative and still hold. With 30 alert days, 30 and -5 keep
            // the alert open and 31 closes it.
            holds = days && *days <= alertDays;
            // The alert tells the title, date and days as they stand today.
            if (holds) {
                a.title = doc->second->title + " expiry alert";
                a.detail = expiryDetail(*doc->second, *days);
                a.severity = expirySeverity(*days);
            }
        }
        if (holds) continue;
        a.status = "Resolved";
        a.resolvedAt = at;
    }
}

void runVaultAutomationLocked(VaultManager& vault) {
    settleVaultAlertsLocked(vault);
    VaultStore& s = vault.data;
    const std::string at = nowISO();
    const LocalTime today = toLocal(now());

    // Built after the settling, so an alert just closed no longer counts as open here.
    std::unordered_set<std::string> open;
    for (const VaultAlert& a : s.alerts)
        if (a.status == "Open") open.insert(alertKey(a.ruleId, a.period, a.documentId));
    std::unordered_set<std::string> stored;
    stored.reserve(s.documents.size());
    for (const VaultDocument& d : s.documents)
        if (!d.periodMonth.empty()) stored.insert(storedKey(d.category, d.periodMonth));

    // Gives the alert its number, status and time and notes its key at once, so the rest of the
    // same run sees it as open.
    auto raise = [&](VaultAlert a) {
        a.id = vault.nextIDLocked("alert");
        a.status = "Open";
        a.createdAt = at;
        open.insert(alertKey(a.ruleId, a.period, a.documentId));
        s.alerts.push_back(std::move(a));
    };

    for (std::size_t r = 0; r < s.rules.size(); ++r) {
        const VaultRule rule = s.rules.items[r];
        if (!rule.enabled || rule.frequency != "Monthly") continue;
        const std::string period = rulePeriod(today, rule.dueDay);
        // Both keys use the same period, so a rule gets one open alert a month; an older month's
        // alert stays open beside it until its own document is stored.
        if (stored.contains(storedKey(rule.category, period)) || open.contains(alertKey(rule.id, period, 0))) continue;
        VaultAlert a;
        a.ruleId = rule.id;
        a.period = period;
        a.title = rule.name + " missing";
        a.detail = "No " + rule.category + " document is stored for " + period + ".";
        a.severity = "Warning";
        raise(std::move(a));
    }

    const std::int64_t alertDays = s.preferences.certificateAlertDays;
    for (std::size_t i = 0; i < s.documents.size(); ++i) {
        const VaultDocument& d = s.documents.items[i];
        const auto days = wholeDaysUntil(d.expiryDate);
        if (!days || *days > alertDays) continue;
        // The settling above has already brought an open alert's date, days and severity up to
        // today.
        if (open.contains(alertKey(0, "", d.id))) continue;
        VaultAlert a;
        a.documentId = d.id;
        a.title = d.title + " expiry alert";
        a.detail = expiryDetail(d, *days);
        a.severity = expirySeverity(*days);
        raise(std::move(a));
    }
    // What is stored catches up with the calendar, as the pages show it.
    for (VaultDocument& d : s.documents) d.status = vaultStatusToday(d);
    s.lastCheck = at;
}

Result<void> runVaultAutomationOnce(VaultManager* vault) {
    if (!vault) return {};
    std::unique_lock lock(vault->mu);
    // Read under the lock, as the preferences belong to the store it guards.
    if (!vault->data.preferences.dailyAutomation) return {};
    runVaultAutomationLocked(*vault);
    return vault->saveLocked();
}

// Runs the check on request, whether or not the daily automation is switched on, and answers with
// the statistics as they stand after it.
void handleVaultAutomation(VaultManager& vault, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!vaultroute::mayWrite(user)) return http::writeError(res, 403, kWriteRefusal);
    std::unique_lock lock(vault.mu);
    runVaultAutomationLocked(vault);
    if (auto saved = vault.saveLocked(); !saved) return http::writeError(res, 500, saved.error().message);
    AutomationReply reply;
    reply.stats = vaultStatsLocked(vault.data);
    // The figures are already in the reply, so a slow client does not hold up the store.
    lock.unlock();
    http::writeJSON(res, 200, reply);
}

}  // namespace qmk
