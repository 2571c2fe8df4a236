#!/usr/bin/python3
"""Decodes an image with Pillow (python3-pil) and writes it to standard
output as a PAM file (RGB_ALPHA, maxval 255), the reference for files whose
format netpbm does not read or reads wrongly.

  pillow_to_pam.py IMAGE [FRAME]

FRAME picks an entry of a multi-image file (an icon's image by index).
"""
import sys

from PIL import Image


def main(argv):
    picture = Image.open(argv[1])
    if len(argv) > 2:
        picture.seek(int(argv[2]))
    picture = picture.convert("RGBA")
    width, height = picture.size
    out = sys.stdout.buffer
    out.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height))
    out.write(picture.tobytes())


if __name__ == "__main__":
    main(sys.argv)
