// One store file: a typed record tree held whole in memory under one
// readers-writer lock and rewritten whole on every change. The main store
// and each subsystem's store are built on it.
#pragma once

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/json.h"

namespace qmk {

// Writes bytes to `path` so that a crash or power cut leaves either the old
// file or the new one: a synced temporary file renamed over it, then the
// folder synced.
Result<void> writeFileDurably(const std::string& path, std::string_view bytes);

enum class FileRead { Ok, Missing, Failed };
// The whole file into `out`; `error` says why when it fails.
FileRead readWholeFile(const std::string& path, std::string& out, std::string& error);

// What a store type adds to the mechanism: the corrections every start
// applies to what the file held, what a store made on the first start holds
// and what each save stamps (a version, say). Any may be left empty.
// `damaged` begins the error of a file that does not decode, so the start
// can say which store it was.
template <class Data>
struct StoreHooks {
    void (*correct)(Data&) = nullptr;
    void (*fresh)(Data&) = nullptr;
    void (*beforeSave)(Data&) = nullptr;
    const char* damaged = "database file is damaged: ";
};

// Reads and decodes a store file (unknown keys ignored) and applies the
// corrections.
template <class Data>
Result<Data> readStoreFile(const std::string& path, const StoreHooks<Data>& hooks) {
    std::string bytes, error;
    switch (readWholeFile(path, bytes, error)) {
        case FileRead::Missing: return fail("open " + path + ": no such file or directory");
        case FileRead::Failed: return fail(error);
        case FileRead::Ok: break;
    }
    Data d;
    if (auto r = json::decode(bytes, d, json::Lenient); !r) return fail(hooks.damaged + r.error().message);
    if (hooks.correct) hooks.correct(d);
    return d;
}

// Data must have a `seq` map of counters by record kind.
template <class Data>
class StoreFile {
public:
    StoreFile(std::string path, StoreHooks<Data> hooks) : path_(std::move(path)), hooks_(hooks) {}

    std::shared_mutex mu;
    Data data;

    const std::string& filePath() const { return path_; }

    // Reads the file, or creates it on the first start.
    Result<void> load() {
        std::unique_lock lock(mu);
        std::string bytes, error;
        switch (readWholeFile(path_, bytes, error)) {
            case FileRead::Missing:
                data = Data{};
                if (hooks_.fresh) hooks_.fresh(data);
                return saveLocked();
            case FileRead::Failed: return fail(error);
            case FileRead::Ok: break;
        }
        Data d;
        if (auto r = json::decode(bytes, d, json::Lenient); !r) return fail(hooks_.damaged + r.error().message);
        if (hooks_.correct) hooks_.correct(d);
        data = std::move(d);
        return {};
    }

    // Rewrites the whole file as two-space indented JSON. On failure the
    // store in memory goes back to what the file holds, so a change that was
    // not saved is not written later by someone else's save. The caller holds
    // the write lock; no reference into `data` survives the call.
    Result<void> saveLocked() {
        if (hooks_.beforeSave) hooks_.beforeSave(data);
        json::Encoder e(true, std::move(saveBuffer_));
        json::encodeValue(e, data);
        Result<void> written = e.failed() ? Result<void>(fail(*e.error())) : writeFileDurably(path_, e.out());
        saveBuffer_ = std::move(e.out());
        if (written) return written;
        if (auto onDisk = readStoreFile(path_, hooks_)) data = std::move(*onDisk);
        return written;
    }

    // Writes the file as the store is now under the read lock, which it
    // takes itself: readers go on while the file is written, writers wait.
    // For a change already made under the write lock that no reply waits to
    // see on disk; it stamps nothing, and a failure leaves memory as it is.
    Result<void> saveShared() {
        std::shared_lock lock(mu);
        std::lock_guard one(sharedSave_);
        json::Encoder e(true);
        json::encodeValue(e, data);
        return e.failed() ? Result<void>(fail(*e.error())) : writeFileDurably(path_, e.out());
    }

    std::int64_t nextIDLocked(const std::string& kind) { return ++data.seq[kind]; }

private:
    std::string path_;
    StoreHooks<Data> hooks_;
    // The last save's text, kept so the next save writes into memory that is
    // already there instead of growing a fresh string of the store's size.
    std::string saveBuffer_;
    // Shared saves run one at a time.
    std::mutex sharedSave_;
};

}  // namespace qmk
