// The extension's own decisions, without a browser: node --test.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  DEFAULT_MIN_SIZE, buildUrlList, chooseSrcset, failureText, minimumSize, pageUrls, parseSrcset, pictureUrl,
  withoutDuplicates,
} from "../../browser/extension/menu_logic.js";

const big = { naturalWidth: 800, naturalHeight: 600 };

test("the URL list is each URL followed by a bar, bars inside URLs encoded", () => {
  assert.equal(buildUrlList([]), "");
  assert.equal(buildUrlList(["http://a.example/1.jpg", "https://b.example/2.png"]),
    "http://a.example/1.jpg|https://b.example/2.png|");
  assert.equal(buildUrlList(["http://a.example/x.jpg?a|b"]), "http://a.example/x.jpg?a%7Cb|");
});

test("srcset candidates parse with commas in URLs and drop invalid descriptors", () => {
  assert.deepEqual(parseSrcset("a.jpg 1x, b.jpg 2x"), [{ url: "a.jpg", density: 1 }, { url: "b.jpg", density: 2 }]);
  assert.deepEqual(parseSrcset("s.jpg 300w,m.jpg 600w , l.jpg 1200w"),
    [{ url: "s.jpg", width: 300 }, { url: "m.jpg", width: 600 }, { url: "l.jpg", width: 1200 }]);
  assert.deepEqual(parseSrcset("x.jpg?crop=1,2 2x, y.jpg"),
    [{ url: "x.jpg?crop=1,2", density: 2 }, { url: "y.jpg", density: 1 }]);
  assert.deepEqual(parseSrcset("a.jpg, b.jpg 2x"), [{ url: "a.jpg", density: 1 }, { url: "b.jpg", density: 2 }]);
  assert.deepEqual(parseSrcset("bad.jpg 10q, good.jpg 2x"), [{ url: "good.jpg", density: 2 }]);
  assert.deepEqual(parseSrcset(""), []);
  assert.deepEqual(parseSrcset(undefined), []);
});

test("the srcset choice is the smallest candidate dense enough, else the densest", () => {
  const cases = [
    ["a.jpg 1x, b.jpg 2x", 0, 1, "a.jpg"],
    ["a.jpg 1x, b.jpg 2x", 0, 2, "b.jpg"],
    ["a.jpg 1x, b.jpg 2x", 0, 3, "b.jpg"],
    ["b.jpg 2x, a.jpg 1x", 0, 1.5, "b.jpg"],
    ["s.jpg 300w, m.jpg 600w, l.jpg 1200w", 300, 1, "s.jpg"],
    ["s.jpg 300w, m.jpg 600w, l.jpg 1200w", 300, 2, "m.jpg"],
    ["s.jpg 300w, m.jpg 600w, l.jpg 1200w", 500, 1, "m.jpg"],
    ["s.jpg 300w, m.jpg 600w, l.jpg 1200w", 2000, 1, "l.jpg"],
    ["", 300, 1, null],
  ];
  for (const [srcset, slot, ratio, expected] of cases) {
    assert.equal(chooseSrcset(srcset, slot, ratio), expected, `${srcset} at ${slot}px x${ratio}`);
  }
});

test("a picture stands for the browser's choice, else its <picture> source, srcset or src", () => {
  const base = "http://site.example/dir/page.html";
  assert.equal(pictureUrl({ currentSrc: "http://c.example/now.jpg", src: "old.jpg", srcset: "x.jpg 2x" }),
    "http://c.example/now.jpg");
  const inPicture = {
    currentSrc: "", src: "fallback.jpg", srcset: "", baseUrl: base, slotWidth: 400, pixelRatio: 1,
    sources: [
      { srcset: "wide.avif 1x", matches: false, supported: true },
      { srcset: "odd.jxl 1x", matches: true, supported: false },
      { srcset: "small.webp 400w, large.webp 800w", matches: true, supported: true },
    ],
  };
  assert.equal(pictureUrl(inPicture), "http://site.example/dir/small.webp");
  assert.equal(pictureUrl({ ...inPicture, pixelRatio: 2 }), "http://site.example/dir/large.webp");
  assert.equal(pictureUrl({ ...inPicture, sources: [] }), "http://site.example/dir/fallback.jpg");
  assert.equal(pictureUrl({ currentSrc: "", src: "", srcset: "/a.jpg 1x, /b.jpg 2x", baseUrl: base, pixelRatio: 2 }),
    "http://site.example/b.jpg");
  assert.equal(pictureUrl({ currentSrc: "", src: "", srcset: "" }), null);
});

test("the page's list skips small, undecoded and unsendable pictures and repeats", () => {
  const frames = [
    [
      { ...big, currentSrc: "http://a.example/one.jpg" },
      { naturalWidth: 16, naturalHeight: 16, currentSrc: "http://a.example/icon.png" },
      { naturalWidth: 800, naturalHeight: 99, currentSrc: "http://a.example/banner.jpg" },
      { naturalWidth: 0, naturalHeight: 0, currentSrc: "http://a.example/broken.jpg" },
      { ...big, currentSrc: "blob:http://a.example/1234" },
      { ...big, currentSrc: "http://a.example/one.jpg#again" },
      { naturalWidth: 100, naturalHeight: 100, currentSrc: "data:image/png;base64,AAAA" },
    ],
    null,  // a frame the extension may not read
    [{ ...big, currentSrc: "http://a.example/one.jpg" }, { ...big, currentSrc: "https://b.example/two.png" }],
  ];
  assert.deepEqual(pageUrls(frames, DEFAULT_MIN_SIZE),
    ["http://a.example/one.jpg", "data:image/png;base64,AAAA", "https://b.example/two.png"]);
  assert.deepEqual(pageUrls(frames, { minWidth: 10, minHeight: 10 }), [
    "http://a.example/one.jpg", "http://a.example/icon.png", "http://a.example/banner.jpg",
    "data:image/png;base64,AAAA", "https://b.example/two.png",
  ]);
  assert.deepEqual(withoutDuplicates(["http://x/a#1", "http://x/a", "http://x/b"]), ["http://x/a", "http://x/b"]);
});

test("stored options fall back to 100 x 100 for anything unusable", () => {
  assert.deepEqual(minimumSize(undefined), { minWidth: 100, minHeight: 100 });
  assert.deepEqual(minimumSize({ minWidth: 0, minHeight: "250" }), { minWidth: 0, minHeight: 250 });
  assert.deepEqual(minimumSize({ minWidth: -5, minHeight: 1.5 }), { minWidth: 100, minHeight: 100 });
  assert.deepEqual(minimumSize({ minWidth: NaN, minHeight: "x" }), { minWidth: 100, minHeight: 100 });
});

test("host failures turn into a reason to show", () => {
  assert.match(failureText(new Error("Specified native messaging host not found."), null), /snaphook-browser install/);
  assert.match(failureText(new Error("No such native application org.snaphook.native_host"), null), /not installed/);
  assert.match(failureText(new Error("Native host has exited."), null), /could not be reached: Native host has exited/);
  assert.equal(failureText(null, { ok: true, count: 2, pid: 7 }), null);
  assert.equal(failureText(null, { ok: false, error: "CLSIDFromProgID failed", hresult: "0x80040154" }),
    "CLSIDFromProgID failed (0x80040154)");
  assert.match(failureText(null, undefined), /no answer/);
});
