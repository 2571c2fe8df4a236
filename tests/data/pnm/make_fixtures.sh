#!/bin/sh
# Makes the PNM fixtures the shared suites lack, with netpbm (Debian's
# netpbm package) and printf. Run from this folder; the files are kept in
# the repository, so this only documents (and can repeat) how they were made.
set -eu

# An 8 x 4 pixmap of distinct colours, the source of the depth variants.
{
  printf 'P3\n8 4\n255\n'
  for y in 0 1 2 3; do
    for x in 0 1 2 3 4 5 6 7; do
      printf '%d %d %d ' $((x * 36)) $((y * 85)) $(((x + y) * 23))
    done
    printf '\n'
  done
} | pnmtopnm > /tmp/pnm-fixture-source.ppm

pamdepth 15 /tmp/pnm-fixture-source.ppm > maxval15.ppm
ppmtopgm /tmp/pnm-fixture-source.ppm | pamdepth 15 > maxval15.pgm
pamdepth 65535 /tmp/pnm-fixture-source.ppm > maxval65535.ppm
pamdepth 15 /tmp/pnm-fixture-source.ppm | pnmtoplainpnm > maxval15-plain.ppm
# CR LF line ends and a comment between the samples of a plain greymap.
printf 'P2\r\n# made by hand\r\n3 2\r\n100\r\n0 50 100\r\n# between rows\r\n80 7 99\r\n' > crlf-comments.pgm
rm /tmp/pnm-fixture-source.ppm

# Refused files: maximum value 0 and 65536, a raster that ends early, a
# picture far beyond its data, no size, no magic after a comment.
printf 'P5 2 2 0\n\001\002\003\004' > bad/maxval-0.pgm
printf 'P6 1 1 65536\n\000\001\000\001\000\001' > bad/maxval-65536.ppm
printf 'P6 2 2 255\n\001\002\003\004\005\006\007' > bad/short-raster.ppm
printf 'P4 60000 60000\n\377\377\377\377' > bad/bomb.pbm
printf 'P2 3\n' > bad/no-height.pgm
printf '# only a comment\n' > bad/no-magic.pnm
printf 'P3 2 1 255\n1 2 3 4' > bad/short-plain.ppm
