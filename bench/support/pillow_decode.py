#!/usr/bin/python3
"""Times Pillow's decoder on a file already read into memory.

  pillow_decode.py FILE [REPEAT=1]

Reading the file is untimed; one untimed warm-up, then REPEAT timed decodes
(Image.open on the bytes, then load). Prints one line per timed decode: the
milliseconds.
"""
import io
import sys
import time

from PIL import Image


def decode(data):
    picture = Image.open(io.BytesIO(data))
    picture.load()
    return picture


def main(argv):
    with open(argv[1], "rb") as f:
        data = f.read()
    repeat = int(argv[2]) if len(argv) > 2 else 1
    decode(data)
    for _ in range(repeat):
        start = time.perf_counter()
        decode(data)
        print(f"{(time.perf_counter() - start) * 1e3:.3f}", flush=True)


if __name__ == "__main__":
    main(sys.argv)
