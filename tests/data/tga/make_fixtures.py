#!/usr/bin/python3
"""Makes the Targa fixtures the shared suites lack, byte by byte (no Debian
tool writes or reads depths 1 and 4, extension areas with every field, or
colour maps of more than 256 entries). Run from this folder; the files are
kept in the repository, so this documents (and can repeat) how they were
made. bad/ holds files that must be refused.
"""
import struct

SIGNATURE = b"TRUEVISION-XFILE.\0"


def header(image_type, depth, width, height, descriptor=0x20, map_type=0, map_first=0, map_length=0,
           map_bits=0, image_id=b""):
    return struct.pack("<BBBHHBHHHHBB", len(image_id), map_type, image_type, map_first, map_length, map_bits,
                       0, 0, width, height, depth, descriptor) + image_id


def extension(author=b"", job=b"", date=(0, 0, 0, 0, 0, 0), key=(0, 0, 0), aspect=(0, 0), gamma=(0, 0)):
    area = bytearray(495)
    struct.pack_into("<H", area, 0, 495)
    area[2:2 + len(author)] = author
    struct.pack_into("<6H", area, 367, *date)
    area[379:379 + len(job)] = job
    area[470:474] = bytes([0, *key])
    struct.pack_into("<HHHH", area, 474, *aspect, *gamma)
    return bytes(area)


def with_footer(body, area):
    return body + area + struct.pack("<II", len(body), 0) + SIGNATURE


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


# Depth 1, 10 x 2, top-down: row 0 bits 1010101010, row 1 all set (1 = white).
write("depth1-extension.tga", with_footer(
    header(3, 1, 10, 2, image_id=b"one bit") + bytes([0b10101010, 0b10000000, 0xFF, 0xC0]),
    extension(b"Ann Author", b"Job name", (5, 17, 2021, 13, 45, 30), (10, 20, 30), (3, 2), (10, 45))))
# Depth 4, 5 x 2, bottom-up, a 16-entry map: indexes 0..4 on the bottom row,
# 15 14 13 12 11 on the top row; the extension's month is 13 (not a date).
cmap = b"".join(bytes([i * 16, 255 - i * 16, i]) for i in range(16))
write("depth4-bad-month.tga", with_footer(
    header(1, 4, 5, 2, descriptor=0, map_type=1, map_length=16, map_bits=24) + cmap +
    bytes([0x01, 0x23, 0x40, 0xFE, 0xDC, 0xB0]),
    extension(b"", b"", (13, 1, 2020, 0, 0, 0), (0, 0, 0), (0, 0), (0, 0))))
# 300 map entries of 24 bits from entry 0: entries past 255 are skipped, so
# the pixels (indexes 5 and 255) start where they should.
big_map = b"".join(bytes([i % 256, (i * 7) % 256, (i * 13) % 256]) for i in range(300))
write("map-300-entries.tga", header(1, 8, 2, 1, map_type=1, map_length=300, map_bits=24) + big_map + bytes([5, 255]))
# An extension offset past the end: the defaults.
write("extension-past-end.tga", header(2, 24, 1, 1) + bytes([1, 2, 3]) + struct.pack("<II", 5000, 0) + SIGNATURE)

write("bad/type-5.tga", header(5, 24, 1, 1) + bytes(3))
write("bad/depth-7.tga", header(2, 7, 1, 1) + bytes(3))
write("bad/width-0.tga", header(2, 24, 0, 1) + bytes(3))
write("bad/rle-depth-1.tga", header(11, 1, 8, 1) + bytes([0x80, 0xFF]))
write("bad/bomb.tga", header(10, 24, 65535, 65535) + bytes([0xFF, 1, 2, 3]) * 4)
write("bad/truncated.tga", header(2, 24, 4, 4) + bytes(20))
