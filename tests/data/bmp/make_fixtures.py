#!/usr/bin/python3
"""Writes the small BMP fixtures of the BMP codec tests.

  make_fixtures.py

Good files go to tests/data/bmp/ and, as seeds, to fuzz/corpus/fuzz_bmp_reader/;
files the reader must refuse go to tests/data/bmp/bad/. Every file is built
field by field here; run the script again after changing it.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "..", "fuzz", "corpus", "fuzz_bmp_reader")


def file_header(data_offset, file_size=0):
    # type "BM", file size, two reserved words, offset of the pixels
    return b"BM" + struct.pack("<IHHI", file_size, 0, 0, data_offset)


def info_header(width, height, bits, compression=0, colours=0, size=40, extra=b""):
    # size, width, height, planes, bits, compression, image size,
    # pixels per metre (x, y), colours used, important colours
    header = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, 0, 2835, 2835, colours, 0)
    return header + extra + bytes(size - 40 - len(extra))


def core_header(width, height, bits):
    # size 12, width and height in 16 bits, planes, bits
    return struct.pack("<IHHHH", 12, width, height, 1, bits)


def palette(colours, entry=4):
    # (red, green, blue) tuples stored blue, green, red (+ a zero byte)
    return b"".join(bytes([b, g, r]) + bytes(entry - 3) for r, g, b in colours)


def bmp(header, table, pixels, core=False):
    offset = 14 + len(header) + len(table)
    return file_header(offset, offset + len(pixels)) + header + table + pixels


GREYS = [(v, v, v) for v in range(0, 256, 17)]  # 16 entries

# RLE8, 8 x 4: a run, an end of line, a literal of 3 (padded), a delta
# (2 right, 1 up) that skips pixels, a run cut at the row's end, end of bitmap.
RLE8 = bytes([4, 1, 0, 0, 0, 3, 5, 6, 7, 0, 0, 2, 2, 1, 20, 9, 0, 1])
# RLE4, 8 x 2: a run of alternating nibbles, a literal of 3 packed in 2
# bytes, an end of line, a run of 8, end of bitmap.
RLE4 = bytes([5, 0x1F, 0, 3, 0x23, 0x40, 0, 0, 8, 0x77, 0, 1])

GOOD = {
    "rle8-delta-literal-clipped-run.bmp": bmp(info_header(8, 4, 8, 1, 16), palette(GREYS), RLE8),
    "rle4-runs-and-literal.bmp": bmp(info_header(8, 2, 4, 2, 16), palette(GREYS), RLE4),
    "masks-565-after-40-byte-header.bmp": bmp(
        info_header(2, 2, 16, 3), struct.pack("<III", 0xF800, 0x07E0, 0x001F),
        struct.pack("<HH", 0xF800, 0x07E0) + struct.pack("<HH", 0x001F, 0xFFFF)),
    # V5 header: red in the top byte, green in bits 8-15, blue in bits 16-23
    "masks-inside-v5-header.bmp": bmp(
        info_header(2, 1, 32, 3, size=124, extra=struct.pack("<III", 0xFF000000, 0x0000FF00, 0x00FF0000)), b"",
        struct.pack("<II", 0x11002233, 0x44005566)),
    "top-down-24-bit.bmp": bmp(info_header(1, -2, 24), b"", bytes([255, 0, 0, 0, 0, 0, 255, 0])),
    "core-header-4-bit.bmp": bmp(core_header(3, 1, 4), palette(GREYS, 3), bytes([0x1F, 0x80, 0, 0])),
    "pal1-red-and-blue.bmp": bmp(info_header(9, 1, 1), palette([(255, 0, 0), (0, 0, 255)]), bytes([0xAA, 0x80, 0, 0])),
}

RGB24 = bmp(info_header(4, 4, 24), b"", bytes(range(48)))

BAD = {
    "truncated-24-bit-rows.bmp": RGB24[:-20],
    "pixel-offset-past-the-end.bmp": file_header(4096) + info_header(4, 4, 24) + bytes(48),
    "declares-100000-by-100000.bmp": bmp(info_header(100000, 100000, 24), b"", bytes(64)),
    "rle8-stored-top-down.bmp": bmp(info_header(8, -4, 8, 1, 16), palette(GREYS), RLE8),
    "depth-64.bmp": bmp(info_header(2, 2, 64), b"", bytes(32)),
    "embedded-jpeg.bmp": bmp(info_header(2, 2, 24, 4), b"", b"\xff\xd8\xff\xe0" + bytes(12)),
    "negative-width.bmp": bmp(info_header(-4, 4, 24), b"", bytes(48)),
    "height-zero.bmp": bmp(info_header(4, 0, 24), b"", bytes(48)),
    "palette-beyond-the-data.bmp": file_header(0) + info_header(4, 4, 8, 0, 200) + bytes(40),
    "header-ends-early.bmp": file_header(54) + info_header(4, 4, 24)[:20],
    "rle8-ends-without-end-of-bitmap.bmp": bmp(info_header(8, 4, 8, 1, 16), palette(GREYS), RLE8[:8]),
}


def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


write(HERE, GOOD)
write(os.path.join(HERE, "bad"), BAD)
write(CORPUS, GOOD)
write(CORPUS, {"rgb24-4x4.bmp": RGB24})
