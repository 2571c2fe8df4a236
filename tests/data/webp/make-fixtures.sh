#!/usr/bin/env bash
# Makes the WebP fixtures of tests/data/webp with the reference encoders of
# Debian's webp package (cwebp, img2webp, webpmux) from small pictures this
# script draws itself, and the broken files of tests/data/webp/bad.
# Run from anywhere: tests/data/webp/make-fixtures.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sources as PAM: a colour field, the same with an alpha ramp and a hole,
# and two frames of an animation.
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]

def pam(path, width, height, pixel):
    depth = len(pixel(0, 0))
    kind = "RGB_ALPHA" if depth == 4 else "RGB"
    with open(path, "wb") as out:
        out.write(f"P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH {depth}\nMAXVAL 255\nTUPLTYPE {kind}\nENDHDR\n".encode())
        out.write(bytes(v for y in range(height) for x in range(width) for v in pixel(x, y)))

colour = lambda x, y: ((x * 7) % 256, (y * 11) % 256, ((x + y) * 5) % 256)
pam(f"{work}/colour.pam", 37, 23, colour)
pam(f"{work}/alpha.pam", 37, 23,
    lambda x, y: colour(x, y) + ((0,) if 10 <= x < 20 and 5 <= y < 15 else ((x * 255) // 36,)))
pam(f"{work}/frame1.pam", 24, 16, lambda x, y: (200, (x * 10) % 256, 40, 255 if x < 16 else 0))
pam(f"{work}/frame2.pam", 24, 16, lambda x, y: (30, 90, (y * 15) % 256, 255))
PY

cwebp -quiet -q 80 "$work/colour.pam" -o "$here/lossy.webp"
cwebp -quiet -lossless "$work/colour.pam" -o "$here/lossless.webp"
cwebp -quiet -q 80 "$work/alpha.pam" -o "$here/alpha-lossy.webp"
cwebp -quiet -lossless -exact "$work/alpha.pam" -o "$here/alpha-lossless.webp"
img2webp -loop 0 -lossless "$work/frame1.pam" -d 100 -lossy -q 70 "$work/frame2.pam" -o "$here/animated.webp" >/dev/null 2>&1
# An ICC profile chunk (it comes before the image data) whose first bytes
# are a JPEG start of image: the JPEG probe alone would take this file.
printf '\xff\xd8\xff\xe0not really a profile' >"$work/icc"
webpmux -set icc "$work/icc" "$here/lossless.webp" -o "$here/jpeg-marker-icc.webp" >/dev/null 2>&1

mkdir -p "$here/bad"
lossy_size=$(stat -c %s "$here/lossy.webp")
head -c $((lossy_size / 2)) "$here/lossy.webp" >"$here/bad/lossy-cut-half.webp"
head -c 30 "$here/lossless.webp" >"$here/bad/lossless-cut-header.webp"
# A lossless bitstream whose transform and code data are overwritten.
python3 - "$here/lossless.webp" "$here/bad/lossless-scrambled.webp" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
for i in range(26, len(data), 3):
    data[i] ^= 0xA5
open(sys.argv[2], "wb").write(data)
PY
# An animation cut inside its last frame.
python3 - "$here/animated.webp" "$here/bad/animated-cut-frame.webp" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(data[: len(data) - 20])
PY
