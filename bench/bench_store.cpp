// Store load and save figures: a main store with 50,000 records, encoded,
// decoded and saved, against a plain write+fsync+rename of the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "records/store.h"

using namespace qmk;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

template <class F>
double best(int runs, F f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t = Clock::now();
        f();
        best = std::min(best, secondsSince(t));
    }
    return best;
}

std::string buildStoreFile(std::size_t records) {
    // Parties: a list the core keeps exactly as read, so every byte counts.
    json::Value s = json::Value::object();
    s["initialized"] = true;
    s["version"] = kStoreVersion;
    s["settings"] = *json::parse(*json::encode(defaultAppSettings()));
    s["parties"] = json::Value::array();
    for (std::size_t i = 1; i <= records; ++i) {
        json::Value r = json::Value::object();
        r["id"] = i;
        r["employeeCode"] = "EMP" + std::to_string(i);
        r["name"] = "Employee Number " + std::to_string(i);
        r["designation"] = "Senior Accounts Assistant";
        r["department"] = "Finance & Accounts";
        r["workLocationId"] = static_cast<int>(i % 20);
        r["mobile"] = "98765" + std::to_string(10000 + i % 90000);
        r["email"] = "employee" + std::to_string(i) + "@example.in";
        r["pan"] = "ABCDE1234F";
        r["bankAccount"] = "0012345678901";
        r["ifsc"] = "SBIN0001234";
        r["basicSalary"] = 21500.5 + static_cast<double>(i % 100);
        r["joiningDate"] = "2021-04-01";
        r["status"] = "Active";
        r["address"] = "House 12, Sector 4 <near market>, Lucknow";
        r["createdAt"] = "2025-03-01T10:15:00+05:30";
        r["updatedAt"] = "2025-03-01T10:15:00+05:30";
        s["parties"].push_back(std::move(r));
    }
    return *json::encodeIndented(s);  // Value: members in insertion order
}

void plainWrite(const std::string& path, const std::string& bytes) {
    std::string tmp = path + ".plain";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
    ::fsync(fd);
    ::close(fd);
    std::filesystem::rename(tmp, path + ".copy");
}

}  // namespace

int main() {
    const std::size_t records = 50000;
    auto dir = std::filesystem::temp_directory_path() / "qmk-bench-store";
    std::filesystem::create_directories(dir);
    std::string file = (dir / "quillmark_data.json").string();
    std::string bytes = buildStoreFile(records);
    {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
        ::close(fd);
    }
    double mib = static_cast<double>(bytes.size()) / (1 << 20);

    App app(dir.string(), file, false);
    double load = best(3, [&] {
        if (!app.load()) std::abort();
    });
    double encode = best(3, [&] { (void)json::encodeIndented(app.data); });
    double save = best(3, [&] {
        std::unique_lock lock(app.mu);
        if (!app.saveLocked()) std::abort();
    });
    double plain = best(3, [&] { plainWrite(file, bytes); });

    std::printf("store: %zu records, %.1f MiB\n", records, mib);
    std::printf("load (read + decode + corrections): %.3f s  (%.0f MiB/s)\n", load, mib / load);
    std::printf("encode: %.3f s  (%.0f MiB/s)\n", encode, mib / encode);
    std::printf("saveLocked (encode + durable write): %.3f s\n", save);
    std::printf("plain write+fsync+rename of the same bytes: %.3f s\n", plain);
    std::printf("save / plain: %.2fx\n", save / plain);
    std::filesystem::remove_all(dir);
    return 0;
}
