// The real server over an enterprise store a benchmark built (and, when
// given, an audit store), in a folder of its own, with the shared bench
// admin signed in under `token`.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "audit/store.h"
#include "core/json.h"
#include "enterprise/store.h"
#include "records/store.h"
#include "bench/bench_support.h"
#include "tests/support/test_server.h"

namespace qmk::bench {

struct EnterpriseServer {
    testing::TempDir dir;
    std::unique_ptr<testing::TestServer> server;
    std::size_t fileBytes = 0;  // the enterprise store file it started from

    EnterpriseServer(const EnterpriseStore& store, const std::string& token,
                     const std::optional<AuditStore>& audit = std::nullopt) {
        if (audit) testing::writeFile(dir.path() + "/" + kAuditStoreFile, *json::encodeIndented(*audit));
        const std::string enterprise = *json::encodeIndented(store);
        fileBytes = enterprise.size();
        testing::writeFile(dir.path() + "/" + kEnterpriseStoreFile, enterprise);
        server = testing::serverOverStore(dir, *json::encodeIndented(testing::storeWithAdmin()), token);
    }
    EnterpriseManager& enterprise() { return *server->server().stores().enterprise; }
    AuditManager& audit() { return *server->server().stores().audit; }
};

}  // namespace qmk::bench
