#!/usr/bin/env bash
# Rebuilds the LZW fixtures of this folder (needs python3, netpbm, giflib-tools,
# libtiff-tools). The pictures are synthetic; the compressed files are written
# by other software so the decoders are checked against foreign encoders.
set -euo pipefail
cd "$(dirname "$0")"
python3 - <<'PY'
import math
def noise(x, y, s):
    h = (x * 73856093 ^ y * 19349663 ^ s * 83492791) & 0xffffffff
    return ((h * 2654435761) & 0xffffffff) >> 24
W, H = 100, 80          # wavy grey with noise and one flat patch (long runs)
g = bytearray()
for y in range(H):
    for x in range(W):
        if 60 <= x < 90 and 10 <= y < 30: v = 200
        else: v = int(128 + 60 * math.sin(x / 9.0) * math.cos(y / 7.0) + (noise(x, y, 1) - 128) * 0.25)
        g.append(max(0, min(255, v)))
open('photo-gray.pgm', 'wb').write(b'P5\n%d %d\n255\n' % (W, H) + g)
W2, H2 = 45, 29         # odd-sized RGB
c = bytearray()
for y in range(H2):
    for x in range(W2):
        c += bytes([(x * 5 + noise(x, y, 2) // 16) & 255, (y * 8) & 255, ((x ^ y) * 9 + noise(x, y, 3) // 32) & 255])
open('colour.ppm', 'wb').write(b'P6\n%d %d\n255\n' % (W2, H2) + c)
PY
# GIF: netpbm's encoder, then the same pictures re-encoded by giflib (gifbuild).
pamtogif photo-gray.pgm > netpbm-gray.gif
pamtogif -interlace photo-gray.pgm > netpbm-gray-interlaced.gif
gifbuild -d netpbm-gray.gif | gifbuild > giflib-gray.gif
gifbuild -d netpbm-gray-interlaced.gif | gifbuild > giflib-gray-interlaced.gif
# TIFF: libtiff's LZW encoder, no predictor; one strip, and several strips.
ppm2tiff -c lzw photo-gray.pgm libtiff-gray.tif
ppm2tiff -c lzw -r 16 photo-gray.pgm libtiff-gray-strips.tif
ppm2tiff -c lzw -r 7 colour.ppm libtiff-colour-strips.tif
