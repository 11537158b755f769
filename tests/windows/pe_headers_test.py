#!/usr/bin/env python3
"""Reads the PE headers of the Windows programs: both are windowless (GUI
subsystem) and carry a version resource and a manifest that asks for the
UTF-8 code page, per-monitor DPI awareness and long paths; the program also
carries its icon, in the four sizes Windows shows. Exits non-zero, naming what is missing, otherwise."""
import struct
import sys

RT_ICON_GROUP, RT_VERSION, RT_MANIFEST = 14, 16, 24
GUI_SUBSYSTEM = 2


def sections(data, pe):
    count = struct.unpack_from('<H', data, pe + 6)[0]
    optional_size = struct.unpack_from('<H', data, pe + 20)[0]
    table = pe + 24 + optional_size
    out = []
    for i in range(count):
        at = table + 40 * i
        vsize, vaddr, rawsize, rawptr = struct.unpack_from('<IIII', data, at + 8)
        out.append((vaddr, max(vsize, rawsize), rawptr))
    return out


def file_offset(secs, rva):
    for vaddr, size, rawptr in secs:
        if vaddr <= rva < vaddr + size:
            return rva - vaddr + rawptr
    raise ValueError('address outside every section: %#x' % rva)


def resources(path):
    data = open(path, 'rb').read()
    if data[:2] != b'MZ':
        raise ValueError('not a Windows program')
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        raise ValueError('no PE header')
    opt = pe + 24
    magic = struct.unpack_from('<H', data, opt)[0]
    if magic != 0x20B:
        raise ValueError('not a 64-bit program')
    subsystem = struct.unpack_from('<H', data, opt + 68)[0]
    # The data directories follow the 112 bytes of PE32+ fields; resources are entry 2.
    res_rva, res_size = struct.unpack_from('<II', data, opt + 112 + 8 * 2)
    secs = sections(data, pe)
    found = {}
    if res_rva == 0:
        return subsystem, found
    base = file_offset(secs, res_rva)

    def entries(at):
        named, ids = struct.unpack_from('<HH', data, at + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from('<II', data, at + 16 + 8 * i)
            yield name, target

    for type_id, type_target in entries(base):
        if not type_target & 0x80000000:
            continue
        for _, name_target in entries(base + (type_target & 0x7FFFFFFF)):
            if not name_target & 0x80000000:
                continue
            for _, leaf in entries(base + (name_target & 0x7FFFFFFF)):
                rva, size = struct.unpack_from('<II', data, base + leaf)
                at = file_offset(secs, rva)
                found.setdefault(type_id, []).append(data[at:at + size])
    return subsystem, found


# Lists and title bars, Explorer's icon view, large views at high DPI.
ICON_SIZES = [16, 32, 48, 256]


def icon_sizes(group):
    """The pixel sizes an icon group lists (a width of 0 stands for 256)."""
    count = struct.unpack_from('<H', group, 4)[0]
    return sorted(group[6 + 14 * i] or 256 for i in range(count))


def check(path, needs_icon):
    problems = []
    subsystem, found = resources(path)
    if subsystem != GUI_SUBSYSTEM:
        problems.append('subsystem %d, not the windowless GUI subsystem' % subsystem)
    if RT_VERSION not in found:
        problems.append('no version resource')
    elif 'Quillmark'.encode('utf-16-le') not in found[RT_VERSION][0]:
        problems.append('the version resource does not name Quillmark')
    if needs_icon and RT_ICON_GROUP not in found:
        problems.append('no icon')
    elif needs_icon:
        sizes = icon_sizes(found[RT_ICON_GROUP][0])
        if sizes != ICON_SIZES:
            problems.append('the icon holds the sizes %s, not %s' % (sizes, ICON_SIZES))
    manifests = found.get(RT_MANIFEST, [])
    if len(manifests) != 1:
        problems.append('%d manifests, not one' % len(manifests))
    else:
        text = manifests[0].decode('utf-8', 'replace')
        for want in ('<activeCodePage', '>UTF-8<', 'PerMonitorV2', '<longPathAware', 'asInvoker'):
            if want not in text:
                problems.append('the manifest lacks ' + want)
    return problems


def main():
    failed = False
    for arg in sys.argv[1:]:
        path, _, kind = arg.partition('=')
        problems = check(path, kind != 'no-icon')
        for p in problems:
            print('%s: %s' % (path, p))
        failed |= bool(problems)
        if not problems:
            print('%s: windowless, with version, manifest%s' % (path, '' if kind == 'no-icon' else ' and icon'))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
