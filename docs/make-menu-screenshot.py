#!/usr/bin/python3
"""Takes the README's picture of the "Send to Fernhollow" context menu.

Chromium (not headless: a headless browser draws no menus) runs under its own
Xvfb with the extension loaded and a loopback page showing the demo pictures;
xdotool right-clicks the first picture, and the screen is saved as a PNG. No
window manager runs, so the window sits at the screen's corner without a frame.

usage: docs/make-menu-screenshot.py [--extension DIR] [OUT.png]
       (default: browser/extension and docs/browser-menu.png of this checkout)
"""
import argparse
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "browser"))
from xvfb import start_xvfb  # noqa: E402
WIDTH, HEIGHT = 900, 560
PAGE = """<!doctype html><html><head><title>Harbour walk</title></head>
<body style="margin:24px;font-family:sans-serif">
<h2>A walk along the harbour</h2>
<img src="harbour.JPG" width="320" height="240" style="margin-right:16px">
<img src="sunset.jpg" width="320" height="240">
</body></html>
"""


def serve(folder):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), lambda *a: Quiet(*a, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def wait_for_window(env, name, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env,
                               capture_output=True, text=True)
        if found.stdout.split():
            return found.stdout.split()[0]
        time.sleep(0.5)
    raise RuntimeError(f"no window named {name!r} appeared")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--extension", default=os.path.join(ROOT, "browser", "extension"))
    parser.add_argument("out", nargs="?", default=os.path.join(ROOT, "docs", "browser-menu.png"))
    args = parser.parse_args()
    for program in ("chromium", "Xvfb", "xdotool", "xwd", "xwdtopnm", "pnmtopng"):
        if not shutil.which(program):
            print(f"{program} is missing: run scripts/bootstrap", file=sys.stderr)
            return 1

    work = tempfile.mkdtemp(prefix="snaphook-menu-shot-")
    xvfb = browser = server = None
    try:
        site = os.path.join(work, "site")
        os.makedirs(site)
        for name in ("harbour.JPG", "sunset.jpg"):
            shutil.copy(os.path.join(ROOT, "demo", "pictures", name), site)
        with open(os.path.join(site, "index.html"), "w") as out:
            out.write(PAGE)
        server = serve(site)
        xvfb, display = start_xvfb(f"{WIDTH}x{HEIGHT}")
        env = dict(os.environ, DISPLAY=display, HOME=os.path.join(work, "home"))
        # --test-type keeps the warning bar about --no-sandbox out of the picture.
        command = ["chromium", "--test-type", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--user-data-dir=" + os.path.join(work, "profile"), "--load-extension=" + args.extension,
                   "--window-position=0,0", f"--window-size={WIDTH},{HEIGHT}",
                   f"http://127.0.0.1:{server.server_address[1]}/index.html"]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        browser = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_window(env, "Harbour walk")
        time.sleep(3)  # the extension's worker adds its items once it has started
        # The first picture sits 24 px from the page's left edge, below the toolbar and heading.
        subprocess.run(["xdotool", "mousemove", "120", "250", "click", "3"], env=env, check=True)
        time.sleep(2)
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        shot = subprocess.run(f"xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > '{args.out}'",
                              shell=True, env=env)
        if shot.returncode != 0:
            raise RuntimeError("the screen's picture was not taken")
        print(f"menu screenshot: {args.out}")
        return 0
    except Exception as error:  # a failed step ends with its reason
        print(f"make-menu-screenshot: {error}", file=sys.stderr)
        return 1
    finally:
        for process in (browser, xvfb):
            if process:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        if server:
            server.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
