// Backup and restore of a data folder with stored files (256 MiB of data
// that does not compress, like PDF scans and photos; QMK_BENCH_STORED_MIB
// sets another size, 500 say) and a main store just past 20 MiB (where a
// restore once cut it), beside `zip -r -6` and `unzip` of the same folders,
// with the growth of the process's resident memory during each; and
// another user's employee save alone and while the backup runs.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/large_store.h"
#include "platform/process.h"
#include "tests/support/test_server.h"

namespace {

namespace fs = std::filesystem;
using namespace qmk;
using Seconds = std::chrono::duration<double>;

long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Runs fn while sampling resident memory; returns seconds and the largest
// growth of the server's resident memory over the start in MiB.
template <class F>
std::pair<double, double> measured(pid_t pid, F fn) {
    std::atomic<bool> done{false};
    const long start = residentKiB(pid);
    std::atomic<long> peak{start};
    std::thread sampler([&] {
        while (!done) {
            long now = residentKiB(pid);
            if (now > peak) peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto t0 = std::chrono::steady_clock::now();
    fn();
    Seconds took = std::chrono::steady_clock::now() - t0;
    done = true;
    sampler.join();
    return {took.count(), (peak - start) / 1024.0};
}

double timedCommand(const std::vector<std::string>& argv) {
    platform::RunOptions options;
    options.timeout = std::chrono::minutes(10);
    auto t0 = std::chrono::steady_clock::now();
    auto r = platform::runProcess(argv, options);
    Seconds took = std::chrono::steady_clock::now() - t0;
    if (!r || r->exitCode != 0) std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), r ? r->err.c_str() : "");
    return took.count();
}

int storedFiles() {
    const char* mib = std::getenv("QMK_BENCH_STORED_MIB");
    const int n = mib ? std::atoi(mib) : 256;
    return std::max(n, 1) * 4;  // of 256 KiB each
}

void fillStoredFiles(const fs::path& dataDir) {
    const char* folders[] = {"attachments", "vault_files", "purchase_invoices", "enterprise_documents",
                             "enterprise_letters", "party_registers"};
    std::mt19937_64 random(7);
    std::string bytes(256 << 10, '\0');
    for (int i = 0, n = storedFiles(); i < n; ++i) {
        for (std::size_t j = 0; j + 8 <= bytes.size(); j += 8) {
            std::uint64_t v = random();
            std::memcpy(bytes.data() + j, &v, 8);
        }
        const fs::path folder = dataDir / folders[i % 6] / ("batch" + std::to_string(i % 10));
        fs::create_directories(folder);
        std::ofstream(folder / ("scan_" + std::to_string(i) + (i % 2 ? ".pdf" : ".jpg")), std::ios::binary) << bytes;
    }
}

}  // namespace

// The release program over the data folder, in a process of its own so
// that its memory is its own; test mode hands out a session.
struct Program {
    pid_t pid = -1;
    int port = 0;
    std::string token;
    ~Program() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool startProgram(Program& p, const std::string& dataDir) {
    p.port = freePort();
    p.pid = ::fork();
    if (p.pid == 0) {
        ::setenv("QMK_DATA_DIR", dataDir.c_str(), 1);
        ::setenv("QMK_LISTEN", ("127.0.0.1:" + std::to_string(p.port)).c_str(), 1);
        ::setenv("QMK_NO_OPEN", "1", 1);
        ::setenv("QMK_TEST_MODE", "1", 1);
        ::execl(QMK_BINARY, QMK_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    httplib::Client c("127.0.0.1", p.port);
    for (int i = 0; i < 300; ++i) {
        if (auto r = c.Get("/api/bootstrap"); r && r->status == 200) {
            auto v = json::parse(r->body);
            if (v && v->contains("testToken")) p.token = (*v)["testToken"].get<std::string>();
            return !p.token.empty();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int main() {
    testing::TempDir dir;
    bench::LargeStoreShape shape;
    shape.employees = 9500;
    shape.payroll = 24000;
    Store store = bench::buildLargeStore(shape);
    json::Encoder e(true);
    json::encodeValue(e, store);
    const std::string storeText = std::move(e.out());
    fillStoredFiles(dir.path());
    testing::writeFile(dir.path() + "/quillmark_data.json", storeText);
    Program program;
    if (!startProgram(program, dir.path())) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    httplib::Client client("127.0.0.1", program.port);
    client.set_read_timeout(600, 0);
    client.set_write_timeout(600, 0);
    const httplib::Headers auth = {{"Authorization", "Bearer " + program.token}};

    // An edit of an employee in the middle of the list, different each time.
    const Employee& edited = store.employees[store.employees.size() / 2];
    int round = 0;
    auto saveEmployee = [&](httplib::Client& c) {
        const std::string body = R"({"id":)" + std::to_string(edited.id) + R"(,"code":")" + edited.code +
                                 R"(","name":"Edited )" + std::to_string(++round) + R"(","workLocationId":)" +
                                 std::to_string(edited.workLocationId) + R"(,"monthlySalary":30000,"status":"Active"})";
        const auto t0 = std::chrono::steady_clock::now();
        auto r = c.Post("/api/save/employees", auth, body, "application/json");
        if (!r || r->status != 200) std::fprintf(stderr, "employee save failed: %s\n", r ? r->body.c_str() : "no reply");
        return Seconds(std::chrono::steady_clock::now() - t0).count();
    };
    httplib::Client other("127.0.0.1", program.port);
    other.set_read_timeout(600, 0);
    constexpr int kSaves = 5;
    double aloneSeconds = 0;
    for (int i = 0; i < kSaves; ++i) aloneSeconds += saveEmployee(other) / kSaves;
    // The same saves while the backup copies the stored files: from the
    // moment its archive is being written.
    std::atomic<bool> backupDone{false};
    std::vector<double> during;
    std::thread saver([&] {
        const fs::path backups = fs::path(dir.path()) / "backups";
        auto writing = [&] {
            std::error_code ec;
            for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec))
                if (it->path().filename().string().starts_with(".")) return true;
            return false;
        };
        while (!backupDone && !writing()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        while (!backupDone && during.size() < kSaves) during.push_back(saveEmployee(other));
    });

    std::string archivePath;
    auto [backupSeconds, backupGrowth] = measured(program.pid, [&] {
        auto r = client.Post("/api/backup", auth, "", "application/json");
        if (!r || r->status != 200) {
            std::fprintf(stderr, "backup failed: %s\n", r ? r->body.c_str() : "no reply");
            return;
        }
        archivePath = (*json::parse(r->body))["path"].get<std::string>();
    });
    backupDone = true;
    saver.join();
    if (archivePath.empty()) return 1;
    const double zipSeconds =
        timedCommand({"/bin/sh", "-c", "cd '" + dir.path() + "' && zip -q -r -6 /tmp/qmk-bench-ref.zip quillmark_data.json "
                                      "attachments vault_files purchase_invoices enterprise_documents enterprise_letters "
                                      "party_registers"});
    fs::remove("/tmp/qmk-bench-ref.zip");

    // The form is made before the clock starts and sent from where it lies,
    // as a browser sends a file: what is timed is the transfer and the
    // server's work, not the client building a 250 MiB request in memory.
    const std::string boundary = "qmk-bench-boundary-7d1f";
    const std::string form = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"backup.zip\"\r\n"
                             "Content-Type: application/zip\r\n\r\n" +
                             testing::readFile(archivePath) + "\r\n--" + boundary + "--\r\n";
    // When the last byte of the form was sent: the rest is the server's.
    std::chrono::steady_clock::time_point restoreStart, formSent;
    auto [restoreSeconds, restoreGrowth] = measured(program.pid, [&] {
        restoreStart = std::chrono::steady_clock::now();
        auto r = client.Post(
            "/api/restore", auth, form.size(),
            [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                const std::size_t n = std::min<std::size_t>(length, 1 << 20);
                const bool ok = sink.write(form.data() + offset, n);
                if (offset + n == form.size()) formSent = std::chrono::steady_clock::now();
                return ok;
            },
            "multipart/form-data; boundary=" + boundary);
        if (!r || r->status != 200) std::fprintf(stderr, "restore failed: %s\n", r ? r->body.c_str() : "no reply");
    });
    testing::TempDir unpacked;
    const double unzipSeconds = timedCommand({"unzip", "-q", "-o", archivePath, "-d", unpacked.path()});

    std::printf("data folder: %d files, %d MiB, main store %.1f MiB; archive %.1f MiB\n", storedFiles(),
                storedFiles() / 4, storeText.size() / 1048576.0, fs::file_size(archivePath) / 1048576.0);
    double duringSeconds = 0;
    for (double d : during) duringSeconds = std::max(duringSeconds, d);
    std::printf("employee save  alone %.3f s (mean of %d)   during the backup %.3f s (slowest of %zu)   ratio %.2f "
                "(target 2.0)\n",
                aloneSeconds, kSaves, duringSeconds, during.size(), during.empty() ? 0.0 : duringSeconds / aloneSeconds);
    std::printf("backup   %.2f s   zip -r -6 %.2f s   ratio %.2f (target 1.0)   memory growth %.1f MiB (target 64)\n",
                backupSeconds, zipSeconds, backupSeconds / zipSeconds, backupGrowth);
    std::printf("restore  %.2f s   unzip     %.2f s   ratio %.2f (target 1.2)   memory growth %.1f MiB (target 64)\n",
                restoreSeconds, unzipSeconds, restoreSeconds / unzipSeconds, restoreGrowth);
    std::printf("         of which the upload until its last byte was sent %.2f s, the server's work after it %.2f s\n",
                Seconds(formSent - restoreStart).count(), restoreSeconds - Seconds(formSent - restoreStart).count());
    return 0;
}
