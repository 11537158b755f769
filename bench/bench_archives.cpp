// Archives made to unpack to far more than they hold, one per route that
// reads archives: 60 entries that all name one stream of 40 MiB (2.4 GB
// claimed) in a pack, a statement ZIP or a salary ZIP, and a workbook whose
// 60 sheets name one part; then two made larger with an entry of random
// bytes that nothing reads, so their budget is the ratio's (a GST pack of
// 4 MiB) or the ceiling (a statement ZIP of 3 MiB over 80 MiB entries). For
// each: the upload's size, what its entries claim, the reply, the bytes the
// process wrote (write calls, /proc/self/io), its resident growth while the
// request ran, and the time it took.
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "bench/bench_support.h"
#include "tests/support/test_server.h"
#define QMK_READER_FIXTURES ""
#include "tests/readers/zip_builder.h"

using namespace qmk;

namespace {

// 41,943,040 bytes. The unsigned literal still fits 32 bits here, but a sum over all the entries
// may not, so the totals below are widened first.
constexpr std::size_t kStream = 40u << 20;
constexpr int kEntries = 60;

// Finds the first line that starts with `key` and returns its number times `scale`. `stoull` skips
// the blanks before the digits and stops at the first character after them, so "VmRSS:   2048 kB"
// with a scale of 1024 gives 2,097,152. A file that cannot be opened, or a key that is not in it,
// gives 0.
std::uint64_t procField(const char* file, const std::string& key, std::uint64_t scale) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size())) * scale;
    return 0;
}
std::uint64_t written() { return procField("/proc/self/io", "wchar:", 1); }
std::uint64_t resident() { return procField("/proc/self/status", "VmRSS:", 1024); }

// With "stmt" and ".csv" this gives stmt0.csv to stmt59.csv. The manifests in `cases` index the
// same list up to `kEntries`, so both must keep the one count.
std::vector<std::string> names(const std::string& stem, const std::string& ext) {
    std::vector<std::string> out;
    for (int i = 0; i < kEntries; ++i) out.push_back(stem + std::to_string(i) + ext);
    return out;
}

// `bytes` is the whole upload, held in memory. `claimed` counts the overlapping entries only,
// without the manifest or the padding, and is only printed.
struct Case {
    std::string what, route, fileName, bytes;
    std::uint64_t claimed;
};

// Random bytes hardly compress, so they add about their full length to the upload. The fixed seed
// makes each run send the same bytes. Only whole groups of eight are filled: a length that is not
// a multiple of 8 would end in zeros.
std::string randomBytes(std::size_t n) {
    std::mt19937_64 gen(7);
    std::string out(n, '\0');
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const std::uint64_t v = gen();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

std::vector<Case> cases() {
    const auto pdfs = names("files/f", ".pdf");
    std::string bills, letters, sources, certs;
    for (int i = 0; i < kEntries; ++i) {
        // `sep` is empty for the first element, so the joined lists have no leading comma. Each
        // record names its own path, so a manifest refers to all 60 entries.
        const std::string n = std::to_string(i), path = pdfs[i], sep = i ? "," : "";
        bills += sep + R"({"bookMonth":"2025-05","vendorGSTIN":"27AAGCS5678M1Z3","invoiceNo":"B-)" + n +
                 R"(","invoiceDate":"2025-05-02","totalValue":100,"attachment":")" + path + "\"}";
        letters += sep + R"({"letterNo":"Z-)" + n + R"(","letterDate":"2024-06-01","gstUnitCode":"GST01","attachment":")" +
                   path + "\"}";
        sources += sep + R"({"title":"R)" + n + R"(","file":")" + path + R"(","pageCount":1})";
        certs += sep + R"({"path":")" + path + R"(","name":"C)" + n + R"(","number":")" + n + "\"}";
    }
    // Widened before multiplying: 60 * 41,943,040 is 2,516,582,400, which the table shows as 2400
    // MiB.
    const std::uint64_t claimed = std::uint64_t(kEntries) * kStream;
    auto pack = [&](const std::string& manifestName, const std::string& manifest) {
        return testing::overlappingZip({{manifestName, manifest}}, pdfs, kStream);
    };
    std::vector<Case> out;
    out.push_back({"GST data pack", "/api/audit/import-gst-pack", "pack.zip",
                   pack("manifest.json", R"({"format":"quillmark-gst-pack","gstUnit":{"code":"GST01",)"
                                         R"("gstin":"27AAACS1234K1Z5"},"purchaseBills":[)" + bills + "]}"),
                   claimed});
    out.push_back({"letter data pack", "/api/audit/import-letter-pack", "pack.zip",
                   pack("letter_pack_manifest.json",
                        R"({"format":"Quillmark-LetterDataPack","gstUnits":[{"code":"GST01"}],"letters":[)" + letters +
                            "]}"),
                   claimed});
    out.push_back({"party data pack", "/api/import/party-data-pack", "pack.zip",
                   pack("manifest.json", R"({"format":"quillmark-party-pack","sources":[)" + sources + "]}"), claimed});
    out.push_back({"certificate pack", "/api/certificates/import-pack", "pack.zip",
                   pack("manifest.json", R"({"format":"QMK_CERTIFICATE_TRACKER_PACK","packName":"P","certificates":[)" +
                                             certs + "]}"),
                   claimed});
    // No manifest goes into this one; the archive is nothing but the overlapping entries.
    out.push_back({"vault pack", "/api/vault/import-pack", "pack.zip",
                   testing::overlappingZip({}, pdfs, kStream, ' '), claimed});
    // Filled with line feeds, so each entry reads as some 42 million empty lines.
    out.push_back({"statement ZIP", "/api/audit/import/bank", "statement.zip",
                   testing::overlappingZip({}, names("stmt", ".csv"), kStream, '\n'), claimed});
    out.push_back({"statement XLSX", "/api/audit/import/purchases", "register.xlsx",
                   testing::sheetsOverOnePart(kEntries, kStream), claimed});
    out.push_back({"salary ZIP", "/api/import/salary", "salary.zip",
                   testing::overlappingZip({}, names("staff", ".csv"), kStream, '\n'), claimed});
    // The unit's code and GSTIN differ from those of the first pack, which went to the same
    // server. The manifest does not mention padding.bin.
    out.push_back({"GST pack, 4 MiB", "/api/audit/import-gst-pack", "pack.zip",
                   testing::overlappingZip({{"manifest.json", R"({"format":"quillmark-gst-pack","gstUnit":{"code":)"
                                                              R"("GST02","gstin":"29AAACS1234K1Z5"},"purchaseBills":[)" +
                                                                  bills + "]}"},
                                            {"padding.bin", randomBytes(4u << 20)}},
                                           pdfs, kStream),
                   claimed});
    // 60 * 80 MiB is 5,033,164,800, more than 32 bits hold, so the cast has to come before the
    // product.
    out.push_back({"statement, 3 MiB", "/api/audit/import/bank", "statement.zip",
                   testing::overlappingZip({{"padding.bin", randomBytes(3u << 20)}}, names("stmt", ".csv"), 80u << 20,
                                           '\n'),
                   std::uint64_t(kEntries) * (80u << 20)});
    return out;
}

}  // namespace

// One server takes all the cases in turn, so whatever an earlier request leaves in the store or in
// memory is there for the next.
int main() {
    testing::TempDir dir;
    const std::string token = "bench-token";
    auto server = testing::serverOverStore(dir, *json::encodeIndented(testing::storeWithAdmin()), token);
    std::printf("%-18s %10s %12s %6s %14s %16s %9s  %s\n", "archive", "upload_KiB", "claimed_MiB", "status",
                "written_MiB", "resident_MiB", "seconds", "reply");
    // The list is built once, before the first request, so making the archives falls outside each
    // measurement.
    for (const Case& c : cases()) {
        testing::Form items{{"file", c.bytes, c.fileName, "application/octet-stream"},
                                              {"gstUnitId", "1", "", ""},
                                              {"accountId", "1", "", ""},
                                              {"month", "2025-04", "", ""}};
        // Read once the form exists, so that building it does not count as growth.
        const std::uint64_t rssBefore = resident(), wroteBefore = written();
        std::atomic<bool> done{false};
        // Starting from the baseline keeps the reported growth from going below zero.
        std::atomic<std::uint64_t> peak{rssBefore};
        std::thread sampler([&] {
            while (!done) {
                // Only this thread writes `peak` after its start, so the separate load and store
                // cannot lose an update; the main thread reads it after the join.
                peak = std::max<std::uint64_t>(peak, resident());
                // A rise that comes and goes between two samples can be missed.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        testing::Reply r = server->postForm(c.route, items, token);
        // Taken before the sampler is stopped, so its last sleep is not added to the request's
        // time.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Must be set before the join, or the sampler would loop for ever.
        done = true;
        sampler.join();
        const double mib = 1 << 20;
        // Trailing newlines go so that the row stays on one line; an empty body is fine here.
        std::string reply = r.body.substr(0, 90);
        while (!reply.empty() && reply.back() == '\n') reply.pop_back();
        std::printf("%-18s %10.1f %12.0f %6d %14.1f %16.1f %9.2f  %s\n", c.what.c_str(), c.bytes.size() / 1024.0,
                    c.claimed / mib, r.status, (written() - wroteBefore) / mib,
                    (static_cast<double>(peak) - static_cast<double>(rssBefore)) / mib, seconds, reply.c_str());
    }
    // A refused archive is a result like another: the status is printed and does not change the
    // exit code.
    return 0;
}
