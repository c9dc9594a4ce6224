#!/usr/bin/python3
"""Packs PNG pictures into one Windows icon file (.ico), each picture as it stands.

    make_ico.py OUT.ico IN-16.png IN-32.png ...

Windows (Vista on) reads PNG pictures inside an icon of any size; sizes above 255 are written as 0.
"""
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG picture")
    return struct.unpack(">II", data[16:24])


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    pictures = [open(path, "rb").read() for path in sys.argv[2:]]
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    entries, bodies = b"", b""
    for data in pictures:
        width, height = png_size(data)
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        bodies += data
        offset += len(data)
    with open(sys.argv[1], "wb") as out:
        out.write(header + entries + bodies)


if __name__ == "__main__":
    main()
