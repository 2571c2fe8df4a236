#!/usr/bin/env python3
"""Makes the PNG fixtures of tests/data/png and the seed corpus of
fuzz/corpus/fuzz_png_reader, byte by byte (zlib and struct only), so that no
file depends on the library the codec is built on.

Run from anywhere: python3 tests/data/png/make-fixtures.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "..", "fuzz", "corpus", "fuzz_png_reader")
SIGNATURE = bytes([137, 80, 78, 71, 13, 10, 26, 10])

# Adam7: (first column, first row, column step, row step) of each pass.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data=b""):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def ihdr(width, height, depth, colour_type, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace))


def pack(samples, depth):
    """A row of samples at `depth` bits each, most significant first."""
    if depth >= 8:
        return b"".join(s.to_bytes(depth // 8, "big") for s in samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc, bits = (acc << depth) | s, bits + depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def image_data(pixels, width, height, depth, channels, interlace):
    """pixels[y][x] is a tuple of `channels` samples; filter 0 on every row."""
    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        if x0 >= width or y0 >= height:
            continue
        for y in range(y0, height, dy):
            samples = [s for x in range(x0, width, dx) for s in pixels[y][x]]
            raw += b"\0" + pack(samples, depth)
    return zlib.compress(bytes(raw), 9)


def png(width, height, depth, colour_type, pixels, extra=b"", interlace=0, idat=None, tail=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    data = image_data(pixels, width, height, depth, channels, interlace) if idat is None else idat
    end = chunk(b"IEND") if tail is None else tail
    return SIGNATURE + ihdr(width, height, depth, colour_type, interlace) + extra + chunk(b"IDAT", data) + end


def grid(width, height, f):
    return [[f(x, y) for x in range(width)] for y in range(height)]


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def good_fixtures():
    """Files every reader path must decode (whole, trickled, twice)."""
    bw = chunk(b"PLTE", bytes([255, 255, 255, 0, 0, 0]))
    checker = grid(9, 5, lambda x, y: ((x + y) % 2,))
    yield "palette-1bit-white-black.png", png(9, 5, 1, 3, checker, bw)
    yield "palette-1bit-colours-trns.png", png(
        9, 5, 1, 3, checker, chunk(b"PLTE", bytes([0xEE, 0xFF, 0x22, 0x22, 0x66, 0xFF])) + chunk(b"tRNS", b"\x80"))
    yield "rgb16-colour-key.png", png(
        6, 4, 16, 2, grid(6, 4, lambda x, y: (x * 10000, y * 20000, 0xFFFF) if x != 2 else (1, 2, 3)),
        chunk(b"tRNS", struct.pack(">HHH", 1, 2, 3)))
    yield "rgba-adam7-13x11.png", png(
        13, 11, 8, 6, grid(13, 11, lambda x, y: (x * 19, y * 23, (x * y) % 256, (x * 40 + y) % 256)), interlace=1)
    yield "grey4-bkgd-phys.png", png(
        7, 3, 4, 0, grid(7, 3, lambda x, y: ((x + 3 * y) % 16,)),
        chunk(b"bKGD", struct.pack(">H", 5)) + chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1)))
    # The picture is whole; only the end chunk is cut (damage after the last row).
    whole = png(8, 8, 8, 2, grid(8, 8, lambda x, y: (x * 30, y * 30, 99)))
    yield "rgb8-cut-iend.png", whole[:-6]


def bad_fixtures():
    """Files the reader must refuse cleanly (abort flag, nothing huge allocated)."""
    rows = grid(8, 8, lambda x, y: (x * 30, y * 30, 99))
    whole = png(8, 8, 8, 2, rows)
    idat_crc = len(whole) - 12 - 4
    flipped = bytearray(whole)
    flipped[idat_crc] ^= 0x80
    yield "idat-crc-flipped.png", bytes(flipped)
    yield "cut-inside-idat.png", whole[: idat_crc - 10]
    yield "no-idat.png", SIGNATURE + ihdr(8, 8, 8, 2) + chunk(b"IEND")
    yield "palette-without-plte.png", png(8, 8, 8, 3, grid(8, 8, lambda x, y: (x,)))
    yield "bit-depth-3.png", SIGNATURE + ihdr(8, 8, 3, 0) + chunk(b"IDAT", zlib.compress(b"\0" * 27)) + chunk(b"IEND")
    # 1,000,000 x 1,000,000 pixels declared over a few hundred bytes.
    bomb_rows = zlib.compress(b"\0" * 125001 * 8, 9)
    yield "declares-a-trillion-pixels.png", SIGNATURE + ihdr(1000000, 1000000, 1, 0) + chunk(b"IDAT", bomb_rows) + chunk(b"IEND")
    yield "zlib-stream-garbage.png", png(8, 8, 8, 2, rows, idat=b"\x78\x9c\xff\xff\xff\xff" + b"\x13" * 40)


def seeds():
    """Small inputs that reach each reader path."""
    yield "grey1.png", png(10, 3, 1, 0, grid(10, 3, lambda x, y: ((x ^ y) & 1,)))
    yield "palette2-trns.png", png(
        5, 5, 2, 3, grid(5, 5, lambda x, y: ((x + y) % 3,)),
        chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])) + chunk(b"tRNS", b"\x00\x80"))
    yield "grey-alpha16-adam7.png", png(
        9, 9, 16, 4, grid(9, 9, lambda x, y: (x * 7000, y * 7000)), interlace=1)
    yield "rgb8-bkgd-phys.png", png(
        4, 4, 8, 2, grid(4, 4, lambda x, y: (x * 60, y * 60, 0)),
        chunk(b"bKGD", struct.pack(">HHH", 255, 128, 0)) + chunk(b"pHYs", struct.pack(">IIB", 2835, 3937, 1)))
    yield "palette1-white-black-adam7.png", png(
        11, 6, 1, 3, grid(11, 6, lambda x, y: ((x * y) & 1,)), chunk(b"PLTE", bytes([255] * 3 + [0] * 3)), interlace=1)


def main():
    for name, data in good_fixtures():
        write(HERE, name, data)
    for name, data in bad_fixtures():
        write(os.path.join(HERE, "bad"), name, data)
    for name, data in seeds():
        write(CORPUS, name, data)


if __name__ == "__main__":
    main()
