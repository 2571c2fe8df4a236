#!/usr/bin/python3
"""Makes the icon and cursor fixtures the shared suites lack. Run from this
folder; the files are kept in the repository, so this documents (and can
repeat) how they were made.

netpbm's ppmtowinicon (Debian's netpbm) writes a 4-bit icon with an AND
mask; the 4-bit cursor is that icon with its type word set to 2 and its
planes and bit-count fields set to the hot spot (no Debian tool writes
cursors). The other cases are built byte by byte. bad/ holds files that
must be refused.
"""
import os
import struct
import subprocess


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


def tool(args, data=b""):
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout


# 16 x 16, 16 colours; the mask (white = opaque for ppmtowinicon's -andpgms)
# hides the top-left 4 x 4.
pixels = bytearray(b"P6 16 16 255\n")
for y in range(16):
    for x in range(16):
        pixels += bytes([(x // 4) * 80, (y // 8) * 200, 128 if (x + y) % 2 else 0])
mask = bytearray(b"P5 16 16 255\n")
for y in range(16):
    for x in range(16):
        mask.append(0 if x < 4 and y < 4 else 255)
with open("/tmp/ico-fixture-pixels.ppm", "wb") as f:
    f.write(bytes(pixels))
with open("/tmp/ico-fixture-mask.pgm", "wb") as f:
    f.write(bytes(mask))
icon = tool(["ppmtowinicon", "-andpgms", "/tmp/ico-fixture-pixels.ppm", "/tmp/ico-fixture-mask.pgm"])
write("netpbm-4bit.ico", icon)
cursor = bytearray(icon)
struct.pack_into("<H", cursor, 2, 2)
struct.pack_into("<HH", cursor, 6 + 4, 5, 7)  # hot spot 5, 7
write("netpbm-4bit.cur", bytes(cursor))
# A plain BMP is an icon stream too.
write("bmp-stream.ico", tool(["ppmtobmp", "/tmp/ico-fixture-pixels.ppm"]))
os.remove("/tmp/ico-fixture-pixels.ppm")
os.remove("/tmp/ico-fixture-mask.pgm")


def directory(kind, entries):
    return struct.pack("<HHH", 0, kind, len(entries)) + b"".join(entries)


def entry(width, height, colours, planes, bits, size, offset):
    return struct.pack("<BBBBHHII", width, height, colours, 0, planes, bits, size, offset)


def info(width, height, bits, size=40):
    return struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, 0, 0, 0, 0, 0, 0) + bytes(size - 40)


def single(kind, width, height, colours, planes, bits, body):
    return directory(kind, [entry(width, height, colours, planes, bits, len(body), 22)]) + body


# 1 bit, 8 x 2 (rows bottom-up, padded to 4 bytes): the top row's XOR is
# 0 1 0 1 0 0 0 0 and its AND 1 1 0 0 ...: a transparent pixel (AND 1,
# XOR 0), an inverting one (AND 1, XOR 1), then black, white. The bottom
# row is white and opaque.
table = bytes([0, 0, 0, 0, 255, 255, 255, 0])
xor = bytes([0xFF, 0, 0, 0]) + bytes([0b01010000, 0, 0, 0])
and_ = bytes([0, 0, 0, 0]) + bytes([0b11000000, 0, 0, 0])
write("and-xor-1bit.ico", single(1, 8, 2, 2, 1, 1, info(8, 4, 1) + table + xor + and_))
# 24 bits, 2 x 2, with an AND mask hiding the top-left pixel.
xor24 = bytes([1, 2, 3, 4, 5, 6, 0, 0]) + bytes([7, 8, 9, 10, 11, 12, 0, 0])
and24 = bytes([0, 0, 0, 0]) + bytes([0x80, 0, 0, 0])
write("and-24bit.ico", single(1, 2, 2, 0, 1, 24, info(2, 4, 24) + xor24 + and24))
# An entry of 32 against a header of 48 x 96: 48 x 48 (8 bits, all index 1).
body = info(48, 96, 8) + bytes([0, 0, 0, 0, 10, 20, 30, 0]) + bytes(254 * 4) + bytes([1]) * (48 * 48) + bytes(8 * 48)
write("entry-32-header-48.ico", single(1, 32, 32, 0, 1, 8, body))
# Entry size 0 x 0: the header's 16 and 32 / 2 (4 bits, index 2 everywhere).
body = info(16, 32, 4) + bytes([0, 0, 0, 0] * 2 + [50, 60, 70, 0] + [0, 0, 0, 0] * 13) + bytes([0x22]) * (8 * 16) + bytes(4 * 16)
write("entry-0-uses-header.ico", single(1, 0, 0, 0, 1, 4, body))
# A cursor whose colour count (2) says 1 bit while its bitmap is 8 bits:
# the layout follows the 8 bits.
body = info(4, 8, 8) + bytes([0, 0, 0, 0, 255, 255, 255, 0]) + bytes([1, 0, 1, 0]) * 4 + bytes(4 * 4)
write("cursor-count-2-bits-8.cur", single(2, 4, 4, 2, 1, 2, body))
# A 32-bit icon with alpha (the AND mask is ignored): 2 x 1, alpha 255, 0x40.
body = info(2, 2, 32) + bytes([10, 20, 30, 255, 40, 50, 60, 0x40]) + bytes([0xC0, 0, 0, 0])
write("alpha-32bit.ico", single(1, 2, 1, 0, 1, 32, body))
# A 124-byte (V5) header: the colour table and pixels follow it.
body = info(2, 4, 8, 124) + bytes([0, 0, 0, 0, 90, 80, 70, 0]) + bytes(254 * 4) + bytes([1, 0, 0, 0, 0, 1, 0, 0]) + bytes(8)
write("v5-header-8bit.ico", single(1, 2, 2, 0, 1, 8, body))

# A PNG entry (as Vista-style icons store their largest image).
png = tool(["pnmtopng"], b"P6 2 2 255\n" + bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9]))
write("png-entry.ico", directory(1, [entry(2, 2, 0, 1, 32, len(png), 22)]) + png)

write("bad/xor-past-data.ico", single(1, 16, 16, 0, 1, 24, info(16, 32, 24) + bytes(100)))
write("bad/no-bit-depth.ico", single(1, 4, 4, 0, 1, 0, info(4, 8, 0) + bytes(64)))
write("bad/header-size-8.ico", single(1, 4, 4, 0, 1, 8, struct.pack("<I", 8) + bytes(100)))
write("bad/offset-past-end.ico", directory(1, [entry(4, 4, 0, 1, 8, 100, 4000)]) + bytes(20))
write("bad/depth-7.cur", single(2, 4, 4, 0, 0, 0, info(4, 8, 7) + bytes(200)))
