#!/usr/bin/env python3
"""Writes the small GIF fixtures of the codec's tests and the seed corpus of
fuzz_gif_reader, byte by byte. Run from the repository root:

    python3 tests/data/gif/make_fixtures.py

The LZW data is written the plain way: a Clear before the table would make
the codes one bit wider, so every code is a root and the width never grows.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "..", "fuzz", "corpus", "fuzz_gif_reader")


def lzw(indexes, code_size):
    clear, end = 1 << code_size, (1 << code_size) + 1
    width = code_size + 1
    room = (1 << width) - (clear + 2) - 1  # roots before the width would grow
    codes, since_clear = [clear], 0
    for value in indexes:
        if since_clear == room:
            codes.append(clear)
            since_clear = 0
        codes.append(value)
        since_clear += 1
    codes.append(end)
    bits, count, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += width
        while count >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        data.append(bits & 0xFF)
    out = bytearray([code_size])
    for at in range(0, len(data), 255):
        chunk = data[at:at + 255]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\0")


def header(width, height, table, background=0, signature=b"GIF89a", bits=None):
    if bits is None:
        bits = max(0, (len(table) // 3 - 1).bit_length() - 1)
    packed = (0x80 if table else 0) | (bits << 4) | bits
    return signature + struct.pack("<HHBBB", width, height, packed, background, 0) + table


def control(transparent_index=None, delay=0):
    flags = 1 if transparent_index is not None else 0
    return b"\x21\xF9\x04" + struct.pack("<BHB", flags, delay, transparent_index or 0) + b"\0"


def comment(*blocks):
    return b"\x21\xFE" + b"".join(bytes([len(b)]) + b for b in blocks) + b"\0"


def image(width, height, indexes, code_size=2, local=b"", interlaced=False, left=0, top=0):
    bits = max(0, (len(local) // 3 - 1).bit_length() - 1) if local else 0
    packed = (0x80 | bits if local else 0) | (0x40 if interlaced else 0)
    order = list(range(height))
    if interlaced:
        order = [r for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for r in range(start, height, step)]
    stored = [indexes[r * width + c] for r in order for c in range(width)]
    return b"\x2C" + struct.pack("<HHHHB", left, top, width, height, packed) + local + lzw(stored, code_size)


FOUR = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 250, 250])
BLACK_WHITE = bytes([0, 0, 0, 255, 255, 255])
GRADIENT = [(x + y) % 4 for y in range(9) for x in range(11)]

SEEDS = {
    "still-four-colours.gif": header(11, 9, FOUR) + image(11, 9, GRADIENT) + b";",
    "interlaced.gif": header(11, 9, FOUR) + image(11, 9, GRADIENT, interlaced=True) + b";",
    "bilevel-nine-wide.gif": header(9, 2, BLACK_WHITE) + image(9, 2, [1, 0] * 9) + b";",
    "transparent-with-delay.gif": header(11, 9, FOUR) + control(2, 10) + image(11, 9, GRADIENT) + b";",
    "two-frames-local-table.gif": header(12, 12, FOUR, 3) + image(4, 4, [1] * 16)
    + control(0) + image(3, 2, [0, 1, 1, 0, 1, 0], local=bytes([9, 9, 9, 200, 100, 50]), left=2, top=3) + b";",
    "comments-everywhere.gif": header(2, 2, FOUR) + comment(b"one", b"two\0cut") + image(2, 2, [0, 1, 2, 3])
    + comment(b"after") + b";",
    "eight-bit-codes.gif": header(16, 16, bytes(range(256)) * 3, bits=7) + image(16, 16, list(range(256)), 8) + b";",
}

BAD = {
    "header-only.gif": header(4, 4, FOUR),
    "no-image.gif": header(4, 4, FOUR) + comment(b"nothing here") + b";",
    "no-colour-table.gif": header(2, 2, b"", bits=1) + image(2, 2, [0, 1, 2, 3]) + b";",
    "code-beyond-table.gif": header(2, 2, FOUR) + b"\x2C" + struct.pack("<HHHHB", 0, 0, 2, 2, 0)
    + bytes([2, 2, 0xCC, 0x01, 0]) + b";",
    "declared-65535-square.gif": header(2, 2, FOUR) + b"\x2C" + struct.pack("<HHHHB", 0, 0, 65535, 65535, 0)
    + lzw([0, 1, 2, 3], 2) + b";",
    "zero-width-frame.gif": header(2, 2, FOUR) + b"\x2C" + struct.pack("<HHHHB", 0, 0, 0, 2, 0)
    + lzw([0], 2) + b";",
}


def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write(CORPUS, {**SEEDS, **BAD})
    write(os.path.join(HERE, "bad"), BAD)
    sixteen = bytes(v for i in range(16) for v in (i * 17, 255 - i * 16, (i * 53) % 256))
    tiles = [((x // 4) + (y // 6)) % 16 for y in range(48) for x in range(64)]
    write(HERE, {"still-four-colours.gif": SEEDS["still-four-colours.gif"],
                 "two-frames-local-table.gif": SEEDS["two-frames-local-table.gif"],
                 "tiles-64x48-interlaced.gif": header(64, 48, sixteen) + control(5) + image(
                     64, 48, tiles, 4, interlaced=True) + b";"})
