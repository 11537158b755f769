// The records' API fixture with the party master's requests and a way to
// put parties in the store as earlier saves would have left them.
#pragma once

#include <string>
#include <vector>

#include "party/party.h"
#include "party/types.h"
#include "tests/records/api_fixture.h"

namespace qmk::testing {

class PartyAPI : public RecordsAPI {
protected:
    Reply save(const std::string& body, const std::string& role = "Accounts") {
        return server->post("/api/save/parties", body, tokens.at(role));
    }
    Reply verify(const std::string& id, const std::string& body, const std::string& role = "Accounts") {
        return server->post("/api/party-verify/" + id, body, tokens.at(role));
    }
    struct Refusal {
        const char* method;
        std::string path;
        const char* role;
        int status;
        const char* message;
        std::string body = "";
    };
    // Each request is answered with its status and error, and the store file
    // stays as it was.
    void expectRefusals(const std::vector<Refusal>& cases) {
        const std::string before = server->storeBytes();
        for (const auto& c : cases) {
            Reply r = server->request(c.method, c.path, c.body, tokens.at(c.role));
            EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " as " << c.role;
            EXPECT_EQ(error(r), c.message) << c.method << " " << c.path << " as " << c.role;
        }
        EXPECT_EQ(server->storeBytes(), before);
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
    // A party with Ganga Traders' bank data, snapshotted from a CSV import.
    static Party gangaWithBank(std::int64_t id) {
        Party p = stored(id, "Ganga Traders", "123456789012", "9876543210");
        p.accountHolderName = "Ganga Traders";
        p.ifsc = "SBIN0001234";
        p.bankName = "State Bank of India";
        p.branchName = "Danapur";
        resetPartyVerification(p, "CSV Import");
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
