#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets, one folder per target, in each target's own input
layout (see the target's LLVMFuzzerTestOneInput). Run it again after changing a layout."""
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

STX, CR = b"\x02", b"\r"
SWA, SWB, SWC = b"\x2c", b"\x31", b"\x60"  # DISPLAY x 0.01, increment 1, net weight


def frame(peso, tara=b"000000", checksum=None):
    f = STX + SWA + SWB + SWC + peso + tara + CR
    if checksum is not None:
        f += bytes([checksum])
    return f


WORKED = frame(b"001234", checksum=0xA0)
CHECKSUM_2 = frame(b"001234", b"000098", checksum=2)
CHECKSUM_13 = frame(b"001234", b"000109", checksum=13)
LETTERS = frame(b"0012A4")
BLANK_TARE = STX + SWA + SWB + SWC + b"001234" + CR  # 11 bytes


def write(target, name, data):
    folder = os.path.join(here, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# receive_logic: mode (bit 0: "." separator; bits 1-2: delivery sizes whole / 1-4 / 1-20 / 1-64),
# four bytes of chunking seed, then records: tag%4==0 an encoder-built frame (three option bytes,
# six weight digits, six tare digits), otherwise tag>>2 raw bytes.
def raw(data):
    out = b""
    while data:
        piece, data = data[:63], data[63:]
        out += bytes([(len(piece) << 2) | 1]) + piece
    return out


def built(a, b, c, peso=b"001234", tara=b"000000"):
    return b"\x00" + bytes([a, b, c]) + peso + tara


def head(mode, seed=0x12345678):
    return bytes([mode]) + struct.pack("<I", seed)


write("receive_logic", "worked_frame_whole", head(0) + raw(WORKED))
write("receive_logic", "checksum_2_and_13_small_deliveries", head(2) + raw(CHECKSUM_2 + CHECKSUM_13))
write("receive_logic", "letters_in_weight_then_frame", head(4) + raw(LETTERS) + built(0x43, 1, 0))
write("receive_logic", "blank_tare_11_bytes_then_frame", head(6) + raw(BLANK_TARE) + built(0x03, 0x3F, 7))
write("receive_logic", "garbage_then_frame", head(0) + raw(b"xyz12") + built(0x5D, 0x21, 3, b"999999", b"000001"))
write("receive_logic", "joined_mid_frame", head(2, 7) + raw(b"34000000\r") + built(0x02, 0, 0, b"000007"))
write("receive_logic", "frames_back_to_back_point",
      head(7, 99) + built(0x45, 4, 1) + built(0x44, 8, 2, b"123456") + raw(WORKED) + built(0x7F, 0xFF, 0xFF))
write("receive_logic", "checksum_byte_alone", head(2, 3) + raw(WORKED) + raw(b"\xa0") + built(0x40, 1, 0))

# decoder: valor (4 bytes), t (bit 7: a 4-byte tamanho follows, else tamanho = (t & 0x3f) - 16;
# bit 6: initial value of the flags), then the text.
def dec(valor, tamanho, text, wide=False, before=False):
    t = (0x80 if wide else 0) | (0x40 if before else 0)
    if wide:
        return struct.pack("<iB", valor, t) + struct.pack("<i", tamanho) + text
    return struct.pack("<iB", valor, t | (tamanho + 16)) + text


write("decoder", "worked_payload", dec(44, 7, WORKED[1:16]))
write("decoder", "payload_with_checksum", dec(200, 8, WORKED[1:]))
write("decoder", "display_code_7", dec(300, 7, b"00100111"))
write("decoder", "letter_in_bits", dec(5, -1, b"0010a111", before=True))
write("decoder", "signed_codes", dec(1, 0, b"1 0+1-01"))
write("decoder", "removed_codes_only", dec(-1, 31, b"\x00\x02\n\r\x11" * 3))
write("decoder", "long_text", dec(-2147483648, 32, (bytes(range(256)) * 2)[:300], wide=True))
write("decoder", "short_buffer", dec(7, 3, b"ab"))

# encoder: SWB option byte, SWC option byte, display index, increment index, flags (bit 0 SWA
# parity, bit 1 checksum), width, then validos, campo, weight and tare, each with a 2-byte length.
def enc(swb, swc, disp, inc, flags, width, validos, campo, peso, tara):
    out = bytes([swb, swc, disp, inc, flags, width])
    for t in (validos, campo, peso, tara):
        out += struct.pack("<H", len(t)) + t
    return out


write("encoder", "worked_frame", enc(1, 0, 3, 0, 2, 6, b"0123456789", b"012,34", b"012,34", b"000000"))
write("encoder", "checksum_2", enc(1, 0, 3, 0, 2, 6, b"0123456789", b"001234", b"001234", b"000098"))
write("encoder", "checksum_13", enc(1, 0, 3, 0, 2, 6, b"0123456789", b"001234", b"001234", b"000109"))
write("encoder", "letters_in_weight", enc(1, 0, 3, 0, 0, 6, b"abc", b"12A4", b"12A4", b"000000"))
write("encoder", "blank_tare_11_bytes", enc(1, 0, 3, 0, 0, 6, b"", b"      ", b"012,34", b"      "))
write("encoder", "blank_tare_checksum_refused", enc(1, 0, 3, 0, 2, 6, b"", b"", b"012,34", b"      "))
write("encoder", "every_flag", enc(0x3F, 7, 5, 2, 3, 8, b"0123456789", b"9", b"999,99", b"123456"))
write("encoder", "indexes_out_of_range", enc(0, 0, 9, 200, 0, 0, b"x", b"x", b"1", b"2"))
write("encoder", "long_texts", enc(2, 2, 1, 1, 2, 255, bytes(range(256)) * 2, b"7" * 300,
                                   b" " * 254 + b"12345678", b"0" * 256 + b"1"))

# frame_cutting: mode (bits 0-1: classic / standard / either rules; bits 2-4: the line falls quiet
# once in that many deliveries, 0 never), four bytes of chunking seed, then the stream as it is.
GROSS = b"\x02\x2c\x30\x20001234000000\r\x2b"  # the standard frame of 12.34 kg, with its checksum
BARE = GROSS[:-1]
write("frame_cutting", "classic_frames_and_checksums", head(0 | 1 << 2) + WORKED + CHECKSUM_2 + CHECKSUM_13 + BLANK_TARE)
write("frame_cutting", "standard_without_checksum_quiet_often", head(1 | 1 << 2, 5) + BARE * 4 + GROSS)
write("frame_cutting", "either_noise_and_cut_frames", head(2 | 3 << 2, 9) + b"\x7f\x02\x2c" + BARE[:9] + GROSS + b"\x02\r\x02")
write("frame_cutting", "nul_flood_inside_a_frame", head(0, 11) + b"\x02\x2c" + b"\x00" * 200 + WORKED)
