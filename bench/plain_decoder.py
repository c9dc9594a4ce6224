#!/usr/bin/env python3
"""A plain P03 decoder, as a user would write one instead of running `p03 decode`: the same rules
and the same plain output, byte for byte, in straightforward Python (standard library only).
`./run bench` times it against `p03 decode` on one capture and checks that the outputs agree.

    plain_decoder.py [--chunk N] [--decimal SEP] < capture > listing
"""
import argparse
import re
import sys

REMOVED = b"\x00\x02\n\r\x11"  # NUL, STX, LF, CR, DC1: dropped from everything received
NAMES = ["NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF", "VT", "FF", "CR",
         "SO", "SI", "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB",
         "ESC", "FS", "GS", "RS", "US"]
UNDEFINED = {0x81, 0x8D, 0x8F, 0x90, 0x9D}  # no character in Windows-1252


def byte_text(b):
    if b < 32:
        return "<" + NAMES[b] + ">"
    if b == 127:
        return "<DEL>"
    if b in UNDEFINED:
        return "<%02X>" % b
    return bytes([b]).decode("cp1252")


TEXT = [byte_text(b) for b in range(256)]


def shown(data):
    """Received bytes as a terminal may show them."""
    return "".join(TEXT[b] for b in data)


DISPLAY = {1: "10", 2: "1", 3: "0,1", 4: "0,01", 5: "0,001", 6: "0,0001"}  # others: "0,01"
FACTOR_EXPONENT = {"10": 1, "1": 0, "0,1": -1, "0,01": -2, "0,001": -3, "0,0001": -4}
INCREMENT = {2: "2", 3: "5"}  # others: "1"


def number_pattern(sep):
    s = re.escape(sep.encode("utf-8"))
    return re.compile(rb"^ *([+-]?)([0-9]*)(?:" + s + rb"([0-9]*))?(?:[eE]([+-]?[0-9]+))? *$")


def format_weight(peso, exponent_of_factor, pattern, sep):
    """The weight times the factor in the general format (at most 15 significant digits), or None
    when the weight is not a number."""
    m = pattern.match(peso)
    if not m or not (m.group(2) or m.group(3)):
        return None
    exp_text = m.group(4)
    if exp_text is not None and abs(int(exp_text)) > 4900:
        return None
    fraction = (m.group(3) or b"").decode()
    digits = (m.group(2).decode() + fraction).lstrip("0")
    exponent = exponent_of_factor - len(fraction) + (int(exp_text) if exp_text else 0)
    if not digits:
        return "0"
    stripped = digits.rstrip("0")
    exponent += len(digits) - len(stripped)
    digits = stripped
    if len(digits) > 15:
        up = digits[15] >= "5"
        exponent += len(digits) - 15
        digits = digits[:15]
        if up:
            digits = str(int(digits) + 1)
        stripped = digits.rstrip("0")
        exponent += len(digits) - len(stripped)
        digits = stripped
    point = len(digits) + exponent  # digits before the separator
    sign = "-" if m.group(1) == b"-" else ""
    if point > 15 or point < -3:
        return sign + digits[0] + (sep + digits[1:] if len(digits) > 1 else "") + "E" + str(point - 1)
    if point <= 0:
        return sign + "0" + sep + "0" * -point + digits
    if point >= len(digits):
        return sign + digits + "0" * (point - len(digits))
    return sign + digits[:point] + sep + digits[point:]


def flag(value):
    return "True" if value else "False"


def batch_text(batch, payload, pattern, sep):
    """Returns the batch as printed, and whether its weight could not be read."""
    swa, swb, swc = batch[0], batch[1], batch[2]
    peso, tara = batch[3:9], batch[9:payload]
    display = DISPLAY.get(swa & 7, "0,01")
    lines = [
        "SWA = " + format(swa, "08b"),
        " Display = " + display,
        " Incremento = " + INCREMENT.get((swa >> 3) & 3, "1"),
        " Paridade Par = " + flag(swa & 0x80),
        "",
        "SWB = " + format(swb, "08b"),
        " Peso Liquido = " + flag(swb & 1),
        " Peso Negativo = " + flag(swb & 2),
        " Sobre Carga = " + flag(swb & 4),
        " Motion = " + flag(swb & 8),
        " Auto Zerado = " + flag(swb & 0x40),
        " Paridade Par = " + flag(swb & 0x80),
        "",
        "SWC = " + format(swc, "08b"),
        " Tecla Imprimir = " + flag(swc & 8),
        " Expandido = " + flag(swc & 0x10),
        " Paridade Par = " + flag(swc & 0x80),
        "",
        "Peso = " + shown(peso),
    ]
    weight = format_weight(peso, FACTOR_EXPONENT[display], pattern, sep)
    if weight is None:
        lines.append("error: '" + shown(peso) + "' is not a valid floating point value")
    else:
        lines.append("Peso Formatado = " + weight)
        lines.append("Tara = " + shown(tara))
    return shown(batch) + "\n" + "\n".join(lines) + "\n\n", weight is None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--chunk", type=int, default=0, help="deliveries of N bytes (default: all)")
    parser.add_argument("--decimal", default=",", help="decimal separator (default ',')")
    args = parser.parse_args()
    pattern = number_pattern(args.decimal)
    data = sys.stdin.buffer.read()
    step = args.chunk or max(len(data), 1)
    out = open(sys.stdout.fileno(), "w", encoding="utf-8", newline="\n", closefd=False)
    gathered = b""
    after_stx = False  # the gathered characters began right after an STX
    failed = False
    for pos in range(0, len(data), step):
        # Every STX starts a fresh batch; a batch is complete at 15 cleaned characters, or at 9
        # when a CR comes right behind them after an STX (a frame without tare).
        for k, piece in enumerate(data[pos:pos + step].split(b"\x02")):
            if k > 0:
                gathered = b""
                after_stx = True
            payload = 15
            if after_stx and len(gathered) <= 9:
                cr = piece.find(b"\r")
                while cr >= 0:
                    n = len(gathered) + len(piece[:cr].translate(None, REMOVED))
                    if n >= 9:
                        payload = 9 if n == 9 else 15
                        break
                    cr = piece.find(b"\r", cr + 1)
            gathered += piece.translate(None, REMOVED)
            if len(gathered) >= payload:
                text, bad = batch_text(gathered, payload, pattern, args.decimal)
                out.write(text)
                failed = failed or bad
                gathered = b""
                after_stx = False
    out.flush()
    if gathered:
        print("%d characters at the end did not complete a batch" % len(gathered), file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
