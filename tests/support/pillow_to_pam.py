#!/usr/bin/python3
"""Decodes an image with Pillow (python3-pil) and writes it to standard
output as a PAM file (RGB_ALPHA, maxval 255), the reference for files whose
format netpbm does not read or reads wrongly.

  pillow_to_pam.py IMAGE [FRAME]

FRAME picks an entry of a multi-image file: for icons the file's directory
entry of that index (Pillow sorts its entries by size).
"""
import struct
import sys

from PIL import Image


def main(argv):
    picture = Image.open(argv[1])
    index = int(argv[2]) if len(argv) > 2 else 0
    if picture.format == "ICO":
        with open(argv[1], "rb") as f:
            offset = struct.unpack_from("<I", f.read(), 6 + 16 * index + 12)[0]
        offsets = [e["offset"] if isinstance(e, dict) else e.offset for e in picture.ico.entry]
        picture = picture.ico.frame(offsets.index(offset))
    elif index:
        picture.seek(index)
    picture = picture.convert("RGBA")
    width, height = picture.size
    out = sys.stdout.buffer
    out.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height))
    out.write(picture.tobytes())


if __name__ == "__main__":
    main(sys.argv)
