// Store load and save figures: a main store with 50,000 parties, encoded,
// decoded and saved, against a plain write+fsync+rename of the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "bench/large_store.h"
#include "records/store.h"

using namespace qmk;
using Steady = std::chrono::steady_clock;

namespace {

double secondsSince(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

template <class F>
double best(int runs, F f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t = Steady::now();
        f();
        best = std::min(best, secondsSince(t));
    }
    return best;
}

std::string buildStoreFile(std::size_t records) {
    Store s;
    s.initialized = true;
    s.version = kStoreVersion;
    s.settings = defaultAppSettings();
    s.company.language = "English";
    for (std::size_t i = 1; i <= records; ++i) s.parties.push_back(bench::benchParty(static_cast<int>(i)));
    s.seq["party"] = static_cast<std::int64_t>(records);
    return *json::encodeIndented(s);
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
