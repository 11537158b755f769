#include <gtest/gtest.h>

#include <cmath>

#include "core/json.h"

namespace qmk {

struct Sample {
    std::int64_t id = 0;
    std::string name;
    bool active = false;
    double amount = 0;
    json::List<std::string> tags;
    std::map<std::string, std::int64_t> seq;
    std::string note;
};

template <class V>
void describe(V& v, Sample& s) {
    v("id", s.id);
    v("name", s.name);
    v("active", s.active);
    v("amount", s.amount);
    v("tags", s.tags);
    v("seq", s.seq);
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
    s.tags.clear();
    EXPECT_NE(json::encodeIndented(s)->find("\"tags\": [],"), std::string::npos);
}

TEST(JsonEncode, Numbers) {
    struct Case {
        double in;
        const char* out;
    } cases[] = {
        {100, "100"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {1e21, "1e+21"}, {1e20, "100000000000000000000"},
        {1e-7, "1e-7"}, {0.000001, "0.000001"}, {123456.789, "123456.789"}, {12, "12"},
    };
    for (const auto& c : cases) EXPECT_EQ(*json::encode(c.in), c.out) << c.in;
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
    EXPECT_FALSE(json::decode(R"({"id":1} trailing)", s, json::Lenient));
}

TEST(JsonDecode, WrongTypesFail) {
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
        EXPECT_FALSE(json::decode(text, s, json::Lenient)) << text;
    }
}

TEST(JsonDecode, FirstValueOnlyIgnoresWhatFollows) {
    Sample s;
    EXPECT_TRUE(json::decode(R"({"id":4} "unclosed)", s, json::Strict));
    EXPECT_EQ(s.id, 4);
    EXPECT_TRUE(json::decode(R"(  {"name":"}{"} {)", s, json::Strict));
    EXPECT_EQ(s.name, "}{");
    auto scalar = json::decode("5", s, json::Strict);
    ASSERT_FALSE(scalar);
    EXPECT_EQ(scalar.error().message, "json: cannot unmarshal number 5 into value of type object");
}

TEST(JsonDecode, TypeErrorsNameTheFieldAndTheText) {
    Sample s;
    auto r = json::decode(R"({"id":1.5})", s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "json: cannot unmarshal number 1.5 into field id of type integer");
    r = json::decode(R"({"tags":[1]})", s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "json: cannot unmarshal number 1 into field tags of type string");
}

// Text nested `depth` levels deep: lists, or objects of one key.
std::string nested(int depth, bool objects) {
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
        outer.push_back(std::move(v));
        v = std::move(outer);
        if (depth == json::kMaxDepth) {
            EXPECT_EQ(*json::encode(v), nested(depth, false));
        }
    }
    auto over = json::encode(v);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, json::kTooDeep);
}

TEST(JsonValue, NumbersAndScalarsKeepTheirForm) {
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
