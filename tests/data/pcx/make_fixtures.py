#!/usr/bin/python3
"""Makes the PCX fixtures the shared suites lack. Run from this folder; the
files are kept in the repository, so this documents (and can repeat) how
they were made.

netpbm's ppmtopcx (Debian's netpbm) writes the 24-bit, 8-bit, packed 4-bit
and 1-bit x 4-plane files from small pixmaps made here; the cases no tool
writes (runs across line ends, stored lines, zero resolution, 2 bits, short
bytes-per-line) are built byte by byte. bad/ holds files that must be
refused.
"""
import struct
import subprocess


def ppm(width, height, pixel):
    data = bytearray(b"P6 %d %d 255\n" % (width, height))
    for y in range(height):
        for x in range(width):
            data += bytes(pixel(x, y))
    return bytes(data)


def tool(args, data):
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True,
                          stderr=subprocess.DEVNULL).stdout


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


def header(bits, planes, width, height, bytes_per_line, encoding=1, dpi=(72, 72), palette=b"",
           version=5):
    head = struct.pack("<BBBBHHHHHH", 10, version, encoding, bits, 0, 0, width - 1, height - 1, *dpi)
    head += palette.ljust(48, b"\0")[:48] + b"\0" + bytes([planes])
    head += struct.pack("<HH", bytes_per_line, 1)
    return head.ljust(128, b"\0")


# Odd widths, so that every writer pads its lines.
many = ppm(13, 5, lambda x, y: (x * 19 % 256, y * 61 % 256, (x * y * 7 + 30) % 256))
write("rgb24-odd-width.pcx", tool(["ppmtopcx", "-24bit"], many))
write("pal8.pcx", tool(["ppmtopcx", "-8bit"], many))
sixteen = ppm(11, 4, lambda x, y: ((x + y) % 4 * 80, (x // 3) * 80, (y * 3 + x) % 2 * 255))
write("packed4.pcx", tool(["ppmtopcx", "-packed"], sixteen))
write("planes4.pcx", tool(["ppmtopcx"], sixteen))
write("bits1.pcx", tool(["ppmtopcx"], tool(["pbmmake", "-g", "19", "3"], b"")))

# 8 x 3, 8 bits: a run of 12 fills the first line and 4 bytes of the next;
# the last run (of 20) passes the last line's end and stops there.
rle = bytes([0xC0 | 12, 7]) + bytes([1, 2, 3, 4]) + bytes([0xC0 | 20, 9])
write("run-across-lines.pcx", header(8, 1, 8, 3, 8) + rle)
# Stored (uncompressed) 3 x 2, 24 bits, bytes-per-line 4: R, G, B lines.
stored = bytes([10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0] + [1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0])
write("stored-rgb24.pcx", header(8, 3, 3, 2, 4, encoding=0, dpi=(0, 300)) + stored)
# 2 bits, 5 x 1, indexes 0 1 2 3 0 through the first four header colours.
palette4 = bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
write("bits2.pcx", header(2, 1, 5, 1, 2, encoding=0, palette=palette4) + bytes([0b00011011, 0b00000000]))
# 8 bits, width 6 but bytes-per-line 2 (the rest of each row reads as 0),
# with a palette after the data.
short = header(8, 1, 6, 2, 2) + bytes([5, 6, 7, 8]) + b"\x0c" + bytes(
    [(i * 3 + c) % 256 for i in range(256) for c in range(3)])
write("short-bytes-per-line.pcx", short)

write("bad/manufacturer.pcx", b"\x0b" + header(8, 1, 4, 4, 4)[1:] + bytes(16))
write("bad/encoding-2.pcx", header(8, 1, 4, 4, 4, encoding=2) + bytes(16))
write("bad/bits-16.pcx", header(16, 1, 4, 4, 8) + bytes(64))
write("bad/width-0.pcx", struct.pack("<4B4H", 10, 5, 1, 8, 5, 0, 4, 3) + header(8, 1, 1, 1, 4)[12:] + bytes(16))
write("bad/planes-2-bits-8.pcx", header(8, 2, 4, 4, 4) + bytes(64))
write("bad/bomb.pcx", header(8, 3, 65535, 65535, 65535) + bytes([0xFF, 0]) * 8)
write("bad/truncated-rle.pcx", header(8, 3, 16, 16, 16) + bytes([0xC0 | 63, 1]) * 4)
