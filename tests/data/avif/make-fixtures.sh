#!/usr/bin/env bash
# Makes the AVIF fixtures of tests/data/avif with avifenc (Debian's
# libavif-bin) from small PNGs this script draws itself (16-bit ones for
# the 10- and 12-bit files, so their extra bits carry picture), and the
# broken files of tests/data/avif/bad.
# Run from anywhere: tests/data/avif/make-fixtures.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import struct, sys, zlib
work = sys.argv[1]

def png(path, width, height, depth, pixel):
    channels = len(pixel(0, 0))
    colour_type = {3: 2, 4: 6}[channels]
    size = depth // 8
    raw = b"".join(b"\0" + b"".join(v.to_bytes(size, "big") for x in range(width) for v in pixel(x, y))
                   for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))

colour = lambda x, y: ((x * 7) % 256, (y * 11) % 256, ((x + y) * 5) % 256)
png(f"{work}/colour8.png", 37, 23, 8, colour)
png(f"{work}/alpha8.png", 37, 23, 8,
    lambda x, y: colour(x, y) + ((0,) if 10 <= x < 20 and 5 <= y < 15 else ((x * 255) // 36,)))
png(f"{work}/second8.png", 37, 23, 8, lambda x, y: (255 - (x * 7) % 256, 90, (y * 9) % 256))
png(f"{work}/tall16.png", 40, 150, 16, lambda x, y: (x * 1771 % 65536, y * 811 % 65536, (x * y * 97) % 65536))
png(f"{work}/colour16.png", 37, 23, 16, lambda x, y: (x * 1771 % 65536, y * 2851 % 65536, (x * y * 97) % 65536))
PY

enc() { avifenc --jobs 1 --speed 8 "$@" >/dev/null; }
enc --depth 8 --yuv 420 --min 20 --max 30 "$work/colour8.png" "$here/yuv420-8bit.avif"
enc --depth 8 --yuv 444 --lossless "$work/colour8.png" "$here/lossless-8bit.avif"
enc --depth 10 --yuv 422 --min 10 --max 20 "$work/colour16.png" "$here/yuv422-10bit.avif"
enc --depth 12 --yuv 444 --min 10 --max 20 "$work/colour16.png" "$here/yuv444-12bit.avif"
enc --depth 8 --yuv 420 --min 20 --max 30 "$work/alpha8.png" "$here/alpha-8bit.avif"
enc --depth 10 --yuv 420 --min 20 --max 30 "$work/alpha8.png" "$here/alpha-10bit.avif"
enc --depth 8 --yuv 400 --min 10 --max 20 "$work/colour8.png" "$here/monochrome-8bit.avif"
# Taller than the reader's bands of rows, for the seams between them.
enc --depth 10 --yuv 422 --min 10 --max 20 "$work/tall16.png" "$here/tall-yuv422-10bit.avif"
enc --depth 12 --yuv 400 --min 10 --max 20 "$work/tall16.png" "$here/tall-monochrome-12bit.avif"
# A sequence of two pictures (brand "avis"): the first is the picture.
enc --depth 8 --yuv 420 --min 20 --max 30 "$work/colour8.png" "$work/second8.png" "$here/sequence-8bit.avif"

mkdir -p "$here/bad"
size=$(stat -c %s "$here/yuv420-8bit.avif")
head -c $((size / 2)) "$here/yuv420-8bit.avif" >"$here/bad/cut-half.avif"
head -c 40 "$here/alpha-8bit.avif" >"$here/bad/cut-in-meta.avif"
# The coded picture overwritten (it is the mdat box at the end of the file).
python3 - "$here/yuv420-8bit.avif" "$here/bad/scrambled-picture.avif" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
start = data.rfind(b"mdat") + 4
for i in range(start, len(data)):
    data[i] ^= 0x5A
open(sys.argv[2], "wb").write(data)
PY
