// The records' API fixture with the party master's requests and a way to
// put parties in the store as earlier saves would have left them.
#pragma once

#include <string>

#include "party/types.h"
#include "tests/records/api_fixture.h"

namespace qmk::testing {

class PartyAPI : public RecordsAPI {
protected:
    Reply save(const std::string& body, const std::string& role = "Accounts") {
        return server.post("/api/save/parties", body, tokens.at(role));
    }
    Reply verify(const std::string& id, const std::string& body, const std::string& role = "Accounts") {
        return server.post("/api/party-verify/" + id, body, tokens.at(role));
    }
    // Parties as they stand in the store file.
    json::Value parties() const { return list("parties"); }
    json::Value party(std::size_t i) const { return list("parties")[i]; }

    // A party the way a save leaves one: snapshot taken, payment blocked.
    static Party stored(std::int64_t id, std::string name, std::string account = "", std::string mobile = "") {
        Party p;
        p.id = id;
        p.code = "PTY" + std::to_string(100000 + id).substr(1);
        p.partyType = "Vendor / Supplier";
        p.name = std::move(name);
        p.accountNumber = std::move(account);
        p.mobile = std::move(mobile);
        p.status = "On Hold";
        p.verification = "Manual Check Pending";
        p.importSource = "Manual entry";
        p.importedAccountNumber = p.accountNumber;
        p.importedMobile = p.mobile;
        p.createdAt = p.updatedAt = "2025-01-01T10:00:00Z";
        return p;
    }
    void seedParties(std::initializer_list<Party> list) {
        seed([&](App& app) {
            for (const Party& p : list) {
                app.data.parties.push_back(p);
                if (app.data.seq["party"] < p.id) app.data.seq["party"] = p.id;
            }
        });
    }
};

}  // namespace qmk::testing
