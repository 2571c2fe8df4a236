#!/usr/bin/python3
"""Pictures from the caches of real browsers, end to end.

A loopback server (picture_server.py) serves two pages with the test pictures:
index.html on http://127.0.0.1 and other.html on http://localhost, both
embedding the same pictures from 127.0.0.1, so every picture is loaded under
two top-level sites. Chromium and Firefox run headless with scratch profiles
in their default per-user places (HOME is a scratch folder), load both pages
and quit. Then every URL is resolved through TIECache (snaphook-cache lookup),
which must find the browsers' caches by discovery alone, and the pictures are
imported into an album with snaphook-import.

usage: real_browsers_test.py --cache-tool PATH --import-tool PATH --reg-tool PATH
"""
import argparse
import gzip
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PICTURES = ["photo.jpg", "logo.png", "anim.gif", "thumb.jpg?w=120&h=80", "drawing.svg", "big.jpg", "shared.png"]
MISSING = "missing.jpg"
SHARED = "shared.png"
LIBRARY_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Zorvek"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, flush=True)
    return condition


def run(command, env, timeout=120, **kwargs):
    return subprocess.run(command, env=env, timeout=timeout, capture_output=True, text=True, **kwargs)


def make_pictures(folder):
    """Small JPEG, PNG, GIF, SVG pictures and a JPEG of more than 5 MB, made with Debian's tools."""
    rng = random.Random(20261213)

    def ppm(name, width, height):
        path = os.path.join(folder, name + ".ppm")
        with open(path, "wb") as out:
            out.write(b"P6 %d %d 255\n" % (width, height) + rng.randbytes(width * height * 3))
        return path

    def convert(command, source, target):
        with open(source, "rb") as inp, open(os.path.join(folder, target), "wb") as out:
            subprocess.run(command, stdin=inp, stdout=out, stderr=subprocess.DEVNULL, check=True)

    convert(["cjpeg", "-quality", "90"], ppm("photo", 64, 48), "photo.jpg")
    convert(["cjpeg", "-quality", "90"], ppm("thumb", 120, 80), "thumb.jpg")
    convert(["cjpeg", "-quality", "100"], ppm("big", 1600, 1600), "big.jpg")
    convert(["pnmtopng"], ppm("logo", 32, 32), "logo.png")
    convert(["pnmtopng"], ppm("shared", 40, 30), "shared.png")
    quantised = os.path.join(folder, "anim-16.ppm")
    with open(ppm("anim", 24, 24), "rb") as inp, open(quantised, "wb") as out:
        subprocess.run(["pnmquant", "16"], stdin=inp, stdout=out, stderr=subprocess.DEVNULL, check=True)
    convert(["pamtogif"], quantised, "anim.gif")
    with open(os.path.join(folder, "drawing.svg"), "w") as out:
        out.write('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">'
                  '<rect width="10" height="10" fill="teal"/></svg>\n' + "<!-- padding -->\n" * 20)
    for name in os.listdir(folder):
        if name.endswith(".ppm"):
            os.remove(os.path.join(folder, name))
    assert os.path.getsize(os.path.join(folder, "big.jpg")) > 5_000_000


def served_bytes(folder, picture):
    """The picture as the browser shows it (the server gzips the SVG on the wire)."""
    return open(os.path.join(folder, picture.split("?")[0]), "rb").read()


def read_log(path):
    with open(path) as log:
        return [json.loads(line) for line in log if line.strip()]


def start_server(work, pictures):
    log, port_file = os.path.join(work, "server.log"), os.path.join(work, "server.port")
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "picture_server.py"), pictures, log, port_file])
    for _ in range(200):
        if os.path.exists(port_file):
            return server, int(open(port_file).read()), log
        time.sleep(0.05)
    server.kill()
    raise RuntimeError("the picture server did not start")


def run_chromium(env, home, url, shot):
    command = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--proxy-server=http://127.0.0.1:9",  # loopback is never proxied: nothing else is reachable
               "--user-data-dir=" + os.path.join(home, ".config", "chromium"), "--screenshot=" + shot, url]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")  # Chromium refuses to run as root with its sandbox
    result = run(command, env)
    check(result.returncode == 0, f"chromium {url} exited with {result.returncode}: {result.stderr[-2000:]}")


FIREFOX_PREFS = """
user_pref("network.proxy.type", 1);
user_pref("network.proxy.http", "127.0.0.1");
user_pref("network.proxy.http_port", 9);
user_pref("network.proxy.ssl", "127.0.0.1");
user_pref("network.proxy.ssl_port", 9);
user_pref("network.proxy.socks", "127.0.0.1");
user_pref("network.proxy.socks_port", 9);
user_pref("network.proxy.no_proxies_on", "localhost, 127.0.0.1");
user_pref("network.proxy.allow_hijacking_localhost", false);
user_pref("app.update.enabled", false);
user_pref("app.update.auto", false);
user_pref("app.normandy.enabled", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("toolkit.telemetry.unified", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("services.settings.server", "http://127.0.0.1:9/");
user_pref("extensions.update.enabled", false);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
"""


def create_firefox_profile(env, home):
    result = run(["firefox-esr", "--headless", "-CreateProfile", "snaphook"], env)
    check(result.returncode == 0, f"firefox-esr -CreateProfile failed: {result.stderr[-2000:]}")
    for root in (os.path.join(home, ".config", "mozilla", "firefox"), os.path.join(home, ".mozilla", "firefox")):
        if os.path.isdir(root):
            for name in os.listdir(root):
                if name.endswith(".snaphook"):
                    with open(os.path.join(root, name, "user.js"), "w") as prefs:
                        prefs.write(FIREFOX_PREFS)
                    return
    raise RuntimeError("firefox-esr created no profile in its default place")


def run_firefox(env, url, shot):
    result = run(["firefox-esr", "--headless", "--no-remote", "-P", "snaphook", "--screenshot", shot, url], env)
    check(result.returncode == 0, f"firefox-esr {url} exited with {result.returncode}: {result.stderr[-2000:]}")


def cached_urls(cache_folder, firefox):
    """The URL of every entry file, read independently of the code under test."""
    urls = []
    folder = os.path.join(cache_folder, "entries") if firefox else cache_folder
    for name in os.listdir(folder):
        if not os.path.isfile(os.path.join(folder, name)):
            continue
        data = open(os.path.join(folder, name), "rb").read()
        if firefox and len(name) == 40 and len(data) > 8:
            offset = struct.unpack(">I", data[-4:])[0]
            header = offset + 4 + 2 * ((offset + 262143) // 262144)
            key_size = struct.unpack(">I", data[header + 24:header + 28])[0]
            key = data[header + 32:header + 32 + key_size].decode()
            # Tags (a, O^..., ~...) end at the first colon; an entry without
            # tags, such as the start page's ":about:home", starts with it.
            urls.append(key[key.index(":") + 1:])
        elif not firefox and name.endswith("_0") and len(data) > 24:
            key_size = struct.unpack("<I", data[12:16])[0]
            key = data[24:24 + key_size].decode()
            urls.append(key.rsplit(" ", 1)[-1] if "/_dk_" in key else key.split("/", 2)[2])
    return urls


def lookup(tool, env, url):
    result = run([tool, "lookup", url], env)
    fields = {}
    for line in result.stdout.splitlines():
        name, _, value = line.partition(": ")
        fields[name] = value
    return result.returncode, fields, result.stderr


def unix_time_of(date_time_field):
    # Days since 1899-12-30 in local time; the test runs with TZ=UTC.
    return (float(date_time_field.split()[0]) - 25569.0) * 86400.0


def check_browser(label, cache_folder, firefox, base, pictures, tool, env, log, agent):
    bodies = os.path.join(env["HOME"], ".cache", "snaphook", "browser") + "/"
    print(f"-- {label}: resolving every URL through TIECache", flush=True)
    requests = [r for r in read_log(log) if agent(r["agent"])]
    for picture in PICTURES:
        url = f"{base}/{picture}"
        code, fields, err = lookup(tool, env, url)
        if not check(code == 0, f"{label}: {url} not resolved ({code}): {err}"):
            continue
        check(fields.get("Source", "").startswith(label), f"{label}: {url} answered by {fields.get('Source')}")
        local = fields.get("LocalFileName", "")
        check(local.startswith(bodies), f"{label}: {url} written out to {local}, not below {bodies}")
        check(os.path.isfile(local) and open(local, "rb").read() == served_bytes(pictures, picture),
              f"{label}: {url} -> {local} differs from the served picture")
        fetches = [r for r in requests if r["path"] == "/" + picture]
        check(len(fetches) == 2, f"{label}: {picture} fetched {len(fetches)} times, not once per top-level site")
        if picture == SHARED and len(fetches) == 2:
            answered = unix_time_of(fields["LastSyncTime"])
            first, second = fetches[0]["time"], fetches[1]["time"]
            check(abs(answered - second) < abs(answered - first),
                  f"{label}: {picture} answered by the older entry ({answered} vs fetches {first}, {second})")
    code, _, _ = lookup(tool, env, f"{base}/{MISSING}")
    check(code == 2, f"{label}: the 404 picture resolved (exit {code})")
    shared_entries = cached_urls(cache_folder, firefox).count(f"{base}/{SHARED}")
    check(shared_entries == 2, f"{label}: {shared_entries} entries of {SHARED}, not one per top-level site")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cache-tool", required=True)
    parser.add_argument("--import-tool", required=True)
    parser.add_argument("--reg-tool", required=True)
    args = parser.parse_args()
    for program in ("chromium", "firefox-esr", "cjpeg", "pnmtopng", "pamtogif"):
        if not shutil.which(program):
            print(f"{program} is missing: run scripts/bootstrap", file=sys.stderr)
            return 1

    work = tempfile.mkdtemp(prefix="snaphook-real-browsers-")
    server = None
    try:
        home = os.path.join(work, "home")
        pictures = os.path.join(work, "pictures")
        os.makedirs(home)
        os.makedirs(pictures)
        make_pictures(pictures)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("XDG_") and k not in ("SNAPHOOK_BROWSER_CACHES", "SNAPHOOK_URLCACHE")}
        env.update(HOME=home, TZ="UTC", SNAPHOOK_REGISTRY=os.path.join(work, "registry.reg"))
        env.pop("DISPLAY", None)
        server, port, log = start_server(work, pictures)
        base = f"http://127.0.0.1:{port}"
        pages = [f"http://127.0.0.1:{port}/index.html", f"http://localhost:{port}/other.html"]
        shot = os.path.join(work, "shot.png")
        is_chromium = lambda agent: "Chrome/" in agent
        is_firefox = lambda agent: "Firefox/" in agent

        started = time.time()
        for page in pages:
            run_chromium(env, home, page, shot)
        print(f"-- chromium loaded both pages in {time.time() - started:.1f} s", flush=True)
        chromium_cache = os.path.join(home, ".cache", "chromium", "Default", "Cache", "Cache_Data")
        check(os.path.isdir(chromium_cache), "chromium wrote no cache in its default place")
        fetched = len(read_log(log))
        check_browser("chromium Default", chromium_cache, False, base, pictures, args.cache_tool, env, log,
                      is_chromium)
        check(len(read_log(log)) == fetched, "resolving through the chromium cache fetched from the server")

        started = time.time()
        create_firefox_profile(env, home)
        for index, page in enumerate(pages):
            if index:
                time.sleep(1.2)  # Firefox keeps response times in whole seconds
            run_firefox(env, page, shot)
        print(f"-- firefox loaded both pages in {time.time() - started:.1f} s", flush=True)
        profiles = os.path.join(home, ".cache", "mozilla", "firefox")
        firefox_cache = [os.path.join(profiles, p, "cache2") for p in os.listdir(profiles) if p.endswith(".snaphook")]
        check(len(firefox_cache) == 1, "firefox wrote no cache in its default place")
        fetched = len(read_log(log))
        check_browser("firefox", firefox_cache[0], True, base, pictures, args.cache_tool, env, log, is_firefox)

        sources = run([args.cache_tool, "sources"], env).stdout
        print(sources, end="")
        check("chromium Default\t" + chromium_cache in sources, "sources does not list the chromium cache")
        check("\t" + firefox_cache[0] + "\t" in sources, "sources does not list the firefox cache")

        print("-- importing from the real caches into an album", flush=True)
        library = os.path.join(work, "library") + "/"
        os.makedirs(os.path.join(library, "workplace", "Holiday"))
        with open(os.path.join(library, "workplace", "Album.alb"), "w", newline="") as albums:
            albums.write(library + "workplace/Holiday\r\n")
        result = run([args.reg_tool, "set", LIBRARY_KEY, "path_id", library], env)
        check(result.returncode == 0, f"snaphook-reg failed: {result.stderr}")
        url_list = "|" + "|".join(f"{base}/{p}" for p in PICTURES + [MISSING]) + "|"
        result = run([args.import_tool, "--new-album", "Browser", "--all", url_list], env)
        check(result.returncode == 0, f"snaphook-import failed ({result.returncode}): {result.stderr}")
        copied = result.stdout.split()
        check(len(copied) == len(PICTURES), f"snaphook-import copied {len(copied)} pictures: {result.stdout}")
        for path in copied:
            name = os.path.basename(path)
            check(open(path, "rb").read() == served_bytes(pictures, name), f"imported {path} differs")
        check(MISSING in result.stderr, "the import did not warn about the 404 picture")

        check(len(read_log(log)) == fetched, "resolving or importing fetched from the server")
        others = [r for r in read_log(log) if not is_chromium(r["agent"]) and not is_firefox(r["agent"])]
        check(not others, f"something besides the browsers fetched from the server: {others}")
    finally:
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} checks failed", file=sys.stderr)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
