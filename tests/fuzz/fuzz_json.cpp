// The codec over any text: kept values and records with every kind of field,
// strict and lenient. Nesting past the limit is refused wherever it sits (a
// kept value, a field of the wrong kind, an unknown key), and whatever reads
// back encodes again and reads back the same.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/json.h"

namespace {

using namespace qmk;

struct Inner {
    std::string name;
    json::List<std::int64_t> ids;
    json::Value extra;
};

template <class V>
void describe(V& v, json::RecordOf<Inner> auto& r) {
    v("name", r.name);
    v("ids", r.ids);
    v("extra", r.extra);
}

struct Probe {
    std::string text;
    double amount = 0;
    std::uint32_t count = 0;
    bool flag = false;
    json::List<Inner> items;
    std::map<std::string, json::Value> bag;
    std::optional<Inner> one;
    json::Value payload;
};

template <class V>
void describe(V& v, json::RecordOf<Probe> auto& r) {
    v("text", r.text);
    v("amount", r.amount);
    v("count", r.count);
    v("flag", r.flag);
    v("items", r.items);
    v("bag", r.bag);
    v("one", r.one);
    v("payload", r.payload);
}

// The deepest nesting of objects and lists in the text, strings skipped.
int textDepth(std::string_view in) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        char ch = in[i];
        if (inString) {
            if (ch == '\\') ++i;
            else if (ch == '"') inString = false;
        } else if (ch == '"') {
            inString = true;
        } else if (ch == '[' || ch == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (ch == ']' || ch == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    for (json::DecodeOptions options : {json::Lenient, json::Strict}) {
        Probe probe;
        auto decoded = json::decode(in, probe, options);
        if (decoded && !options.firstValueOnly && textDepth(in) > json::kMaxDepth) __builtin_trap();
        if (decoded && !json::encodeIndented(probe)) __builtin_trap();
    }

    auto value = json::parse(in);
    if (!value) return 0;
    if (textDepth(in) > json::kMaxDepth) __builtin_trap();
    auto text = json::encode(*value);
    if (!text) __builtin_trap();
    auto again = json::parse(*text);
    if (!again || *again != *value) __builtin_trap();
    return 0;
}
