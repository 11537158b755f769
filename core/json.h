// The JSON codec of every store file and every API reply.
//
// Each record type lists its fields once, in a `describe` function found by
// argument-dependent lookup:
//
//     template <class V> void describe(V& v, json::RecordOf<User> auto& u) {
//         v("id", u.id);
//         v("lastLogin", u.lastLogin, json::OmitEmpty);
//     }
//
// The encoder and the fingerprints hand it a const record, the decoder a
// mutable one.
//
// The encoder writes straight into a string: record keys in declaration
// order, map keys sorted, "<", ">" and "&" escaped, invalid UTF-8 written as
// U+FFFD, floats in their shortest round-trip form ("100", not "100.0").
// The decoder matches keys without regard to letter case; in strict mode an
// unknown key is an error, in lenient mode it is ignored.
//
// The codec is in four parts: json_types.h (lists, modes, traits),
// json_encode.h, json_pieces.h (kept pieces and fingerprints) and
// json_decode.h; subsystems include this header only.
#pragma once

#include "core/json_types.h"
#include "core/json_pieces.h"
#include "core/json_encode.h"
#include "core/json_decode.h"
