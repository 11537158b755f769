// One store file: a typed record tree held whole in memory under one
// readers-writer lock and rewritten whole on every change. The main store
// and each subsystem's store are built on it.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record_changes.h"
#include "platform/files.h"
#include "platform/mapped_file.h"

namespace httplib {
struct Response;
}

namespace qmk {

namespace http {
class Request;
using Response = httplib::Response;
}  // namespace http

// A file replaced so that a crash or power cut leaves either the old one or
// the new one: the text goes to `<path>.tmp` as it is handed over (written
// by a thread of its own, so the text is written while the rest of it is
// made), and commit() syncs it, renames it over the file and syncs the
// folder. Without commit(), or when it fails, the file is left as it was
// and the temporary copy is removed.
class DurableFile final : public json::TextSink {
public:
    explicit DurableFile(std::string path);
    ~DurableFile() override;
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    std::string take(std::string piece) override;
    void takeShared(const json::SharedText& text) override;
    // Once every piece is handed over: the writer syncs the copy as soon as
    // it has written it, so that commit() later finds it synced and only
    // renames. No piece may follow.
    void syncAhead();
    Result<void> commit();
    // The whole text at once, committed.
    Result<void> write(std::string_view bytes);

private:
    void writeQueued();
    void stopWriter();
    std::optional<std::string> writeAll(std::string_view bytes);
    // Bytes written between the disk's head starts.
    static constexpr std::uint64_t kSyncStep = 8u << 20;

    std::string path_, tmp_;
    std::optional<platform::OutputFile> file_;
    std::thread writer_;
    std::mutex mu_;
    std::condition_variable cv_;
    // What is still to be written: a piece of its own, or a kept text.
    struct Queued {
        std::string own;
        json::SharedText shared;
    };
    std::deque<Queued> queue_;
    std::vector<std::string> spare_;
    bool closed_ = false;
    // Written so far, and how far the disk was set to writing it.
    std::uint64_t written_ = 0, syncStarted_ = 0;
    bool syncAhead_ = false;
    bool synced_ = false;     // by the writer, after the last piece
    bool created_ = false;    // the temporary copy is ours to remove
    bool committed_ = false;  // renamed over the file
    std::optional<std::string> error_;
};

Result<void> writeFileDurably(const std::string& path, std::string_view bytes);

using FileRead = platform::MappedFile::Status;
// The whole file, with room for the parser's look-ahead after it, so it is
// parsed where it lies; `error` says why when it fails.
FileRead readWholeFile(const std::string& path, platform::MappedFile& out, std::string& error);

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
    // For a store taken from a backup: why it cannot serve as the store
    // (empty when it can), and what makes it ready to (counters raised past
    // the records it holds, so no number is handed out twice).
    std::string (*unusable)(const Data&) = nullptr;
    void (*restored)(Data&) = nullptr;
};

// Raises the counter of `kind` to the highest id in `list`.
template <class List>
void raiseCounterPastIDs(std::map<std::string, std::int64_t>& seq, const std::string& kind, const List& list) {
    std::int64_t highest = 0;
    for (const auto& r : list) highest = std::max(highest, r.id);
    // A kind with no records keeps the table as it is, key and all.
    if (highest == 0) return;
    std::int64_t& counter = seq[kind];
    counter = std::max(counter, highest);
}

// Reads and decodes a store file (unknown keys ignored) and applies the
// corrections.
template <class Data>
Result<Data> readStoreFile(const std::string& path, const StoreHooks<Data>& hooks) {
    platform::MappedFile bytes;
    std::string error;
    switch (readWholeFile(path, bytes, error)) {
        case FileRead::Missing: return fail("open " + path + ": no such file or directory");
        case FileRead::Failed: return fail(error);
        case FileRead::Ok: break;
    }
    Data d;
    if (auto r = json::decodeInPlace(bytes.bytes(), bytes.capacity(), d, json::Lenient); !r)
        return fail(hooks.damaged + r.error().message);
    if (hooks.correct) hooks.correct(d);
    return d;
}

// Texts derived from a store (its state reply), one per view (what a role
// sees), published by the writer of each change so that a reader takes the
// last published bytes without the store's lock and never waits for a
// writer. Lock order: the store's lock, then the texts' own.
class DerivedTexts {
public:
    struct Texts {
        std::string text;
        // Where each reader's own pieces go (the signed-in user, say).
        std::vector<std::size_t> marks;
        // Set when the text is published: a new number for every text made,
        // so a reply's validator changes whenever its text may have.
        std::uint64_t generation = 0;
        // The store's kept lists, shared with its piece cache, and where in
        // `text` each goes (in order).
        std::vector<json::Encoder::Insert> inserts{};
        // Where the outermost object's members lie in `text`; a reply may
        // send only some of them.
        std::vector<json::Encoder::Member> members{};

        // What tells each member's bytes apart from another version's,
        // without a copy of them: a hash of its own text and the kept lists
        // it takes in, by identity. A weak reference keeps a kept text's
        // identity from passing to another while the prints last. A member
        // that holds a reader's own piece is always sent.
        struct MemberPrint {
            std::string name;
            json::Fingerprint text;
            std::vector<std::weak_ptr<const std::string>> kept;
            bool own = false;
        };
        using Prints = std::vector<MemberPrint>;
        std::shared_ptr<const Prints> prints;

        // The text an encoder made, with the lists it left out.
        static Texts of(json::Encoder& e, std::vector<std::size_t> marks = {});
        // Takes `n` bytes out of `text` at `at` (a stand-in).
        void cut(std::size_t at, std::size_t n);
        // The reply as pieces: the text, the lists in their places, and
        // `own[i]` at marks[i].
        std::vector<std::string_view> pieces(std::initializer_list<std::string_view> own = {}) const;
        // An object of only the members that differ from `base` (and those
        // with an own piece), as the same pieces; nullopt when the two do
        // not have the same members.
        std::optional<std::vector<std::string_view>> changedPieces(const Prints& base,
                                                                   std::initializer_list<std::string_view> own = {}) const;
        // Numbers the text and makes its prints, as it is published.
        void seal();

    private:
        // Goes over text [from, to) and what lies in it, from marks[m] and
        // inserts[i] on, in order.
        template <class Text, class Kept, class Own>
        void walk(std::size_t from, std::size_t to, std::size_t& m, std::size_t& i, Text onText, Kept onKept,
                  Own onOwn) const;
        // The pieces of text [from, to), from marks[m] and inserts[i] on.
        void piecesBetween(std::vector<std::string_view>& out, std::size_t from, std::size_t to,
                           std::initializer_list<std::string_view> own, std::size_t& m, std::size_t& i) const;
    };
    using Shared = std::shared_ptr<const Texts>;
    // Makes the text of one view; called with the store's lock held.
    using Make = std::function<Result<Texts>(std::int64_t view)>;
    // What the texts follow besides the store (the clock's day, say).
    using Span = std::int64_t (*)();

    // Without the store's lock held: the text of `view` as last published.
    // A view not made yet, or made in an earlier span, is made here under
    // the read lock `storeMu`; while a writer holds that lock, the view's
    // last text is served instead where there is one. The first call's
    // `make` and `span` are kept to publish with, so they may hold only what
    // lives as long as the store.
    Result<Shared> get(std::shared_mutex& storeMu, std::int64_t view, const Make& make, Span span = nullptr);

    // Under the store's lock, once memory holds what readers are to see:
    // every view in use is made again. A view nobody asked for in kInUse is
    // forgotten (its next reader makes it).
    void publishLocked();
    static constexpr std::chrono::minutes kInUse{10};

    // The prints of `view`'s text numbered `generation`, while it is the
    // last published or one of the kRecent before it; null otherwise.
    std::shared_ptr<const Texts::Prints> printsOf(std::int64_t view, std::uint64_t generation);
    static constexpr std::size_t kRecent = 8;

private:
    struct View {
        std::int64_t span = 0;
        Shared texts;
        std::chrono::steady_clock::time_point asked;
        // Of the texts before, newest last.
        std::deque<std::pair<std::uint64_t, std::shared_ptr<const Texts::Prints>>> recent;
    };
    // Under viewsMu_: `texts` becomes the view's text.
    void replace(View& v, std::int64_t span, Shared texts);
    std::int64_t spanNow() const { return span_ ? span_() : 0; }

    Make make_;
    Span span_ = nullptr;
    std::mutex makeMu_;  // one maker at a time; after the store's lock
    std::mutex viewsMu_;  // held only to look up or swap a view
    std::map<std::int64_t, View> views_;
};

// Answers a read of `view`'s `texts` from `derived`, with `own` for its
// marks and `keep` holding what the pieces lie in until they are sent:
// 304 when the request names the text's tag; when it names a text of the
// view published recently, only the members changed since, with
// X-State-Base naming that text's tag; otherwise the whole text.
void answerDerived(const http::Request& req, http::Response& res, DerivedTexts& derived,
                   const DerivedTexts::Shared& texts, std::int64_t view, std::initializer_list<std::string_view> own,
                   std::shared_ptr<const void> keep);

// How changes reach the file, whatever the store holds. Every change made
// under the write lock is numbered when it is saved; the write lock is then
// let go, and one saver at a time encodes the newest state under the read
// lock (readers go on) and writes it, which settles every change up to that
// state at once. So the file never goes back to an older state, a save
// answered as written is on disk, and saves that arrive while a write runs
// share the next one instead of queueing one write each. The saver that
// writes publishes the derived texts first, under the same read lock, so a
// change is published before it is answered as saved.
class StoreFileBase {
public:
    std::shared_mutex mu;

    const std::string& filePath() const { return path_; }

    // Ends a change made under `lock` (the write lock): lets the lock go and
    // returns once the file holds the change. When the write fails, the store
    // in memory goes back to what the file holds, and every change that
    // write would have carried fails with it, so a change that was not saved
    // is not written later by someone else's save. No reference into the
    // store survives the call.
    Result<void> save(std::unique_lock<std::shared_mutex>& lock);
    // The same for a caller that keeps the write lock: the store is written
    // before the call returns, in order with the saves above.
    Result<void> saveLocked();
    // saveLocked() in two steps, so that a save due at the start is made
    // while other stores are still being read: prepareSaveLocked() encodes
    // the store into the temporary copy, which is written and synced on its
    // own thread, and replaces nothing; savePreparedLocked() then puts that
    // copy in place as saveLocked() would have written it. Any other save,
    // or a return to the file, drops the copy first (the newest state is
    // then what savePreparedLocked() writes), so no two writes of the
    // temporary copy ever meet.
    void prepareSaveLocked();
    Result<void> savePreparedLocked();
    // Under the write lock, for a change that may wait a moment for the file
    // (a form's draft, saved as the user types): the file is written within
    // kSoon, by one write for every such change meanwhile, or sooner by any
    // other save. Nothing is published; the caller publishes what it
    // changed. A crash loses at most the last kSoon of such changes; a
    // failed write drops them as any failed save does.
    void saveSoonLocked();
    static constexpr std::chrono::milliseconds kSoon{1000};

    // With no lock held: encodes the store once, writing nothing, so that
    // the pieces of its file are kept before the first change, whose save
    // then encodes only the records it touched (a sign-in's user and
    // activity entry) instead of the whole store. Saves that come meanwhile
    // wait for it as for another save; one under way makes it needless.
    void keepFilePiecesAhead();

    // Goes up with every saved change and every return to the file; read
    // under the lock, it tells whether what was derived from the store (a
    // cached reply) still stands.
    std::uint64_t revisionLocked() const { return revision_; }

    // The state texts, published with every change; `alsoPublish` adds
    // other texts (a store's per-user pieces) to what each change publishes.
    DerivedTexts derived;
    // Who changed and deleted which records lately (under the write lock).
    RecordChanges recordChanges;
    void alsoPublish(DerivedTexts& texts) { published_.push_back(&texts); }

    // Under the write lock: waits until no save is writing the file, so that
    // the caller may put another file in its place before letting the lock
    // go (a restore). A failed save's changes still in memory are dropped.
    void holdFileLocked();
    // Under the write lock, once memory holds what the file now holds.
    void replacedLocked();

protected:
    explicit StoreFileBase(std::string path);
    virtual ~StoreFileBase();
    // Writes what saveSoonLocked left waiting and stops its timer; the
    // typed store calls it before its data goes.
    void finishSoonWrites();
    // Under the lock, once memory holds what readers are to see: the texts,
    // then publishedLocked() for what else a store publishes.
    void publishLocked();
    virtual void publishedLocked() {}
    // Under the write lock, as the last step of a change before it is
    // saved: the fingerprints of every record of `list` (one of the store's
    // lists) as the change leaves it, from a walk the change made anyway
    // (the audit's matching), for the encodes of that state to take instead
    // of walking the records again. Every change ends in a save, a soon save
    // or a replacement, and each of them replaces what is known: prints
    // noted for a change go with that change alone.
    void notePrintsLocked(const void* list, std::vector<json::Fingerprint> prints);
    // A piece cache of the store's data, which is told the prints known.
    void takesPrints(json::PieceCache& cache) { printCaches_.push_back(&cache); }
    // Under the write lock, before a change is numbered (a version stamp).
    virtual void stampLocked() = 0;
    // Under the read lock: the store's file text, handed to `out`.
    virtual Result<void> encodeLocked(json::TextSink& out) = 0;
    // Under the write lock: memory back to what the file holds.
    virtual void revertLocked() = 0;

private:
    struct Failure {
        std::uint64_t from, upTo;
        std::string message;
        std::size_t waiters;  // still to learn of it
    };
    // Under the write lock: numbers the change and enlists its saver.
    std::uint64_t enlistLocked(bool publish);
    // Under the write lock, as a change is about to be numbered: the stamp,
    // the revision and the prints the change noted.
    void beginChangeLocked();
    // saveLocked() once the change is begun: the text from `prepared`, or
    // encoded now when it is null.
    class PreparedSave;
    Result<void> writeLocked(PreparedSave* prepared);
    // save(), for a change readers are to see published first or not.
    Result<void> saveChange(std::unique_lock<std::shared_mutex>& lock, bool publish);
    // Writes the newest state; called by one saver at a time, no lock held.
    void writeNewest();
    // The write of `text` failed: memory goes back to the file and every
    // change so far fails. Called with the write lock held.
    void dropChangesLocked(const std::string& message);
    void settle(std::uint64_t upTo, const std::string* error);  // queueMu_ held
    void writeSoonLoop();
    // Under the write lock, as memory takes a new state: the prints noted
    // for it become the known ones, or (`noted` false) none are known.
    void knownPrintsLocked(bool noted);
    Result<void> outcome(std::uint64_t change);                   // queueMu_ held

    std::string path_;
    std::uint64_t revision_ = 0;

    std::mutex queueMu_;
    std::condition_variable settled_cv_;
    std::uint64_t numbered_ = 0;  // changes numbered so far
    std::uint64_t settled_ = 0;   // every change up to this one is written or dropped
    bool writing_ = false;        // a saver is encoding or writing
    // A failed write whose changes are still in memory: dropped by whoever
    // next holds the write lock.
    std::optional<std::string> dropPending_;
    std::multiset<std::uint64_t> waiting_;
    std::vector<Failure> failures_;
    // A change saved since the last publication (not one saved soon).
    bool unpublished_ = false;

    std::unique_ptr<PreparedSave> prepared_;  // under the write lock
    std::vector<DerivedTexts*> published_{&derived};
    json::KnownPrints notedPrints_;
    std::vector<json::PieceCache*> printCaches_;
    // saveSoonLocked's timer: a change waits (under queueMu_).
    bool soonWaiting_ = false;
    bool soonStop_ = false;
    std::condition_variable soon_cv_;
    std::thread soonWriter_;
};

// A typed store file. Data must have a `seq` map of counters by record kind.
template <class Data>
class StoreFile : public StoreFileBase {
public:
    StoreFile(std::string path, StoreHooks<Data> hooks) : StoreFileBase(std::move(path)), hooks_(hooks) {
        takesPrints(replyPieces);
        takesPrints(filePieces_);
    }
    ~StoreFile() override { finishSoonWrites(); }

    Data data;
    // The pieces of the state texts, for their makers (a store's texts are
    // made one at a time).
    mutable json::PieceCache replyPieces{data};

    // Reads the file, or creates it on the first start.
    Result<void> load() {
        if (auto r = read(); !r) return r;
        return finishRead();
    }
    // load() in two steps, so that stores can be read side by side and none
    // written until all of them are read: read() decodes the file into
    // memory and writes nothing (a missing file leaves the first start's
    // store), finishRead() writes that store or publishes what was read.
    Result<void> read() {
        std::unique_lock lock(mu);
        platform::MappedFile bytes;
        std::string error;
        switch (readWholeFile(filePath(), bytes, error)) {
            case FileRead::Missing:
                data = Data{};
                if (hooks_.fresh) hooks_.fresh(data);
                fresh_ = true;
                return {};
            case FileRead::Failed: return fail(error);
            case FileRead::Ok: break;
        }
        Data d;
        if (auto r = json::decodeInPlace(bytes.bytes(), bytes.capacity(), d, json::Lenient); !r)
            return fail(hooks_.damaged + r.error().message);
        bytes = platform::MappedFile();  // the text goes before the store is moved in
        if (hooks_.correct) hooks_.correct(d);
        data = std::move(d);
        fresh_ = false;
        return {};
    }
    Result<void> finishRead() {
        std::unique_lock lock(mu);
        if (fresh_) return saveLocked();
        publishLocked();
        return {};
    }
    // read() found no file: finishRead() makes it.
    bool readFresh() const { return fresh_; }

    std::int64_t nextIDLocked(const std::string& kind) { return ++data.seq[kind]; }

    // A store taken from a backup, decoded: why it cannot replace this one
    // ("" when it can), then made ready and written as this store's file
    // would hold it, durably, to `path`.
    std::string unusableReason(const Data& d) const { return hooks_.unusable ? hooks_.unusable(d) : std::string(); }
    Result<void> writeRestoredCopy(Data& d, const std::string& path) const {
        if (hooks_.restored) hooks_.restored(d);
        if (hooks_.beforeSave) hooks_.beforeSave(d);
        DurableFile file(path);
        json::Encoder e(true, file);
        json::encodeValue(e, d);
        if (e.failed()) return fail(*e.error());
        e.finish();
        return file.commit();
    }
    // The bytes of file text kept.
    std::size_t keptFileBytes() { return filePieces_.bytes(); }

protected:
    void stampLocked() override {
        if (hooks_.beforeSave) hooks_.beforeSave(data);
    }
    Result<void> encodeLocked(json::TextSink& out) override {
        json::Encoder e(true, out);
        e.keepPieces(filePieces_);
        json::encodeValue(e, data);
        if (e.failed()) return fail(*e.error());
        e.finish();
        return {};
    }
    void revertLocked() override {
        if (auto onDisk = readStoreFile(filePath(), hooks_)) data = std::move(*onDisk);
    }

private:
    StoreHooks<Data> hooks_;
    bool fresh_ = false;  // read() found no file
    // The file's pieces, used by one saver at a time.
    json::PieceCache filePieces_{data};
};

}  // namespace qmk
