#!/usr/bin/python3
"""The "Send to Fernhollow" page menu in a real Chromium or Firefox ESR, end to end.

A loopback server (the real-browser cache test's picture_server.py) serves a
page with two large pictures (one chosen from a <picture> source) and a 16 x 16
icon. The browser runs headless with the extension loaded and the host manifest
that snaphook-browser installs for it: Chromium driven through the DevTools
protocol over --remote-debugging-pipe, Firefox through Marionette (its
temporary add-on install, and system access to reach the extension's
background page, as its automation cannot open extension pages otherwise).
The test runs the handlers the menu clicks run: the picture item with the
host's manifest away gives the reason to show; then the page item, and checks: the host got exactly the two large pictures' URL
list; the dialog came up (under Xvfb) with them resolved from Chromium's cache
while our own URL-cache store stays empty (the browser's cache named by
snaphook-cache lookup); the dialog survives the browser
quitting; Send (clicked with xdotool) copies them into the album byte for byte;
and nothing but the browser fetched from the server.

usage: extension_browser_test.py --browser chromium|firefox --browser-tool PATH --host PATH
                                 --server PATH --cache-tool PATH --reg-tool PATH --extension DIR
"""
import argparse
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cache", "real_browsers"))
import real_browsers_test as real  # noqa: E402  (its server, log and check helpers)
from real_browsers_test import check, read_log, run, start_server  # noqa: E402
from xvfb import start_xvfb  # noqa: E402

EXTENSION_ID = "phclbegpfhopdgcpoocgpdkblacojmem"
GECKO_ID = "send-to-fernhollow@snaphook.org"
# Fixed, so that the test knows the extension's pages' addresses in Firefox.
GECKO_UUID = "5e2c8d1a-7f3b-4c6e-9a10-3b7d2f4e8c51"


def click_expression(info):
    """What a click on a menu item runs, with the tab that shows the test page."""
    # A loaded page's tab can reach the extension's tab list a moment later
    # on a busy machine: the click waits for it, as a real click comes from it.
    return """(async () => {
    let tab, tabs = [];
    for (let i = 0; i < 100 && !tab; i++) {
        tabs = await api.tabs.query({});
        tab = tabs.find((t) => (t.url || t.pendingUrl || "").endsWith("/menu.html"));
        if (!tab) await new Promise((r) => setTimeout(r, 100));
    }
    if (!tab) return {failure: "the test page's tab never showed: " + JSON.stringify(tabs.map((t) => t.url))};
    return handleMenuClick(%s, tab);
})()""" % json.dumps(info)
LARGE = ["sea.jpg", "hill.jpg"]
PAGE = """<!doctype html><html><head><title>menu</title></head><body>
<img src="sea.jpg">
<picture><source srcset="hill.jpg" type="image/jpeg"><img src="hill-fallback.jpg" alt="hill"></picture>
<img src="icon.png">
</body></html>
"""


def make_pictures(folder):
    """Two large JPEGs and a 16 x 16 PNG icon, made with Debian's tools."""
    def convert(command, width, height, seed, target):
        pixels = bytes((x * seed + y * 7) % 256 for y in range(height) for x in range(width * 3))
        data = b"P6 %d %d 255\n" % (width, height) + pixels
        with open(os.path.join(folder, target), "wb") as out:
            subprocess.run(command, input=data, stdout=out, stderr=subprocess.DEVNULL, check=True)

    convert(["cjpeg", "-quality", "90"], 640, 480, 3, "sea.jpg")
    convert(["cjpeg", "-quality", "90"], 400, 300, 5, "hill.jpg")
    convert(["pnmtopng"], 16, 16, 11, "icon.png")
    with open(os.path.join(folder, "menu.html"), "w") as out:
        out.write(PAGE)


class DevTools:
    """The DevTools protocol over Chromium's pipe: NUL-terminated JSON messages."""

    def __init__(self, to_browser, from_browser):
        self.to_browser, self.from_browser = to_browser, from_browser
        self.next_id = 0
        self.buffer = b""

    def call(self, method, params=None, session=None, timeout=60):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.time() + timeout
        while time.time() < deadline:
            reply = self.read(deadline)
            if reply and reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]
        raise RuntimeError(f"{method}: no answer in {timeout} s")

    def read(self, deadline):
        import select
        while b"\0" not in self.buffer:
            ready, _, _ = select.select([self.from_browser], [], [], max(0.0, deadline - time.time()))
            if not ready:
                return None
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise RuntimeError("the browser closed the DevTools pipe")
            self.buffer += chunk
        message, _, self.buffer = self.buffer.partition(b"\0")
        return json.loads(message)

    def evaluate(self, session, expression, timeout=60):
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, session, timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise RuntimeError(details.get("exception", {}).get("description") or details.get("text"))
        return result["result"].get("value")


def start_chromium(env, profile, extension):
    import fcntl

    def high(fd):  # out of the way of the numbers the child's ends move to
        moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(fd)
        return moved

    to_read, to_browser = map(high, os.pipe())
    from_browser, to_write = map(high, os.pipe())

    def give_pipes():  # Chromium reads commands on fd 3 and writes on fd 4
        os.dup2(to_read, 3)
        os.dup2(to_write, 4)

    command = ["chromium", "--headless=new", "--remote-debugging-pipe", "--disable-gpu", "--disable-quic",
               "--no-first-run", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--proxy-server=http://127.0.0.1:9", "--user-data-dir=" + profile,
               "--load-extension=" + extension, "--disable-extensions-except=" + extension, "about:blank"]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    browser = subprocess.Popen(command, env=env, preexec_fn=give_pipes, pass_fds=(3, 4), stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(profile, "..", "chromium.log"), "w"))
    os.close(to_read)
    os.close(to_write)
    return browser, DevTools(to_browser, from_browser)


def attach(devtools, predicate, what, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        for target in devtools.call("Target.getTargets")["targetInfos"]:
            if predicate(target):
                return devtools.call("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True})[
                    "sessionId"]
        time.sleep(0.2)
    raise RuntimeError(f"no DevTools target for {what}")


class Chromium:
    label = "chromium"
    agent = "Chrome/"

    def __init__(self, env, home, extension, page_url):
        self.profile = os.path.join(home, ".config", "chromium")  # the default place: its cache goes to ~/.cache
        self.process, self.devtools = start_chromium(env, self.profile, extension)
        devtools = self.devtools
        target = devtools.call("Target.createTarget", {"url": page_url})["targetId"]
        page = attach(devtools, lambda t: t["targetId"] == target, "the page")
        loaded = "document.readyState === 'complete' && [...document.images].every(i => i.complete)"
        check(wait_until(lambda: devtools.evaluate(page, loaded), 30), "the page did not finish loading")
        self.worker = attach(devtools, lambda t: t["type"] == "service_worker" and EXTENSION_ID in t["url"],
                             "the extension's worker")
        # The worker's target shows up before its module has run.
        ready = "typeof handleMenuClick === 'function'"
        check(wait_until(lambda: devtools.evaluate(self.worker, ready, timeout=10), 30),
              "the extension did not start")

    def click(self, info):
        return self.devtools.evaluate(self.worker, "var api = chrome; " + click_expression(info), timeout=90)

    def close(self):
        try:
            self.devtools.call("Browser.close", timeout=10)
        except RuntimeError:
            pass
        self.process.wait(timeout=30)


class Marionette:
    """Firefox's Marionette protocol: LENGTH:JSON packets over TCP."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=120)
        self.buffer = b""
        self.next_id = 0
        self.receive()  # the greeting

    def receive(self):
        while b":" not in self.buffer:
            self.buffer += self.socket.recv(65536)
        length, _, rest = self.buffer.partition(b":")
        while len(rest) < int(length):
            rest += self.socket.recv(65536)
        self.buffer = rest[int(length):]
        return json.loads(rest[:int(length)])

    def call(self, name, params=None):
        self.next_id += 1
        packet = json.dumps([0, self.next_id, name, params or {}]).encode()
        self.socket.sendall(str(len(packet)).encode() + b":" + packet)
        while True:
            reply = self.receive()
            if reply[1] == self.next_id:
                if reply[2]:
                    raise RuntimeError(f"{name}: {reply[2].get('message')}")
                return (reply[3] or {}).get("value")


FIREFOX_EXTRA_PREFS = {
    "marionette.port": 0,  # any free port, written to MarionetteActivePort
    "xpinstall.signatures.required": False,
    "extensions.webextensions.uuids": json.dumps({GECKO_ID: GECKO_UUID}),
    # Extension pages in the main process, where system access reaches them.
    "extensions.webextensions.remote": False,
}

# Runs in Firefox's chrome: opens the extension's options page, and through it
# the background page, whose handler it calls as the Chromium test does.
FIREFOX_CLICK = """
const resolve = arguments[arguments.length - 1];
(async () => {
  const url = "moz-extension://%s/options.html";
  const window = Services.wm.getMostRecentWindow("navigator:browser");
  const optionsTab = window.gBrowser.addTab(url, {
    triggeringPrincipal: Services.scriptSecurityManager.getSystemPrincipal()});
  let options = null;
  for (let i = 0; i < 200 && !options; i++) {
    const w = optionsTab.linkedBrowser.contentWindow;
    if (w && w.location.href === url && w.document.readyState === "complete") options = w.wrappedJSObject;
    else await new Promise((r) => setTimeout(r, 100));
  }
  // Chrome objects cannot be handed to the extension's functions: copies go over.
  const background = (await options.browser.runtime.getBackgroundPage()).wrappedJSObject;
  const tabs = await options.browser.tabs.query(Cu.cloneInto({}, options));
  const tab = Array.from(tabs).find((t) => (t.url || "").endsWith("/menu.html"));
  const info = Cu.cloneInto(%s, background);
  const outcome = await background.handleMenuClick(info, Cu.cloneInto({id: tab.id, url: tab.url}, background));
  return background.JSON.stringify(outcome);
})().then(resolve, (e) => resolve(JSON.stringify({error: String(e)})));
"""


class Firefox:
    label = "firefox"
    agent = "Firefox/"

    def __init__(self, env, home, extension, page_url):
        real.create_firefox_profile(env, home)
        roots = [os.path.join(home, ".mozilla", "firefox"), os.path.join(home, ".config", "mozilla", "firefox")]
        profile = [os.path.join(r, p) for r in roots if os.path.isdir(r) for p in os.listdir(r) if p.endswith(".snaphook")][0]
        with open(os.path.join(profile, "user.js"), "a") as prefs:
            for name, value in FIREFOX_EXTRA_PREFS.items():
                prefs.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        self.process = subprocess.Popen(
            ["firefox-esr", "--headless", "--marionette", "-remote-allow-system-access", "--no-remote", "-P",
             "snaphook", "about:blank"], env=env, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(home, "..", "firefox.log"), "w"))
        port_file = os.path.join(profile, "MarionetteActivePort")
        check(wait_until(lambda: os.path.exists(port_file) and open(port_file).read().strip(), 60),
              "Firefox's Marionette did not start")
        self.marionette = Marionette(int(open(port_file).read()))
        self.marionette.call("WebDriver:NewSession", {})
        added = self.marionette.call("Addon:Install", {"path": extension, "temporary": True})
        check(added == GECKO_ID, f"the extension was installed as {added}")
        self.marionette.call("WebDriver:Navigate", {"url": page_url})
        loaded = "return document.readyState === 'complete' && [...document.images].every(i => i.complete)"
        check(wait_until(lambda: self.marionette.call("WebDriver:ExecuteScript", {"script": loaded, "args": []}), 30),
              "the page did not finish loading")
        # Firefox writes its cache entries a moment after the pictures arrive.
        cache = os.path.join(home, ".cache", "mozilla", "firefox", os.path.basename(profile), "cache2")
        wanted = {page_url.rsplit("/", 1)[0] + "/" + name for name in LARGE}
        check(wait_until(lambda: os.path.isdir(os.path.join(cache, "entries")) and
                         wanted <= set(real.cached_urls(cache, True)), 30), "Firefox did not cache the pictures")

    def click(self, info):
        self.marionette.call("Marionette:SetContext", {"value": "chrome"})
        outcome = self.marionette.call("WebDriver:ExecuteAsyncScript", {
            "script": FIREFOX_CLICK % (GECKO_UUID, json.dumps(info)), "args": [], "scriptTimeout": 90000})
        return json.loads(outcome)

    def close(self):
        try:
            self.marionette.call("Marionette:Quit", {"flags": ["eForceQuit"]})
        except (RuntimeError, OSError):
            pass
        self.process.wait(timeout=30)


def host_requests(log_path):
    """The messages the host read, from the copy of its standard input."""
    data = open(log_path, "rb").read() if os.path.exists(log_path) else b""
    messages = []
    while len(data) >= 4:
        length = struct.unpack("=I", data[:4])[0]
        messages.append(json.loads(data[4:4 + length]))
        data = data[4 + length:]
    return messages


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    try:  # an unreaped zombie is not alive either
        return open(f"/proc/{pid}/stat").read().split(") ")[1][0] != "Z"
    except OSError:
        return False


def wait_until(condition, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--browser", choices=["chromium", "firefox"], required=True)
    for option in ("--browser-tool", "--host", "--server", "--cache-tool", "--reg-tool", "--extension"):
        parser.add_argument(option, required=True)
    parser.add_argument("--screenshot", help="where to save a PNG of the dialog the menu opened")
    args = parser.parse_args()
    executable = "chromium" if args.browser == "chromium" else "firefox-esr"
    for program in (executable, "Xvfb", "xdotool", "xwd", "xwdtopnm", "cjpeg", "pnmtopng"):
        if not shutil.which(program):
            print(f"{program} is missing: run scripts/bootstrap", file=sys.stderr)
            return 1

    work = tempfile.mkdtemp(prefix=f"snaphook-extension-{args.browser}-")
    server = browser = xvfb = None
    kind = Chromium if args.browser == "chromium" else Firefox
    dialog_pid = None
    try:
        home = os.path.join(work, "home")
        pictures = os.path.join(work, "pictures")
        library = os.path.join(work, "library") + "/"
        os.makedirs(home)
        os.makedirs(pictures)
        os.makedirs(os.path.join(library, "workplace", "Holiday"))
        with open(os.path.join(library, "workplace", "Album.alb"), "w", newline="") as albums:
            albums.write(library + "workplace/Holiday\r\n")
        make_pictures(pictures)
        xvfb, display = start_xvfb()

        env = {k: v for k, v in os.environ.items()
               if not k.startswith("XDG_") and k not in ("SNAPHOOK_BROWSER_CACHES", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
        env.update(HOME=home, TZ="UTC", DISPLAY=display,
                   SNAPHOOK_REGISTRY=os.path.join(work, "registry.reg"),
                   SNAPHOOK_URLCACHE=os.path.join(work, "urlcache"))
        result = run([args.reg_tool, "set", real.LIBRARY_KEY, "path_id", library], env)
        check(result.returncode == 0, f"snaphook-reg failed: {result.stderr}")

        # The host as installed, behind a copy of everything the browser sends it.
        host_log = os.path.join(work, "host-input")
        wrapper = os.path.join(work, "host-wrapper")
        with open(wrapper, "w") as out:
            out.write(f"#!/bin/sh\ntee -a '{host_log}' | exec '{args.host}' \"$@\"\n")
        os.chmod(wrapper, 0o755)
        result = run([args.browser_tool, "install", "--host", wrapper, "--server", args.server,
                      "--extension", args.extension], env)
        check(result.returncode == 0, f"snaphook-browser install failed: {result.stdout}{result.stderr}")
        manifest = (os.path.join(home, ".config", "chromium", "NativeMessagingHosts") if args.browser == "chromium"
                    else os.path.join(home, ".mozilla", "native-messaging-hosts"))
        check(os.path.isfile(os.path.join(manifest, "org.snaphook.native_host.json")), "no host manifest installed")

        server, port, log = start_server(work, pictures)
        base = f"http://127.0.0.1:{port}"
        browser = kind(env, home, args.extension, f"{base}/menu.html")

        print("-- the picture item with the host missing", flush=True)
        manifest_file = os.path.join(manifest, "org.snaphook.native_host.json")
        os.rename(manifest_file, manifest_file + ".away")
        outcome = browser.click({"menuItemId": "snaphook-send-picture", "srcUrl": f"{base}/sea.jpg"})
        os.rename(manifest_file + ".away", manifest_file)
        check(outcome and outcome.get("list") == f"{base}/sea.jpg|" and
              "snaphook-browser install" in (outcome.get("failure") or ""), f"without a host: {outcome}")

        print("-- the page item's handler, as a click runs it", flush=True)
        outcome = browser.click({"menuItemId": "snaphook-send-page"})
        expected = "".join(f"{base}/{name}|" for name in LARGE)
        check(outcome and outcome.get("list") == expected, f"the extension built {outcome}")
        answer = (outcome or {}).get("answer") or {}
        check(answer.get("ok") is True and answer.get("count") == 2, f"the host answered {outcome}")
        requests = host_requests(host_log)
        check(requests == [{"command": "send", "urlList": expected}], f"the host read {requests}")  # and only that
        dialog_pid = answer.get("pid")

        print("-- the dialog and the cache it resolves from", flush=True)
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Fernhollow$"],
                               env=env, capture_output=True, text=True, timeout=30)
        windows = found.stdout.split()
        check(len(windows) == 1, f"the dialog's window was not found: {found.stdout}{found.stderr}")
        for name in LARGE:
            code, fields, err = real.lookup(args.cache_tool, env, f"{base}/{name}")
            check(code == 0 and fields.get("Source", "").startswith(kind.label),
                  f"{name} resolved by {fields.get('Source')} ({code}): {err}")
        if windows and args.screenshot:
            # The "Preview" page lists the pictures the menu sent.
            subprocess.run(["xdotool", "mousemove", "--window", windows[0], "112", "21", "click", "1"],
                           env=env, timeout=30)
            time.sleep(1)  # the preview comes in after the click
            os.makedirs(os.path.dirname(os.path.abspath(args.screenshot)), exist_ok=True)
            shot = subprocess.run(f"xwd -silent -id {windows[0]} | xwdtopnm 2>/dev/null | pnmtopng > '{args.screenshot}'",
                                  shell=True, env=env, timeout=30)
            check(shot.returncode == 0, "the dialog's picture was not taken")
        store = run([args.cache_tool, "list"], env)
        check(store.stdout.strip() == "", f"our own URL-cache store is not empty: {store.stdout}")

        print("-- the browser quits; the dialog stays", flush=True)
        browser.close()
        time.sleep(1)
        check(dialog_pid and alive(dialog_pid), "the dialog ended with the browser")

        if windows:
            # Send sits at (288, 344) in the dialog, 85 x 22; no window manager adds a frame.
            click = subprocess.run(["xdotool", "mousemove", "--window", windows[0], "330", "355", "click", "1"],
                                   env=env, capture_output=True, text=True, timeout=30)
            check(click.returncode == 0, f"xdotool failed: {click.stderr}")
        check(dialog_pid and wait_until(lambda: not alive(dialog_pid), 30), "the dialog did not close after Send")
        for name in LARGE:
            copied = os.path.join(library, "workplace", "Holiday", name)
            check(os.path.isfile(copied) and open(copied, "rb").read() ==
                  open(os.path.join(pictures, name), "rb").read(), f"{name} not in the album as served")

        entries = read_log(log)
        others = [r for r in entries if kind.agent not in r["agent"]]
        check(not others, f"something besides the browser fetched from the server: {others}")
        # Each picture once, by the browser; never the <picture> fallback it did not choose.
        paths = sorted(r["path"] for r in entries if r["path"] != "/favicon.ico")
        check(paths == ["/hill.jpg", "/icon.png", "/menu.html", "/sea.jpg"], f"the server served {paths}")
    except Exception as error:  # a failed step ends the test with its reason
        check(False, f"{type(error).__name__}: {error}")
        for browser_log in (os.path.join(work, "home", ".config", "chromium.log"), os.path.join(work, "firefox.log")):
            if os.path.exists(browser_log):
                print(open(browser_log, errors="replace").read()[-3000:], file=sys.stderr)
    finally:
        if dialog_pid and alive(dialog_pid):
            os.kill(dialog_pid, signal.SIGKILL)
        for process in (browser and browser.process, server, xvfb):
            if process and process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(work, ignore_errors=True)
    if real.failures:
        print(f"{len(real.failures)} checks failed", file=sys.stderr)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
