#!/usr/bin/env python3
"""Writes a capture of N P03 frames to standard output, the same every time: every display
position, increment and a few flags, half of the frames with their checksum; every 997th frame
has control codes and bytes above 127 in its tare, every 1000th a letter in its weight, every
250th has no tare field (a blank tare, no checksum), and every 500th is preceded by a few bytes of
line noise.

    make_capture.py N > capture
"""
import sys


def frame(i):
    swa = 0x20 | (i % 6 + 1) | ((i % 3 + 1) << 3) | (0x80 if i & 1 else 0)
    swb = 0x30 | 1 | (2 if i & 2 else 0) | (8 if i & 4 else 0)
    swc = 0x60
    peso = b"%06d" % (100000 + i % 900000)
    if i % 1000 == 999:
        peso = peso[:2] + b"A" + peso[3:]
    tara = b"\x1b[2J\x81\xe9" if i % 997 == 996 else b"000000"
    if i % 250 == 248:
        tara = b""
    f = bytes([2, swa, swb, swc]) + peso + tara + b"\r"
    if i & 1 and tara:
        numbers = int(peso) + int(tara) if peso.isdigit() and tara.isdigit() else 0
        f += bytes([(swa + swb + swc + numbers + 17) & 0xFF])
    if i % 500 == 499:
        f = b"\x7f\x00\xa0~" + f
    return f


def main():
    count = int(sys.argv[1])
    sys.stdout.buffer.write(b"".join(frame(i) for i in range(count)))


if __name__ == "__main__":
    main()
