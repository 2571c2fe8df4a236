#!/usr/bin/python3
"""Times Pillow's Image.resize on a raw RGB picture already loaded in memory.

  pillow_resize.py RAWFILE WIDTH HEIGHT FILTER DSTW DSTH [REPEAT=1]

Loading is untimed; one untimed warm-up, then REPEAT timed resizes. Prints
one line per timed resize: the milliseconds.
"""
import sys
import time

from PIL import Image

FILTERS = {"lanczos": Image.Resampling.LANCZOS, "bilinear": Image.Resampling.BILINEAR,
           "bicubic": Image.Resampling.BICUBIC}


def main(argv):
    raw, width, height, name, dw, dh = argv[1], int(argv[2]), int(argv[3]), argv[4], int(argv[5]), int(argv[6])
    repeat = int(argv[7]) if len(argv) > 7 else 1
    with open(raw, "rb") as f:
        picture = Image.frombytes("RGB", (width, height), f.read())
    picture.load()
    resample = FILTERS[name]
    picture.resize((dw, dh), resample, reducing_gap=None)
    for _ in range(repeat):
        start = time.perf_counter()
        picture.resize((dw, dh), resample, reducing_gap=None)
        print(f"{(time.perf_counter() - start) * 1e3:.3f}", flush=True)


if __name__ == "__main__":
    main(sys.argv)
