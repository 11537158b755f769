// The real server over an audit store a benchmark built, in a folder of its
// own, with the shared bench admin signed in under `token`.
#pragma once

#include <memory>
#include <string>

#include "audit/store.h"
#include "core/json.h"
#include "records/store.h"
#include "bench/bench_support.h"
#include "tests/support/test_server.h"

namespace qmk::bench {

struct AuditServer {
    testing::TempDir dir;
    std::unique_ptr<testing::TestServer> server;
    std::size_t storeBytes = 0;  // the audit store file it started from

    AuditServer(const AuditStore& store, const std::string& token) {
        const std::string audit = *json::encodeIndented(store);
        storeBytes = audit.size();
        testing::writeFile(dir.path() + "/" + kAuditStoreFile, audit);
        server = testing::serverOverStore(dir, *json::encodeIndented(testing::storeWithAdmin()), token);
    }
    AuditManager& audit() { return *server->server().stores().audit; }
};

}  // namespace qmk::bench
