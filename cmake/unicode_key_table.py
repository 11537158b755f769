#!/usr/bin/env python3
"""Writes the tables of core's name key from UnicodeData.txt: the full
compatibility decomposition of every character that has one, the canonical
combining classes, and the ranges of letters, marks and digits (the
characters the key keeps)."""
import sys

source, target = sys.argv[1], sys.argv[2]
decomposition, combining, kept = {}, {}, []
range_start = None
with open(source, encoding="utf-8") as f:
    for line in f:
        fields = line.rstrip("\n").split(";")
        if len(fields) < 15:
            continue
        code, name, category = int(fields[0], 16), fields[1], fields[2]
        # Large blocks (CJK, Hangul, Tangut) are given as a First/Last pair.
        if name.endswith(", First>"):
            range_start = code
            continue
        first = range_start if name.endswith(", Last>") else code
        range_start = None
        if category[0] in "LMN":
            if kept and kept[-1][1] + 1 == first:
                kept[-1][1] = code
            else:
                kept.append([first, code])
        if fields[3] != "0":
            combining[code] = int(fields[3])
        if fields[5]:
            parts = fields[5].split()
            if parts[0].startswith("<"):
                parts = parts[1:]
            decomposition[code] = [int(p, 16) for p in parts]


def expand(code):
    if code not in decomposition:
        return [code]
    out = []
    for part in decomposition[code]:
        out.extend(expand(part))
    return out


with open(target, "w", encoding="ascii") as out:
    out.write("// Generated from %s by cmake/unicode_key_table.py.\n" % source)
    pool, entries = [], []
    for code in sorted(decomposition):
        parts = expand(code)
        entries.append((code, len(pool), len(parts)))
        pool.extend(parts)
    out.write("constexpr char32_t kDecompositionPool[] = {\n")
    for i in range(0, len(pool), 12):
        out.write("    " + ", ".join("0x%X" % p for p in pool[i:i + 12]) + ",\n")
    out.write("};\n")
    out.write("constexpr Decomposition kDecompositions[] = {\n")
    for code, at, n in entries:
        out.write("    {0x%X, %d, %d},\n" % (code, at, n))
    out.write("};\n")
    out.write("constexpr CombiningClass kCombiningClasses[] = {\n")
    for code in sorted(combining):
        out.write("    {0x%X, %d},\n" % (code, combining[code]))
    out.write("};\n")
    out.write("constexpr RuneRange kKeptRanges[] = {\n")
    for lo, hi in kept:
        out.write("    {0x%X, 0x%X},\n" % (lo, hi))
    out.write("};\n")
