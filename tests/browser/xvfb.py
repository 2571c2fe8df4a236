"""An Xvfb of our own on a free display, for browsers that must draw."""
import os
import subprocess


def start_xvfb(size="1024x768"):
    """Starts Xvfb with one screen of SIZE (WIDTHxHEIGHT, 24 bits); returns the process and its DISPLAY."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    display = b""
    while not display.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        display += chunk
    os.close(read_end)
    return xvfb, ":" + display.decode().strip()
