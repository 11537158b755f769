#!/usr/bin/env python3
"""Writes the simple (one-to-one) Unicode case mappings of UnicodeData.txt
as two sorted C++ tables: the Windows build's case mapping, the same data
glibc's C.UTF-8 locale maps with on Linux."""
import sys

source, target = sys.argv[1], sys.argv[2]
upper, lower = [], []
with open(source, encoding="utf-8") as f:
    for line in f:
        fields = line.rstrip("\n").split(";")
        if len(fields) < 14:
            continue
        code = int(fields[0], 16)
        if fields[12]:
            upper.append((code, int(fields[12], 16)))
        if fields[13]:
            lower.append((code, int(fields[13], 16)))

with open(target, "w", encoding="ascii") as out:
    out.write("// Generated from %s by cmake/unicode_case_table.py.\n" % source)
    for name, pairs in (("kUpper", upper), ("kLower", lower)):
        out.write("constexpr CaseMapping %s[] = {\n" % name)
        for a, b in sorted(pairs):
            out.write("    {0x%X, 0x%X},\n" % (a, b))
        out.write("};\n")
