/*
 * Checks the JSON codec from both sides: the exact text it writes, the text it reads or refuses,
 * and the cached pieces that let a large record be written again without encoding everything.
 * Sample, Line, Shelf and Book each have a describe overload, one field list that serves both
 * encoding and decoding. The cache tests build a PieceCache for one Book, change the Book, and
 * compare text made through the cache with a plain encode, byte for byte. A cache carries state
 * from one encode to the next, so it is kept across the changes, and the indented and one-line
 * forms each have their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <thread>
#include <vector>
#include <atomic>

#include "core/json.h"

namespace qmk {

struct Sample {
    std::int64_t id = 0;
    std::string name;
    bool active = false;
    double amount = 0;
    // A List knows null from empty: untouched it is written as null, filled and then cleared as
    // [].
    json::List<std::string> tags;
    std::map<std::string, std::int64_t> seq;
    std::string note;
};

// The constraint lets one field list take both a const Sample, to be read, and a mutable one, to
// be filled. The order of the calls is the order of the keys in the output.
template <class V>
void describe(V& v, json::RecordOf<Sample> auto& s) {
    v("id", s.id);
    v("name", s.name);
    v("active", s.active);
    v("amount", s.amount);
    v("tags", s.tags);
    v("seq", s.seq);
    // With OmitEmpty an empty note leaves no key at all, so a Sample without one has six keys, not
    // seven.
    v("note", s.note, json::OmitEmpty);
}

namespace {

TEST(JsonEncode, RecordKeysInOrderMapKeysSorted) {
    Sample s;
    s.id = 7;
    s.name = "A<b>&c";
    s.amount = 100;
    s.seq = {{"user", 2}, {"activity", 5}};
    auto out = json::encode(s);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out,
              R"({"id":7,"name":"A\u003cb\u003e\u0026c","active":false,"amount":100,"tags":null,"seq":{"activity":5,"user":2}})");
}

TEST(JsonEncode, IndentedFormMatchesStoreFiles) {
    Sample s;
    s.tags.push_back("x");
    s.note = "n";
    auto out = json::encodeIndented(s);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "{\n  \"id\": 0,\n  \"name\": \"\",\n  \"active\": false,\n  \"amount\": 0,\n  \"tags\": [\n    \"x\"\n  ],\n"
                    "  \"seq\": {},\n  \"note\": \"n\"\n}");
    // Clearing a filled list must leave it empty and not null, or the store file would change from
    // [] to null.
    s.tags.clear();
    EXPECT_NE(json::encodeIndented(s)->find("\"tags\": [],"), std::string::npos);
}

// Counts the members a field list hands out, by whether they can be changed.
struct MemberAccess {
    int readOnly = 0, writable = 0;
    // T is deduced as a const type when the record is const, so the type alone tells reading from
    // filling. The defaulted last parameter takes the flag that only some fields pass.
    template <class T>
    void operator()(std::string_view, T&, unsigned = 0) {
        ++(std::is_const_v<T> ? readOnly : writable);
    }
};

TEST(JsonRecords, AConstRecordIsReadAndAMutableOneFilled) {
    // Built in a lambda called on the spot, so that the finished record can be const.
    const Sample kept = [] {
        Sample s;
        s.id = 4;
        s.name = "kept";
        s.tags.push_back("t");
        return s;
    }();
    MemberAccess reading, filling;
    describe(reading, kept);
    Sample fresh;
    describe(filling, fresh);
    // Seven is the number of fields in Sample's describe; a field added there changes these
    // counts.
    EXPECT_EQ(reading.readOnly, 7);
    EXPECT_EQ(reading.writable, 0);
    EXPECT_EQ(filling.readOnly, 0);
    EXPECT_EQ(filling.writable, 7);

    auto text = json::encode(kept);
    ASSERT_TRUE(text);
    ASSERT_TRUE(json::decode(*text, fresh));
    EXPECT_EQ(fresh.id, 4);
    EXPECT_EQ(fresh.name, "kept");
    ASSERT_EQ(fresh.tags.size(), 1u);
    EXPECT_EQ(*json::encode(fresh), *text);
}

TEST(JsonEncode, Numbers) {
    // The pairs sit on both sides of the switch to exponent form: 1e20 is written out in full and
    // 1e21 is not, 0.000001 stays plain and 1e-7 does not.
    struct Case {
        double in;
        const char* out;
    } cases[] = {
        {100, "100"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {1e21, "1e+21"}, {1e20, "100000000000000000000"},
        {1e-7, "1e-7"}, {0.000001, "0.000001"}, {123456.789, "123456.789"}, {12, "12"},
    };
    for (const auto& c : cases) EXPECT_EQ(*json::encode(c.in), c.out) << c.in;
    // NaN and infinity have no JSON form, so encoding must fail and not write something a reader
    // would take for a number.
    EXPECT_FALSE(json::encode(std::nan("")));
    EXPECT_FALSE(json::encode(HUGE_VAL));
}

TEST(JsonEncode, StringEscapes) {
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\n\r\t\x01", R"("\n\r\t\u0001")"},
        {"bad\xff" "byte", R"("bad\ufffdbyte")"},
        {"cut\xe0\xa4", R"("cut\ufffd\ufffd")"},
        {"हिन्दी", "\"हिन्दी\""},
        {"\xe2\x80\xa8", R"("\u2028")"},
    };
    for (const auto& c : cases) EXPECT_EQ(*json::encode(c.in), c.out) << c.in;
}

TEST(JsonDecode, CaseInsensitiveKeysAndNullVersusEmpty) {
    Sample s;
    ASSERT_TRUE(json::decode(R"({"ID":3,"Name":"x","TAGS":[],"seq":{"b":1}})", s));
    EXPECT_EQ(s.id, 3);
    EXPECT_EQ(s.name, "x");
    EXPECT_FALSE(s.tags.isNull);
    EXPECT_EQ(s.seq.at("b"), 1);
    Sample t;
    // null is accepted for a text field too, and for a list it is kept apart from [].
    ASSERT_TRUE(json::decode(R"({"tags":null,"name":null})", t));
    EXPECT_TRUE(t.tags.isNull);
}

TEST(JsonDecode, StrictAndLenient) {
    Sample s;
    EXPECT_TRUE(json::decode(R"({"id":1,"extra":true})", s, json::Lenient));
    auto strict = json::decode(R"({"id":1,"extra":true})", s, json::Strict);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message, "json: unknown field \"extra\"");
    // Only the first value of a request body is read.
    EXPECT_TRUE(json::decode(R"({"id":1} trailing)", s, json::Strict));
    // The two modes differ in both respects: Lenient forgives unknown keys but wants nothing after
    // the value, Strict refuses unknown keys but stops reading at the end of the first value.
    EXPECT_FALSE(json::decode(R"({"id":1} trailing)", s, json::Lenient));
}

TEST(JsonDecode, WrongTypesFail) {
    // An integer field takes only integer notation, so 1e2 fails although its value is whole, and
    // twenty nines fail because they do not fit in 64 bits.
    const char* bad[] = {
        R"({"id":"1"})", R"({"id":1.5})", R"({"id":1e2})", R"({"active":1})", R"({"name":5})",
        R"({"tags":"x"})", R"({"amount":"1"})", R"([1])", R"({"id":99999999999999999999})", "", "{",
    };
    for (const char* text : bad) {
        Sample s;
        EXPECT_FALSE(json::decode(text, s)) << text;
    }
}

TEST(JsonValue, OpaqueValuesKeepOrderAndForm) {
    auto v = json::parse(R"({"z":1,"a":[1.5,"x<",null,{"k":true}],"m":100.0})");
    ASSERT_TRUE(v);
    // Keys stay in the order they were read, z before a, but numbers are written afresh, so 100.0
    // comes back as 100.
    EXPECT_EQ(*json::encode(*v), R"({"z":1,"a":[1.5,"x\u003c",null,{"k":true}],"m":100})");
}

}  // namespace
}  // namespace qmk

namespace qmk {
namespace {

// The text forms the decoder must read as the old tree reader did.
TEST(JsonDecode, StringsEscapesAndDuplicates) {
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {R"({"name":"plain"})", "plain"},
        {R"({"name":"q\"b\\s\/\n\t"})", "q\"b\\s/\n\t"},
        {R"({"name":"\u0915\u093e \u003c"})", "का <"},
        {R"({"name":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
        {R"({"na\u006de":"escaped key"})", "escaped key"},
        {R"({"name":"first","NAME":"last"})", "last"},
    };
    for (const auto& c : cases) {
        Sample s;
        ASSERT_TRUE(json::decode(c.text, s)) << c.text;
        EXPECT_EQ(s.name, c.name) << c.text;
    }
}

TEST(JsonDecode, DamagedTextFailsEvenWhereIgnored) {
    const char* bad[] = {
        R"({"name":"\ud800"})",           // lone surrogate
        R"({"name":"\x"})",               // unknown escape
        "{\"name\":\"a\x01b\"}",          // raw control character
        R"({"extra":[1,tru],"id":1})",    // an ignored key still has to be JSON
        R"({"extra":{"a" 1},"id":1})",
        R"({"id":01})",
        R"({"id":1,})",
        R"({"id":1}})",
        "   ",
    };
    for (const char* text : bad) {
        Sample s;
        // Lenient rules out the unknown key "extra" as the cause, so only the damage itself can
        // make these fail.
        EXPECT_FALSE(json::decode(text, s, json::Lenient)) << text;
    }
}

TEST(JsonDecode, FirstValueOnlyIgnoresWhatFollows) {
    Sample s;
    EXPECT_TRUE(json::decode(R"({"id":4} "unclosed)", s, json::Strict));
    EXPECT_EQ(s.id, 4);
    // The braces inside the string must not be taken for the end of the object when the decoder
    // looks for where the first value stops.
    EXPECT_TRUE(json::decode(R"(  {"name":"}{"} {)", s, json::Strict));
    EXPECT_EQ(s.name, "}{");
    auto scalar = json::decode("5", s, json::Strict);
    ASSERT_FALSE(scalar);
    EXPECT_EQ(scalar.error().message, "json: cannot unmarshal number 5 into value of type object");
}

// Each connection's thread decodes its bodies and ends with the server: a
// thread's parser must outlive nothing of the thread (under Windows a
// per-thread parser was freed with its storage and crashed the program at
// random as a thread ended). Many short threads, small texts and large.
TEST(JsonDecode, ThreadsThatDecodeAndEndLeaveEveryParserWhole) {
    const std::string large = "{\"note\":\"" + std::string(5u << 20, 'x') + "\",\"id\":7}";
    std::atomic<int> decoded{0};
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                // A local of the thread's function, so it is gone before the thread's own storage
                // is torn down.
                json::KeepLargeParser keep;
                for (int i = 0; i < 4; ++i) {
                    Sample s;
                    // Large texts go only to thread 0 in rounds 0, 5, 10 and 15, twice each: eight
                    // decodes of 5 MiB among many small ones.
                    const bool big = round % 5 == 0 && t == 0 && i < 2;
                    const std::string body = big ? large : R"({"id":)" + std::to_string(t * 10 + i) + "}";
                    // Each small body carries its own id, such as 32 for thread 3 and i 2, so a
                    // text mixed up between threads is not counted.
                    if (json::decode(body, s) && s.id == (big ? 7 : t * 10 + i)) ++decoded;
                }
            });
        for (auto& th : threads) th.join();
    }
    EXPECT_EQ(decoded.load(), 20 * 8 * 4);
}

TEST(JsonDecode, TypeErrorsNameTheFieldAndTheText) {
    Sample s;
    auto r = json::decode(R"({"id":1.5})", s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "json: cannot unmarshal number 1.5 into field id of type integer");
    r = json::decode(R"({"tags":[1]})", s);
    // An error in a list element names the list's field and the element's type.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "json: cannot unmarshal number 1 into field tags of type string");
}

// Text nested `depth` levels deep: lists, or objects of one key.
std::string nested(int depth, bool objects) {
    // The 0 in the middle is no level of its own: a depth of 2 gives [[0]].
    std::string text;
    for (int i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
    text += "0";
    for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
    return text;
}

// Every way into the decoder stops at the limit with the same message,
// kept values and values read only to be ignored or refused included; far
// past it no stack runs out.
TEST(JsonDecode, NestingStopsAtTheLimitWherever) {
    struct Case {
        const char* where;
        // The wrapping object counts as a level, so these pass d - 1 to nested, and the map, which
        // adds a second object, passes d - 2.
        std::string (*text)(int depth);  // `depth` levels in all
        bool strict;
    } cases[] = {
        {"kept value, lists", [](int d) { return nested(d, false); }, false},
        {"kept value, objects", [](int d) { return nested(d, true); }, false},
        {"ignored key", [](int d) { return R"({"extra":)" + nested(d - 1, false) + "}"; }, false},
        {"text field", [](int d) { return R"({"name":)" + nested(d - 1, false) + "}"; }, true},
        {"list of texts", [](int d) { return R"({"tags":)" + nested(d - 1, false) + "}"; }, true},
        {"map of numbers", [](int d) { return R"({"seq":{"x":)" + nested(d - 2, true) + "}}"; }, true},
    };
    for (const auto& c : cases) {
        for (int depth : {json::kMaxDepth, json::kMaxDepth + 1, 100000}) {
            const std::string text = c.text(depth);
            std::optional<std::string> error;
            if (std::string_view(c.where).starts_with("kept")) {
                if (auto v = json::parse(text); !v) error = v.error().message;
            } else {
                Sample s;
                if (auto r = json::decode(text, s, c.strict ? json::Strict : json::Lenient); !r)
                    error = r.error().message;
            }
            // At the limit itself some texts still fail, for example a list given to a text field.
            // The test therefore asks only that the reason is not the depth.
            if (depth <= json::kMaxDepth)
                EXPECT_NE(error.value_or(""), json::kTooDeep) << c.where;
            else
                EXPECT_EQ(error.value_or("decoded"), json::kTooDeep) << c.where << " at " << depth;
        }
    }
}

TEST(JsonEncode, NestingStopsAtTheLimit) {
    json::Value v = 0;
    for (int depth = 1; depth <= json::kMaxDepth + 1; ++depth) {
        json::Value outer = json::Value::array();
        // Moved, not copied, since copying the whole nest in every round would cost more with each
        // level.
        outer.push_back(std::move(v));
        v = std::move(outer);
        if (depth == json::kMaxDepth) {
            EXPECT_EQ(*json::encode(v), nested(depth, false));
        }
    }
    // The loop runs one round beyond the limit, so v is now exactly one level too deep.
    auto over = json::encode(v);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, json::kTooDeep);
}

TEST(JsonValue, NumbersAndScalarsKeepTheirForm) {
    // Whole numbers keep every digit across the signed and unsigned 64-bit ranges; the twenty
    // nines fit neither and come back rounded to 1 followed by twenty zeros. A repeated key keeps
    // its first place and takes its last value.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"[18446744073709551615,-9223372036854775808,99999999999999999999]",
         "[18446744073709551615,-9223372036854775808,100000000000000000000]"},
        {R"({"b":1,"a":2,"b":3})", R"({"b":3,"a":2})"},
        {"\"x\"", "\"x\""},
        {"null", "null"},
        {"-0.0", "-0"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.in);
        ASSERT_TRUE(v) << c.in;
        EXPECT_EQ(*json::encode(*v), c.out) << c.in;
    }
}

}  // namespace
}  // namespace qmk

namespace qmk {

// A store in small: long lists of records at two depths, with every kind
// of field the encoder writes.
struct Line {
    std::int64_t id = 0;
    std::string text;
    double amount = 0;
    bool paid = false;
    json::List<std::string> notes;
    std::optional<std::int64_t> ref;
    json::Value extra;
    std::string memo;
};

template <class V>
void describe(V& v, json::RecordOf<Line> auto& l) {
    v("id", l.id);
    v("text", l.text);
    v("amount", l.amount);
    v("paid", l.paid);
    v("notes", l.notes);
    v("ref", l.ref);
    v("extra", l.extra);
    v("memo", l.memo, json::OmitEmpty);
}

struct Shelf {
    json::List<Line> lines;
};

template <class V>
void describe(V& v, json::RecordOf<Shelf> auto& s) {
    v("lines", s.lines);
}

// lines sits one level higher than shelf.lines, so in the indented form the same record has
// different text in each.
struct Book {
    std::string title;
    json::List<Line> lines;
    Shelf shelf;
    // The random test gives this list a single record and never changes it, next to lists of 300
    // and 40.
    json::List<Line> few;
};

template <class V>
void describe(V& v, json::RecordOf<Book> auto& b) {
    v("title", b.title);
    v("lines", b.lines);
    v("shelf", b.shelf);
    v("few", b.few);
}

namespace {

struct Collect : json::TextSink {
    std::string all;
    // The text is copied onto all and the same string is handed back empty, so nothing in it can
    // be written twice.
    std::string take(std::string piece) override {
        all += piece;
        piece.clear();
        return piece;
    }
};

// The text as a save writes it (indented, handed out in pieces) or as a
// state reply does (one line, whole), from the kept pieces.
std::expected<std::string, Error> keptText(const Book& b, json::PieceCache& cache, bool indent) {
    if (indent) {
        Collect sink;
        json::Encoder e(true, sink);
        e.keepPieces(cache);
        json::encodeValue(e, b);
        if (e.failed()) return std::unexpected(Error{*e.error()});
        // Has to come before all is read, as the sink holds only what the encoder has handed over
        // so far.
        e.finish();
        return sink.all;
    }
    json::Encoder e(false);
    e.keepPieces(cache);
    json::encodeValue(e, b);
    if (e.failed()) return std::unexpected(Error{*e.error()});
    return std::move(e.out());
}

// The one-line text with the kept lists left out and put back in their
// places, as a state reply goes out.
std::string sharedText(const Book& b, json::PieceCache& cache) {
    json::Encoder e(false);
    e.keepPieces(cache);
    e.shareKept();
    json::encodeValue(e, b);
    const std::string text = e.out();
    std::string whole;
    std::size_t from = 0;
    for (const auto& insert : e.inserts()) {
        // Each at is a place in the text with the gaps, not in the finished one, so from also
        // counts in that text. With "ab" and an insert "X" at 1, this appends "a" and "X", and the
        // return below adds the rest, giving "aXb". The inserts must come in rising order, or the
        // subtraction wraps around.
        whole.append(text, from, insert.at - from).append(*insert.text);
        from = insert.at;
    }
    return whole.append(text, from);
}

// The last two checks share one cache, so the shared form is put together from pieces that the
// whole form has just used.
void expectKeptMatchesFresh(const Book& b, json::PieceCache& indented, json::PieceCache& oneLine,
                            const std::string& after) {
    EXPECT_EQ(*keptText(b, indented, true), *json::encodeIndented(b)) << after;
    EXPECT_EQ(*keptText(b, oneLine, false), *json::encode(b)) << after;
    EXPECT_EQ(sharedText(b, oneLine), *json::encode(b)) << after;
}

// One text for each way a string can be treated: empty, plain, quoted, HTML characters, beyond
// ASCII, a bad byte, a line break and U+2028.
const std::string kTexts[] = {"", "plain", "q\"b\\", "<a & b>", "हिन्दी", "bad\xff", "two\nlines", "\xe2\x80\xa8"};

Line randomLine(std::mt19937& rng, std::int64_t id) {
    Line l;
    l.id = id;
    l.text = kTexts[rng() % std::size(kTexts)] + std::to_string(rng() % 50);
    // Eighths are exact in binary, so amounts run from 0 to 2499.875 without rounding.
    l.amount = static_cast<double>(rng() % 20000) / 8;
    l.paid = rng() % 2;
    if (rng() % 3 == 0) l.notes.push_back(kTexts[rng() % std::size(kTexts)]);
    if (rng() % 4 == 0) l.ref = rng() % 100;
    if (rng() % 5 == 0) l.extra = json::Value{{"k", rng() % 3}, {"list", {1, "two", nullptr}}};
    if (rng() % 3 == 0) l.memo = "memo";
    return l;
}

TEST(JsonPieces, KeptTextEqualsAFreshEncodeAfterRandomChanges) {
    // The fixed seed repeats the same changes on every run, so the round and operation named in a
    // failure can be reached again.
    std::mt19937 rng(20240611);
    Book book;
    book.title = "Ledger";
    std::int64_t next = 0;
    for (int i = 0; i < 300; ++i) book.lines.push_back(randomLine(rng, ++next));
    for (int i = 0; i < 40; ++i) book.shelf.lines.push_back(randomLine(rng, ++next));
    book.few.push_back(randomLine(rng, ++next));
    json::PieceCache indented(book), oneLine(book);
    expectKeptMatchesFresh(book, indented, oneLine, "the first encode");
    // Encoded again with nothing changed, the cached pieces alone must give the same text.
    expectKeptMatchesFresh(book, indented, oneLine, "no change");

    std::vector<Line> earlier;  // records as they were, to change back to
    const char* ops[] = {"edit text", "edit amount", "insert", "delete", "swap",  "shuffle part",
                         "change back", "push front", "duplicate", "clear", "edit nested"};
    for (int round = 0; round < 400; ++round) {
        json::List<Line>& list = rng() % 3 ? book.lines : book.shelf.lines;
        const std::size_t op = rng() % std::size(ops);
        // All operations but insert (2) and push front (7) may need a record to work on, and an
        // earlier delete or clear can have emptied the list.
        if (list.empty() && op != 2 && op != 7) list.push_back(randomLine(rng, ++next));
        // The max avoids a division by zero on an empty list; i and j are then 0, and the two
        // operations that allow an empty list do not use them.
        const std::size_t n = list.size(), i = rng() % std::max<std::size_t>(n, 1), j = rng() % std::max<std::size_t>(n, 1);
        switch (op) {
            case 0:
                earlier.push_back(list[i]);
                list[i].text = kTexts[rng() % std::size(kTexts)];
                break;
            case 1:
                earlier.push_back(list[i]);
                list[i].amount += 0.5;
                break;
            // n + 1 places, so that a record can also go in at the very end.
            case 2: list.items.insert(list.items.begin() + static_cast<std::ptrdiff_t>(rng() % (n + 1)), randomLine(rng, ++next)); break;
            case 3: list.items.erase(list.items.begin() + static_cast<std::ptrdiff_t>(i)); break;
            case 4: std::swap(list[i], list[j]); break;
            case 5:
                // The range leaves out the larger index, and it is empty when i equals j.
                std::shuffle(list.items.begin() + static_cast<std::ptrdiff_t>(std::min(i, j)),
                             list.items.begin() + static_cast<std::ptrdiff_t>(std::max(i, j)), rng);
                break;
            case 6:
                // Brings back a record whose text may already have been kept, often at another
                // place or in the other list.
                if (!earlier.empty()) list[i] = earlier[rng() % earlier.size()];
                break;
            case 7: list.push_front(randomLine(rng, ++next)); break;
            // Two equal records have the same fingerprint, and the text must still hold both.
            case 8: list.items.insert(list.items.begin() + static_cast<std::ptrdiff_t>(i), list[j]); break;
            case 9:
                // Clears in only one of eight picks, so that the lists stay long enough for the
                // other operations to matter.
                if (rng() % 8 == 0) list.clear();
                break;
            case 10:
                // This change lies inside the record's own list and opaque value, so a check of
                // the plain fields alone would miss it.
                earlier.push_back(list[i]);
                list[i].notes.push_back("more");
                list[i].extra = json::Value::array({round});
                break;
        }
        expectKeptMatchesFresh(book, indented, oneLine, std::string("round ") + std::to_string(round) + ", " + ops[op]);
        // Stops at the first mismatch, as later rounds would probably repeat it and bury its
        // message.
        if (::testing::Test::HasFailure()) break;
    }
}

// Enough fresh records to be encoded over several cores, and a record that
// cannot be written, which fails the kept text as it fails a fresh one.
TEST(JsonPieces, ManyFreshRecordsAndAFailedRecord) {
    std::mt19937 rng(7);
    Book book;
    for (int i = 0; i < 20000; ++i) book.lines.push_back(randomLine(rng, i + 1));
    json::PieceCache indented(book), oneLine(book);
    expectKeptMatchesFresh(book, indented, oneLine, "the first encode");
    book.lines[12345].text = "changed";
    // Every record after index 7 moves up one place, so the edited one is now at 12344 and a piece
    // matched by position would be wrong.
    book.lines.items.erase(book.lines.items.begin() + 7);
    expectKeptMatchesFresh(book, indented, oneLine, "one edit and one removal");

    book.lines[3].amount = std::nan("");
    EXPECT_FALSE(keptText(book, indented, true));
    EXPECT_FALSE(keptText(book, oneLine, false));
    // After a failed encode the same caches must still give correct text once the record can be
    // written.
    book.lines[3].amount = 1;
    expectKeptMatchesFresh(book, indented, oneLine, "the record mended");
}

// A copy of a store's list, made for one reply, is encoded as it is and
// leaves no pieces behind.
TEST(JsonPieces, OnlyTheOwnersListsAreKept) {
    std::mt19937 rng(3);
    Book book;
    for (int i = 0; i < 50; ++i) book.lines.push_back(randomLine(rng, i + 1));
    json::PieceCache cache(book);
    // Equal in content but another object: the cache was made for book, so the copy's lists must
    // add no bytes to it.
    Book copy = book;
    ASSERT_TRUE(keptText(copy, cache, false));
    EXPECT_EQ(cache.bytes(), 0u);
    ASSERT_TRUE(keptText(book, cache, false));
    EXPECT_GT(cache.bytes(), 0u);
}

// A kept piece is found by its record's fingerprint, so two records that
// differ anywhere must never share one: one byte of a text at every place
// and length (short texts are read in overlapping words), a text's length
// alone, and the same values in another order.
TEST(JsonPieces, FingerprintsTellRecordsApart) {
    auto printOf = [](const Line& l) { return json::detail::fingerprint(l); };
    // Lengths from 0 to 40 take in texts shorter than a machine word, those that fill words
    // exactly and those with a remainder.
    for (std::size_t n = 0; n <= 40; ++n) {
        Line a;
        a.text = std::string(n, 'x');
        const auto base = printOf(a);
        for (std::size_t at = 0; at < n; ++at) {
            Line b = a;
            b.text[at] = 'y';
            EXPECT_NE(printOf(b), base) << "length " << n << ", byte " << at;
        }
        Line longer = a;
        // A NUL is the hardest byte to notice: a fingerprint that padded short texts with zeros
        // and left out the length would not change.
        longer.text.push_back('\0');
        EXPECT_NE(printOf(longer), base) << "length " << n << " against one more NUL";
    }
    Line a, b;
    a.id = 1;
    a.ref = 2;
    b.id = 2;
    b.ref = 1;
    EXPECT_NE(printOf(a), printOf(b));
    a.ref.reset();
    // Both ids are now 1 and b.ref is 1, so the records differ only in whether ref holds a value.
    b.id = 1;
    EXPECT_NE(printOf(a), printOf(b)) << "a value against none";
}

}  // namespace
}  // namespace qmk
