#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/store_file.h"
#include "tests/support/test_server.h"

namespace qmk {

// A store whose every change moves three things together, so a reader can
// tell a half-applied change from a whole one.
struct Ledger {
    std::int64_t opened = 0, closed = 0;
    json::List<std::int64_t> entries;
    std::map<std::string, std::int64_t> seq;
};

template <class V>
void describe(V& v, json::RecordOf<Ledger> auto& l) {
    v("opened", l.opened);
    v("closed", l.closed);
    v("entries", l.entries);
    v("seq", l.seq);
}

// A store of records, whose file is written from the pieces kept of them.
struct Entry {
    std::int64_t id = 0;
    std::string text;
};

template <class V>
void describe(V& v, json::RecordOf<Entry> auto& e) {
    v("id", e.id);
    v("text", e.text);
}

struct Journal {
    json::List<Entry> entries;
    std::map<std::string, std::int64_t> seq;
};

template <class V>
void describe(V& v, json::RecordOf<Journal> auto& j) {
    v("entries", j.entries);
    v("seq", j.seq);
}

namespace {

using testing::TempDir;

// Read back as the program reads its stores: on Windows a reader that does
// not share deletion (an ifstream) is itself refused for a moment after a
// replace, while the handle that renamed the file is still open.
Ledger onDisk(const std::string& path) {
    std::string bytes, error;
    EXPECT_EQ(platform::readWholeFile(path, bytes, error), platform::ReadStatus::Ok) << error;
    Ledger l;
    EXPECT_TRUE(json::decode(bytes, l));
    return l;
}

bool whole(const Ledger& l) {
    return l.opened == l.closed && l.opened == static_cast<std::int64_t>(l.entries.size());
}

TEST(StoreFile, ConcurrentSavesAndReadsLoseNothingAndSeeWholeChanges) {
    TempDir dir;
    StoreFile<Ledger> store(dir.path() + "/ledger.json", {});
    ASSERT_TRUE(store.load());
    constexpr int kWriters = 6, kSaves = 25, kReaders = 3;
    std::atomic<bool> done{false};
    std::atomic<int> halfSeen{0}, notOnDisk{0}, failedSaves{0}, wentBack{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kSaves; ++i) {
                const std::int64_t mine = w * 1000 + i;
                std::unique_lock lock(store.mu);
                ++store.data.opened;
                store.data.entries.push_back(mine);
                ++store.data.closed;
                if (!store.save(lock)) {
                    ++failedSaves;
                    continue;
                }
                // Answered as saved: the file holds it already.
                Ledger l = onDisk(store.filePath());
                bool found = false;
                for (std::int64_t e : l.entries) found |= e == mine;
                if (!found || !whole(l)) ++notOnDisk;
            }
        });
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&] {
            std::int64_t last = 0;
            while (!done) {
                std::shared_lock lock(store.mu);
                if (!whole(store.data)) ++halfSeen;
                if (store.data.opened < last) ++wentBack;
                last = store.data.opened;
                lock.unlock();
                std::this_thread::yield();
            }
        });
    for (int w = 0; w < kWriters; ++w) threads[w].join();
    done = true;
    for (std::size_t t = kWriters; t < threads.size(); ++t) threads[t].join();

    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(notOnDisk, 0);
    EXPECT_EQ(halfSeen, 0);
    EXPECT_EQ(wentBack, 0);
    Ledger final = onDisk(store.filePath());
    EXPECT_TRUE(whole(final));
    std::set<std::int64_t> distinct(final.entries.begin(), final.entries.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kWriters * kSaves));
}

// Another program holding the file for a moment (a backup, a virus scanner,
// opening it as an ifstream does, without sharing deletion) costs the user
// no change: the save waits it out.
TEST(StoreFile, SaveWaitsOutAnotherProgramHoldingTheFile) {
    TempDir dir;
    StoreFile<Ledger> store(dir.path() + "/ledger.json", {});
    ASSERT_TRUE(store.load());
    auto held = std::make_unique<std::ifstream>(platform::fsPath(store.filePath()), std::ios::binary);
    ASSERT_TRUE(held->is_open());
    std::thread letGo([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.reset();
    });
    std::unique_lock lock(store.mu);
    store.data.entries.push_back(7);
    const bool saved = static_cast<bool>(store.save(lock));
    letGo.join();
    EXPECT_TRUE(saved);
    EXPECT_EQ(onDisk(store.filePath()).entries.size(), 1u);
}

// Each save writes the file a fresh encode would, the changed record in
// it, whatever the change did to the list; so does the save after one
// that failed and took memory back to the file.
TEST(StoreFile, EverySaveWritesTheChangedRecords) {
    TempDir dir;
    StoreFile<Journal> store(dir.path() + "/journal.json", {});
    ASSERT_TRUE(store.load());
    {
        std::unique_lock lock(store.mu);
        for (std::int64_t i = 1; i <= 100; ++i) store.data.entries.push_back(Entry{i, "entry " + std::to_string(i)});
        ASSERT_TRUE(store.save(lock));
    }
    struct Change {
        const char* what;
        void (*apply)(json::List<Entry>&);
    } changes[] = {
        {"edit", [](json::List<Entry>& l) { l[50].text = "edited"; }},
        {"insert first", [](json::List<Entry>& l) { l.push_front(Entry{101, "new"}); }},
        {"remove", [](json::List<Entry>& l) { l.items.erase(l.items.begin() + 10); }},
        {"reverse", [](json::List<Entry>& l) { std::reverse(l.items.begin(), l.items.end()); }},
        {"change back", [](json::List<Entry>& l) {
             for (Entry& e : l)
                 if (e.text == "edited") e.text = "entry 50";
         }},
        {"clear", [](json::List<Entry>& l) { l.clear(); }},
    };
    for (const Change& c : changes) {
        std::unique_lock lock(store.mu);
        c.apply(store.data.entries);
        const std::string fresh = *json::encodeIndented(store.data);
        ASSERT_TRUE(store.save(lock)) << c.what;
        EXPECT_EQ(testing::readFile(store.filePath()), fresh) << c.what;
    }

    {
        std::unique_lock lock(store.mu);
        store.data.entries.push_back(Entry{1, "kept"});
        ASSERT_TRUE(store.save(lock));
    }
    std::filesystem::create_directory(store.filePath() + ".tmp");
    std::unique_lock lock(store.mu);
    store.data.entries[0].text = "lost";
    EXPECT_FALSE(store.save(lock));
    std::filesystem::remove(store.filePath() + ".tmp");
    lock.lock();
    store.data.entries.push_back(Entry{2, "after"});
    const std::string fresh = *json::encodeIndented(store.data);
    ASSERT_TRUE(store.save(lock));
    EXPECT_EQ(testing::readFile(store.filePath()), fresh);
    EXPECT_EQ(fresh.find("lost"), std::string::npos);
}

// Pieces kept ahead of the first change, over a store read from its file,
// write nothing; the saves after them, also ones made while they are being
// made, write what a fresh encode would.
TEST(StoreFile, PiecesKeptAheadWriteNothingAndServeTheSaves) {
    TempDir dir;
    const std::string path = dir.path() + "/journal.json";
    {
        StoreFile<Journal> store(path, {});
        ASSERT_TRUE(store.load());
        std::unique_lock lock(store.mu);
        for (std::int64_t i = 1; i <= 3000; ++i) store.data.entries.push_back(Entry{i, "entry " + std::to_string(i)});
        ASSERT_TRUE(store.save(lock));
    }
    const std::string before = testing::readFile(path);
    StoreFile<Journal> store(path, {});
    ASSERT_TRUE(store.load());
    EXPECT_EQ(store.keptFileBytes(), 0u);
    store.keepFilePiecesAhead();
    EXPECT_GT(store.keptFileBytes(), before.size() / 2);
    EXPECT_EQ(testing::readFile(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    std::thread again([&] { store.keepFilePiecesAhead(); });
    for (std::int64_t i = 0; i < 20; ++i) {
        std::unique_lock lock(store.mu);
        store.data.entries[i * 100].text = "changed " + std::to_string(i);
        if (i % 5 == 0) store.data.entries.push_front(Entry{4000 + i, "new"});
        ASSERT_TRUE(store.save(lock));
    }
    again.join();
    std::unique_lock lock(store.mu);
    store.data.entries[2999].text = "last";
    const std::string fresh = *json::encodeIndented(store.data);
    ASSERT_TRUE(store.saveLocked());
    EXPECT_EQ(testing::readFile(path), fresh);
}

// A store whose changes note the prints of their entries, as the audit's
// matching notes those of the lists it walks.
class PrintNotingJournal : public StoreFile<Journal> {
public:
    using StoreFile::StoreFile;
    void noteEntryPrintsLocked() { notePrintsLocked(&data.entries, json::detail::fingerprints(data.entries.items)); }
};

// Prints noted for a change serve that change alone: whatever comes after
// it (a change that notes none, a soon save, a failed write that takes
// memory back to the file, a replacement) is written and published as a
// fresh encode would write it, in the file and in the texts made from the
// kept pieces. Each case first saves a noted change, read back through
// both kinds of pieces, so stale prints would find pieces to copy.
TEST(StoreFile, NotedPrintsServeOnlyTheChangeThatNotedThem) {
    TempDir dir;
    PrintNotingJournal store(dir.path() + "/journal.json", {});
    ASSERT_TRUE(store.load());
    auto oneLineFromPieces = [&store] {
        json::Encoder e(false);
        e.keepPieces(store.replyPieces);
        json::encodeValue(e, store.data);
        return std::move(e.out());
    };
    auto expectFresh = [&](const std::string& what, bool file) {
        std::shared_lock read(store.mu);
        EXPECT_EQ(oneLineFromPieces(), *json::encode(store.data)) << what;
        if (file) {
            EXPECT_EQ(testing::readFile(store.filePath()), *json::encodeIndented(store.data)) << what;
        }
    };
    {
        std::unique_lock lock(store.mu);
        for (std::int64_t i = 1; i <= 40; ++i) store.data.entries.push_back(Entry{i, "entry " + std::to_string(i)});
        ASSERT_TRUE(store.save(lock));
    }
    enum class Then { Save, SaveSoon, FailedWrite, Replaced };
    const struct {
        const char* what;
        Then then;
    } cases[] = {
        {"a change that notes none", Then::Save},
        {"a soon save", Then::SaveSoon},
        {"a failed write, then the same change", Then::FailedWrite},
        {"a replacement", Then::Replaced},
    };
    for (const auto& c : cases) {
        {
            std::unique_lock lock(store.mu);
            store.data.entries[20].text = std::string("noted before ") + c.what;
            store.noteEntryPrintsLocked();
            ASSERT_TRUE(store.save(lock)) << c.what;
        }
        expectFresh(std::string("noted before ") + c.what, true);
        std::unique_lock lock(store.mu);
        store.data.entries[20].text = c.what;
        switch (c.then) {
            case Then::Save:
                ASSERT_TRUE(store.save(lock)) << c.what;
                expectFresh(c.what, true);
                break;
            case Then::SaveSoon:
                store.saveSoonLocked();
                lock.unlock();
                expectFresh(c.what, false);
                break;
            case Then::FailedWrite:
                // Noted for a state the file never takes.
                store.noteEntryPrintsLocked();
                std::filesystem::create_directory(store.filePath() + ".tmp");
                EXPECT_FALSE(store.save(lock)) << c.what;
                std::filesystem::remove(store.filePath() + ".tmp");
                expectFresh(std::string("back to the file after ") + c.what, true);
                lock.lock();
                store.data.entries[20].text = c.what;
                store.noteEntryPrintsLocked();
                ASSERT_TRUE(store.save(lock)) << c.what;
                expectFresh(std::string("again after ") + c.what, true);
                break;
            case Then::Replaced:
                store.holdFileLocked();
                store.replacedLocked();
                lock.unlock();
                expectFresh(c.what, false);
                break;
        }
    }
}

TEST(StoreFile, FailedSaveDropsItsChangeAndTheNextSaveWritesWithoutIt) {
    TempDir dir;
    StoreFile<Ledger> store(dir.path() + "/ledger.json", {});
    ASSERT_TRUE(store.load());
    std::unique_lock lock(store.mu);
    store.data.entries.push_back(1);
    ASSERT_TRUE(store.save(lock));
    // A folder in the way of the temporary file makes the next write fail.
    std::filesystem::create_directory(store.filePath() + ".tmp");
    lock.lock();
    const std::uint64_t before = store.revisionLocked();
    store.data.entries.push_back(2);
    EXPECT_FALSE(store.save(lock));
    std::filesystem::remove(store.filePath() + ".tmp");
    lock.lock();
    EXPECT_EQ(store.data.entries.size(), 1u);
    EXPECT_NE(store.revisionLocked(), before);  // what was derived from the lost change is stale
    store.data.entries.push_back(3);
    ASSERT_TRUE(store.save(lock));
    Ledger l = onDisk(store.filePath());
    ASSERT_EQ(l.entries.size(), 2u);
    EXPECT_EQ(l.entries[1], 3);
}

// The entries as a reader of the published text sees them.
DerivedTexts::Make entriesText(StoreFile<Ledger>& store) {
    return [&store](std::int64_t view) -> Result<DerivedTexts::Texts> {
        return DerivedTexts::Texts{std::to_string(view) + ":" + std::to_string(store.data.entries.size()), {}};
    };
}

std::string published(StoreFile<Ledger>& store, std::int64_t view) {
    auto texts = store.derived.get(store.mu, view, entriesText(store));
    return texts ? (*texts)->text : "error: " + texts.error().message;
}

// Asked for on another thread while `writer` holds the store: what it
// answered, or "" when it did not answer within a minute (it waited for the
// lock, which is then let go for it).
std::string publishedWhileHeld(StoreFile<Ledger>& store, std::int64_t view, std::unique_lock<std::shared_mutex>& writer) {
    auto reply = std::async(std::launch::async, [&] { return published(store, view); });
    if (reply.wait_for(std::chrono::minutes(1)) == std::future_status::ready) return reply.get();
    ADD_FAILURE() << "the reader waited for the writer";
    writer.unlock();
    reply.get();
    writer.lock();
    return "";
}

TEST(StoreFile, ReadersTakeThePublishedTextWhileAWriterHoldsTheLock) {
    TempDir dir;
    StoreFile<Ledger> store(dir.path() + "/ledger.json", {});
    ASSERT_TRUE(store.load());
    EXPECT_EQ(published(store, 1), "1:0");
    EXPECT_EQ(published(store, 2), "2:0");
    {
        std::unique_lock lock(store.mu);
        store.data.entries.push_back(1);
        ASSERT_TRUE(store.save(lock));
    }
    std::unique_lock writer(store.mu);
    store.data.entries.push_back(2);  // applied, not yet saved: not published
    // Every view in use was published by the save, before it answered.
    EXPECT_EQ(publishedWhileHeld(store, 1, writer), "1:1");
    EXPECT_EQ(publishedWhileHeld(store, 2, writer), "2:1");
    ASSERT_TRUE(store.saveLocked());
    EXPECT_EQ(publishedWhileHeld(store, 1, writer), "1:2");
    writer.unlock();
    // A view never asked for is made once the lock is free.
    EXPECT_EQ(published(store, 3), "3:2");
}

// A state text as the routes make theirs: members in order, a kept list
// among them and a reader's own piece marked after a key.
Result<DerivedTexts::Texts> journalState(StoreFile<Journal>& store) {
    json::Encoder e(false);
    e.keepPieces(store.replyPieces);
    e.shareKept();
    e.beginObject();
    json::encodeMember(e, "count", static_cast<std::int64_t>(store.data.entries.size()));
    json::encodeMember(e, "entries", store.data.entries);
    e.key("me");
    const std::size_t meAt = e.size();
    e.null();
    json::encodeMember(e, "seq", store.data.seq);
    e.endObject();
    if (e.failed()) return fail(*e.error());
    auto texts = DerivedTexts::Texts::of(e, {meAt});
    texts.cut(meAt, 4);
    texts.text.push_back('\n');
    return texts;
}

std::string joined(const std::vector<std::string_view>& pieces) {
    std::string out;
    for (std::string_view p : pieces) out += p;
    return out;
}

// Against the prints of the text before a change, a text's changed pieces
// are an object of the members whose bytes differ, and the reader's own:
// wherever the member lies, whether its kept list was remade or not.
TEST(StoreFile, ChangedPiecesHoldTheMembersThatDiffer) {
    TempDir dir;
    StoreFile<Journal> store(dir.path() + "/journal.json", {});
    ASSERT_TRUE(store.load());
    {
        std::unique_lock lock(store.mu);
        // Several chunks of kept text.
        for (std::int64_t i = 1; i <= 700; ++i) store.data.entries.push_back(Entry{i, "entry " + std::to_string(i)});
        ASSERT_TRUE(store.save(lock));
    }
    auto read = [&] {
        auto texts = store.derived.get(store.mu, 0, [&store](std::int64_t) { return journalState(store); });
        EXPECT_TRUE(texts);
        return *texts;
    };
    const std::string me = R"({"id":7})";
    struct Change {
        const char* what;
        void (*apply)(Journal&);
        std::set<std::string> sent;
    } changes[] = {
        {"nothing", [](Journal&) {}, {"me"}},
        {"the last member", [](Journal& j) { j.seq["entry"] = 700; }, {"me", "seq"}},
        {"a record in a middle chunk", [](Journal& j) { j.entries[400].text = "edited"; }, {"entries", "me"}},
        {"changed back", [](Journal& j) { j.entries[400].text = "entry 401"; }, {"entries", "me"}},
        {"the first member and the list", [](Journal& j) { j.entries.push_back(Entry{701, "new"}); },
         {"count", "entries", "me"}},
        {"emptied", [](Journal& j) { j.entries.clear(); }, {"count", "entries", "me"}},
    };
    for (const Change& c : changes) {
        DerivedTexts::Shared before = read();
        {
            std::unique_lock lock(store.mu);
            c.apply(store.data);
            ASSERT_TRUE(store.save(lock)) << c.what;
        }
        DerivedTexts::Shared after = read();
        ASSERT_NE(after->generation, before->generation) << c.what;
        auto base = store.derived.printsOf(0, before->generation);
        ASSERT_TRUE(base) << c.what;
        auto pieces = after->changedPieces(*base, {me});
        ASSERT_TRUE(pieces) << c.what;
        const std::string partial = joined(*pieces);
        ASSERT_TRUE(partial.ends_with("}\n")) << c.what;
        auto sent = json::parse(partial);
        ASSERT_TRUE(sent && sent->is_object()) << c.what << ": " << partial;
        std::set<std::string> names;
        for (const auto& [key, value] : sent->items()) names.insert(key);
        EXPECT_EQ(names, c.sent) << c.what;

        json::Value merged = *json::parse(joined(before->pieces({me})));
        for (const auto& [key, value] : sent->items()) merged[key] = value;
        EXPECT_EQ(merged.dump(), json::parse(joined(after->pieces({me})))->dump()) << c.what;
        // The same text again: only the reader's own.
        EXPECT_EQ(joined(*after->changedPieces(*after->prints, {me})), "{\"me\":" + me + "}\n") << c.what;
    }
    // Prints of another shape (another kind of text) are no base.
    DerivedTexts::Texts::Prints other = *read()->prints;
    other.pop_back();
    EXPECT_FALSE(read()->changedPieces(other, {me}));
}

TEST(StoreFile, AFailedSaveTakesItsChangeOutOfThePublishedText) {
    TempDir dir;
    StoreFile<Ledger> store(dir.path() + "/ledger.json", {});
    ASSERT_TRUE(store.load());
    EXPECT_EQ(published(store, 0), "0:0");
    std::filesystem::create_directory(store.filePath() + ".tmp");
    for (bool keepLock : {false, true}) {
        std::unique_lock lock(store.mu);
        store.data.entries.push_back(1);
        if (keepLock) {
            EXPECT_FALSE(store.saveLocked());
            EXPECT_EQ(publishedWhileHeld(store, 0, lock), "0:0");
        } else {
            EXPECT_FALSE(store.save(lock));
            EXPECT_EQ(published(store, 0), "0:0");
        }
    }
}

// A change saved soon reaches the file by itself, and one still waiting
// when the store closes is written then.
TEST(StoreFile, ChangesSavedSoonReachTheFile) {
    TempDir dir;
    const std::string path = dir.path() + "/ledger.json";
    {
        StoreFile<Ledger> store(path, {});
        ASSERT_TRUE(store.load());
        for (std::int64_t e : {1, 2, 3}) {
            std::unique_lock lock(store.mu);
            store.data.entries.push_back(e);
            store.saveSoonLocked();
        }
        // Waits for the file, with a ceiling far above kSoon.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (onDisk(path).entries.size() < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(onDisk(path).entries.size(), 3u);

        std::unique_lock lock(store.mu);
        store.data.entries.push_back(4);
        store.saveSoonLocked();
    }
    EXPECT_EQ(onDisk(path).entries.size(), 4u);
}

// A save prepared ahead (the audit's at the start) leaves the file as it
// was until it is put in place, and then the file holds what a save at that
// moment would write: the prepared text, or the newest state when a save
// (or a save made soon) came between. Given up, it leaves no copy.
TEST(StoreFile, APreparedSaveWritesWhatASaveWouldHave) {
    struct Case {
        const char* what;
        void (*meanwhile)(StoreFile<Journal>&);
    };
    const Case cases[] = {
        {"put in place", nullptr},
        {"a save meanwhile",
         [](StoreFile<Journal>& s) {
             s.data.entries[8].text = "saved meanwhile";
             ASSERT_TRUE(s.saveLocked());
         }},
        {"a soon save meanwhile",
         [](StoreFile<Journal>& s) {
             s.data.entries[9].text = "saved soon";
             s.saveSoonLocked();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        StoreFile<Journal> store(dir.path() + "/journal.json", {});
        ASSERT_TRUE(store.load());
        std::unique_lock lock(store.mu);
        for (std::int64_t i = 1; i <= 5000; ++i) store.data.entries.push_back(Entry{i, "entry " + std::to_string(i)});
        ASSERT_TRUE(store.saveLocked());
        const std::string before = testing::readFile(store.filePath());

        const std::uint64_t revision = store.revisionLocked();
        store.data.entries[7].text = "prepared";
        store.prepareSaveLocked();
        EXPECT_EQ(testing::readFile(store.filePath()), before);
        if (c.meanwhile) c.meanwhile(store);
        const std::string fresh = *json::encodeIndented(store.data);
        ASSERT_TRUE(store.savePreparedLocked());
        EXPECT_EQ(testing::readFile(store.filePath()), fresh);
        EXPECT_GT(store.revisionLocked(), revision);
        EXPECT_FALSE(std::filesystem::exists(store.filePath() + ".tmp"));
    }
    TempDir dir;
    {
        StoreFile<Journal> store(dir.path() + "/journal.json", {});
        ASSERT_TRUE(store.load());
        std::unique_lock lock(store.mu);
        store.data.entries.push_back(Entry{1, "never written"});
        store.prepareSaveLocked();
    }
    EXPECT_EQ(testing::readFile(dir.path() + "/journal.json").find("never written"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/journal.json.tmp"));
}

// A text synced ahead by the writer, over several of the disk's head
// starts, reads back whole, its kept pieces in their places.
TEST(StoreFile, ATextSyncedAheadIsWrittenWhole) {
    TempDir dir;
    const std::string file = dir.path() + "/synced.json";
    std::string expected;
    {
        DurableFile out(file);
        for (int i = 0; i < 24; ++i) {
            std::string piece(1u << 20, static_cast<char>('a' + i));
            expected += piece;
            if (i % 3 == 0) {
                out.takeShared(std::make_shared<const std::string>(piece));
            } else {
                (void)out.take(std::move(piece));
            }
        }
        out.syncAhead();
        ASSERT_TRUE(out.commit());
    }
    EXPECT_EQ(testing::readFile(file), expected);
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

// A save that fails after its temporary copy was written, or is given up,
// leaves the store file as it was and no copy beside it.
TEST(StoreFile, FailedOrAbandonedWriteLeavesNoTemporaryCopy) {
    TempDir dir;
    const std::string file = dir.path() + "/store.json";
    ASSERT_TRUE(writeFileDurably(file, "old"));
    {
        DurableFile abandoned(file);
        (void)abandoned.take("half of a new text");
    }
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
    EXPECT_EQ(testing::readFile(file), "old");

    // A folder with something in it where the file should be: the rename fails.
    const std::string blocked = dir.path() + "/blocked.json";
    std::filesystem::create_directories(blocked + "/inside");
    EXPECT_FALSE(writeFileDurably(blocked, "new"));
    EXPECT_FALSE(std::filesystem::exists(blocked + ".tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(blocked + "/inside"));
}

}  // namespace
}  // namespace qmk
