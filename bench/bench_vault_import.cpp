// The vault's bulk work: a pack of 5,000 files in 50 folders imported through
// the real server with reviews on and off, the review of 10,000 stored text
// PDFs, and the compliance check over 50,000 documents, 20 rules and 10,000
// open alerts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "bench/bench_support.h"
#include "core/text.h"
#include "core/zip_write.h"
#include "tests/support/test_server.h"
#include "vault/automation.h"
#include "vault/review.h"
#include "vault/store.h"

using namespace qmk;

namespace {

using bench::kToken;

// A small text PDF made the way office software writes one, with one
// invoice's words in it.
std::string textPDF(int n) {
    // The words are drawn uncompressed, and the GSTIN in them is the one BM_ReviewStoredPDFs looks
    // for at its end, so the two must change together.
    const std::string content = "BT /F1 11 Tf 72 720 Td (Tax Invoice " + std::to_string(n) +
                                " dated 05/06/2024) Tj 0 -14 Td (Supplier GSTIN 27ABCDE1234F1Z5 PAN AAAPL1234C) Tj "
                                "0 -14 Td (Electricity charges for May 2024, amount 12,500.00) Tj ET";
    // The stream's Length is taken from the built content, so it stays right when the invoice
    // number grows from one digit to four.
    return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
           "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R>>endobj\n4 0 obj<</Length " +
           std::to_string(content.size()) + ">>stream\n" + content + "\nendstream endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
}

// Writes the pack to `path` and returns an empty string on success or the first error's message,
// which ends the benchmark before it times anything.
std::string buildPack(const std::string& path) {
    auto zip = ZipWriter::create(path);
    if (!zip) return zip.error().message;
    const char* folders[] = {"GST/Bills", "Electricity", "EPFO", "ESIC", "Certificates"};
    for (int i = 0; i < 5000; ++i) {
        const std::string folder = std::string(folders[i % 5]) + "/Batch " + std::to_string(i % 10);
        // Odd numbers become PDFs and even ones short text files, half of each. Entry 7 is
        // "EPFO/Batch 7/File 7.pdf" and entry 10 is "GST/Bills/Batch 0/File 10.txt".
        const std::string name = folder + "/File " + std::to_string(i) + (i % 2 ? ".pdf" : ".txt");
        const std::string bytes = i % 2 ? textPDF(i) : "Ledger note " + std::to_string(i) + " for 05/06/2024\n";
        if (auto added = zip->addBytes(name, bytes); !added) return added.error().message;
    }
    // Finishing comes after the last entry, and its failure is reported in the same way as a
    // failed add.
    if (auto done = zip->finish(); !done) return done.error().message;
    return "";
}

// The pack is built and read once, but every iteration starts a new server over an empty folder,
// so an import never meets the documents of the round before.
void BM_PackImport(benchmark::State& state) {
    const bool reviews = state.range(0) != 0;
    testing::TempDir packDir;
    const std::string packPath = packDir.path() + "/pack.zip";
    if (std::string e = buildPack(packPath); !e.empty()) return state.SkipWithError(e.c_str());
    std::ifstream in(packPath, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        state.PauseTiming();
        testing::TempDir dir;
        auto server = testing::serverOverStore(dir, *json::encodeIndented(testing::storeWithAdmin()), kToken);
        {
            // The inner block releases the vault's lock before the request is sent; a handler that
            // takes the same lock would otherwise wait forever.
            VaultManager& vault = *server->server().stores().vault;
            std::unique_lock lock(vault.mu);
            vault.data.preferences.autoAnalyzeOnImport = reviews;
        }
        state.ResumeTiming();
        testing::Reply r = server->postForm("/api/vault/import-pack", {{"file", pack, "pack.zip", "application/zip"}},
                                            kToken);
        bench::checkStatus(state, r, 200);
        state.PauseTiming();
        // A reply of 200 is not enough: the count must equal the number of entries buildPack
        // writes, or a partial import would pass as a fast one.
        if (r.json()["imported"] != 5000) state.SkipWithError(r.body.c_str());
        server.reset();
        // The timer has to be running again when the iteration ends, as the benchmark loop stops
        // it itself after the last one.
        state.ResumeTiming();
    }
    state.counters["pack_MiB"] = static_cast<double>(pack.size()) / (1 << 20);
}

void BM_ReviewStoredPDFs(benchmark::State& state) {
    testing::TempDir dir;
    constexpr int kFiles = 10000;
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(dir.path() + "/" + std::to_string(i) + ".pdf", std::ios::binary) << textPDF(i);
    // The records outlive the iterations, so the two fields set below are put back before each
    // review. Clearing the GSTIN makes the check after the loop show what the last round read.
    std::vector<VaultDocument> docs(kFiles);
    for (auto _ : state) {
        for (int i = 0; i < kFiles; ++i) {
            docs[i].category = "Electricity Bills";
            docs[i].partyGSTIN.clear();
            analyzeVaultDocument(docs[i], dir.path() + "/" + std::to_string(i) + ".pdf");
        }
    }
    // Only the first document is checked, enough to show that the review really read its text.
    if (docs[0].partyGSTIN != "27ABCDE1234F1Z5") state.SkipWithError("the review found no GSTIN");
}

// Works on a VaultManager directly, with no server, so only the check itself is timed.
void BM_Automation(benchmark::State& state) {
    testing::TempDir dir;
    VaultManager vault(dir.path(), dir.path() + "/" + kVaultStoreFile);
    VaultStore& s = vault.data;
    s.preferences = defaultVaultPreferences();
    const std::string categories[] = {"Electricity Bills", "EPFO Challans", "ESIC Challans", "GST Purchase Bills",
                                      "Certificates & Licences"};
    for (int i = 1; i <= 20; ++i) {
        VaultRule r;
        r.id = i;
        r.name = "Rule " + std::to_string(i);
        // Rules 1 to 5 take the categories the documents use; rules 6 to 20 name categories that
        // no document here has.
        r.category = i <= 5 ? categories[i - 1] : "Category " + std::to_string(i);
        r.frequency = "Monthly";
        r.dueDay = 1 + i % 28;
        r.enabled = true;
        s.rules.push_back(r);
    }
    for (int i = 1; i <= 50000; ++i) {
        VaultDocument d;
        d.id = i;
        d.title = "Document " + std::to_string(i);
        d.category = categories[i % 5];
        // The periods fall in 2020 to 2025: document 50000 gets "2022-09".
        d.periodMonth = "20" + zeroPad(20 + i % 6, 2) + "-" + zeroPad(1 + i % 12, 2);
        if (i % 7 == 0) d.expiryDate = "2027-" + zeroPad(1 + i % 12, 2) + "-15";
        s.documents.push_back(std::move(d));
    }
    for (int i = 1; i <= 10000; ++i) {
        VaultAlert a;
        a.id = i;
        a.ruleId = 1 + i % 20;
        // The alerts' periods fall in 2010 to 2019, before those of the documents, and their rule
        // ids stay within 1 to 20.
        a.period = "20" + zeroPad(10 + i % 10, 2) + "-" + zeroPad(1 + i % 12, 2);
        a.status = "Open";
        s.alerts.push_back(a);
    }
    // The alerts above got their ids by hand, so the counter is moved to the last one used.
    s.seq["alert"] = 10000;
    // The check expects its caller to hold this lock, which is kept for the whole run.
    std::unique_lock lock(vault.mu);
    runVaultAutomationLocked(vault);  // the first run raises what is missing; the rest measure the steady check
    for (auto _ : state) runVaultAutomationLocked(vault);
    state.counters["alerts"] = static_cast<double>(s.alerts.size());
}

}  // namespace

BENCHMARK(BM_PackImport)->Arg(1)->Arg(0)->ArgName("reviews")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReviewStoredPDFs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Automation)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
