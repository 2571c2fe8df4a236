#!/usr/bin/env bash
# Makes the JPEG 2000 fixtures with netpbm and OpenJPEG's command-line tools
# (libopenjp2-tools). Run from this folder; the outputs are committed.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ppmrainbow -width 40 -height 24 red green blue > "$work/rainbow.ppm"

# Lossy 20:1, resolution-first order, two resolution levels, 16 x 16 tiles.
opj_compress -i "$work/rainbow.ppm" -o rgb-rlcp-r20-tiled.j2k -r 20 -p RLCP -n 2 -t 16,16 >/dev/null
# Every component subsampled by 2 x 2: a 79 x 47 picture of 40 x 24 samples.
opj_compress -i "$work/rainbow.ppm" -o rgb-subsampled-2x2.j2k -s 2,2 -n 3 >/dev/null
# The irreversible 9/7 wavelet in a JP2 file.
opj_compress -i "$work/rainbow.ppm" -o rgb-97-r10.jp2 -r 10 -I -n 3 >/dev/null

# Broken: a SIZ marker declaring 60000 x 60000 pixels in one tile over a few
# hundred bytes (Xsiz, Ysiz at offsets 8 and 12, XTsiz, YTsiz at 24 and 28,
# big-endian): OpenJPEG reads the header, the size guard must refuse it.
opj_compress -i "$work/rainbow.ppm" -o "$work/small.j2k" -n 3 >/dev/null
cp "$work/small.j2k" bad/siz-60000x60000.j2k
for offset in 8 24; do
  printf '\x00\x00\xea\x60\x00\x00\xea\x60' | dd of=bad/siz-60000x60000.j2k bs=1 seek=$offset conv=notrunc status=none
done
# Broken: a bare main header whose SIZ declares a 1 x 61184 picture in 1 x 1
# tiles of 257 components: 15.7 million tile-components, whose records
# OpenJPEG would allocate (about 10 GB) while reading the header.
{
  printf '\xff\x4f\xff\x51\x03\x29\x00\x00'              # SOC, SIZ, Lsiz 38 + 3 * 257, Rsiz
  printf '\x00\x00\x00\x01\x00\x00\xef\x00'              # Xsiz 1, Ysiz 61184
  printf '\x00\x00\x00\x00\x00\x00\x00\x00'              # XOsiz, YOsiz
  printf '\x00\x00\x00\x01\x00\x00\x00\x01'              # XTsiz, YTsiz
  printf '\x00\x00\x00\x00\x00\x00\x00\x00\x01\x01'      # XTOsiz, YTOsiz, Csiz 257
  for _ in $(seq 257); do printf '\x07\x01\x01'; done     # 8-bit, unsubsampled
  printf '\xff\xd9'                                         # EOC
} > bad/tiles-61184-by-257-components.j2k

# Broken: a JP2 file cut in the middle of its code stream.
opj_compress -i "$work/rainbow.ppm" -o "$work/whole.jp2" -n 3 >/dev/null
head -c $(( $(stat -c %s "$work/whole.jp2") / 2 )) "$work/whole.jp2" > bad/truncated-half.jp2

# Seeds of the reader's fuzz target: the fixtures above and two small grey files.
seeds=../../../fuzz/corpus/fuzz_jpeg2000_reader
mkdir -p "$seeds"
cp rgb-rlcp-r20-tiled.j2k rgb-subsampled-2x2.j2k rgb-97-r10.jp2 "$seeds/"
pgmramp -lr 8 5 > "$work/ramp.pgm"
opj_compress -i "$work/ramp.pgm" -o "$seeds/grey-8x5.jp2" -n 2 >/dev/null
printf 'P5\n1 1\n255\n\x80' > "$work/one.pgm"
opj_compress -i "$work/one.pgm" -o "$seeds/grey-1x1.j2k" -n 1 >/dev/null
