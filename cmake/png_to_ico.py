#!/usr/bin/env python3
"""Makes a Windows icon file from a PNG picture: one PNG-compressed image
for each size Windows asks for (16 and 32 px in lists and title bars, 48
in Explorer's icon views, 256 in large views and the taskbar at high DPI).
Plain Python (zlib), so the build needs no imaging library.

Usage: png_to_ico.py PICTURE.png OUT.ico"""
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)


def read_png(data):
    """Width, height and rows of RGBA pixels (8 bits a channel)."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG file')
    at, idat, palette, transparency = 8, b'', None, None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
        elif kind == b'PLTE':
            palette = body
        elif kind == b'tRNS':
            transparency = body
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError('only 8-bit, non-interlaced pictures are read (depth %d, colour %d)' % (depth, colour))
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
        pixels = []
        for x in range(width):
            v = line[x * channels:(x + 1) * channels]
            if colour == 6:
                pixels.append(tuple(v))
            elif colour == 2:
                pixels.append((v[0], v[1], v[2], 255))
            elif colour == 0:
                pixels.append((v[0], v[0], v[0], 255))
            elif colour == 4:
                pixels.append((v[0], v[0], v[0], v[1]))
            else:
                i = v[0]
                alpha = transparency[i] if transparency and i < len(transparency) else 255
                pixels.append((palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], alpha))
        rows.append(pixels)
    return width, height, rows


def resized(width, height, rows, size):
    """The picture at size x size: each target pixel the average of the
    source area it covers (bilinear when enlarging), colours weighted by
    their opacity so transparent edges do not darken."""
    out = []
    sx, sy = width / size, height / size
    for ty in range(size):
        line = []
        for tx in range(size):
            if sx >= 1 and sy >= 1:
                x0, x1 = tx * sx, (tx + 1) * sx
                y0, y1 = ty * sy, (ty + 1) * sy
                taps = []
                for y in range(int(y0), min(height, int(-(-y1 // 1)))):
                    wy = min(y + 1, y1) - max(y, y0)
                    for x in range(int(x0), min(width, int(-(-x1 // 1)))):
                        wx = min(x + 1, x1) - max(x, x0)
                        if wx > 0 and wy > 0:
                            taps.append((rows[y][x], wx * wy))
            else:
                fx = min(max((tx + 0.5) * sx - 0.5, 0), width - 1)
                fy = min(max((ty + 0.5) * sy - 0.5, 0), height - 1)
                x, y = int(fx), int(fy)
                ax, ay = fx - x, fy - y
                x2, y2 = min(x + 1, width - 1), min(y + 1, height - 1)
                taps = [(rows[y][x], (1 - ax) * (1 - ay)), (rows[y][x2], ax * (1 - ay)),
                        (rows[y2][x], (1 - ax) * ay), (rows[y2][x2], ax * ay)]
            total = sum(w for _, w in taps) or 1
            alpha = sum(p[3] * w for p, w in taps)
            if alpha <= 0:
                line.append((0, 0, 0, 0))
                continue
            rgb = tuple(round(sum(p[c] * p[3] * w for p, w in taps) / alpha) for c in range(3))
            line.append(rgb + (round(alpha / total),))
        out.append(line)
    return out


def write_png(size, rows):
    raw = b''.join(b'\0' + bytes(c for p in line for c in p) for line in rows)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    source = open(sys.argv[1], 'rb').read()
    try:
        width, height, rows = read_png(source)
    except ValueError as e:
        sys.exit('%s: %s' % (sys.argv[1], e))
    images = [write_png(s, resized(width, height, rows, s)) for s in SIZES]
    header = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b''
    for s, png in zip(SIZES, images):
        # Sizes of 256 and more are written as 0.
        entries += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    with open(sys.argv[2], 'wb') as out:
        out.write(header + entries + b''.join(images))


if __name__ == '__main__':
    main()
