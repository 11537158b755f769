#!/usr/bin/env python3
"""Wraps a PNG picture as a Windows icon file (one PNG-compressed image)."""
import struct
import sys

png = open(sys.argv[1], 'rb').read()
if png[:8] != b'\x89PNG\r\n\x1a\n':
    sys.exit('not a PNG file: ' + sys.argv[1])
width, height = struct.unpack('>II', png[16:24])
# Sizes of 256 and more are written as 0.
header = struct.pack('<HHH', 0, 1, 1)
entry = struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
with open(sys.argv[2], 'wb') as out:
    out.write(header + entry + png)
