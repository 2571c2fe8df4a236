// The extension's decisions, free of browser APIs so that node --test can
// check them: which URL a picture stands for, which pictures are big enough,
// and the URL list as the menu script builds it.

export const HOST_NAME = "org.snaphook.native_host";
export const MENU_PICTURE = "snaphook-send-picture";
export const MENU_PAGE = "snaphook-send-page";
export const DEFAULT_MIN_SIZE = Object.freeze({ minWidth: 100, minHeight: 100 });

// Parses a srcset attribute into candidates {url, width} or {url, density}.
// URLs may contain commas; a candidate's URL ends at whitespace, and a comma
// directly after the URL ends the candidate.
export function parseSrcset(srcset) {
  const candidates = [];
  const text = String(srcset ?? "");
  let i = 0;
  while (i < text.length) {
    while (i < text.length && (/\s/.test(text[i]) || text[i] === ",")) i++;
    if (i >= text.length) break;
    let end = i;
    while (end < text.length && !/\s/.test(text[end])) end++;
    let url = text.slice(i, end);
    let descriptor = "";
    if (url.endsWith(",")) {
      url = url.replace(/,+$/, "");
      i = end;
    } else {
      const comma = text.indexOf(",", end);
      const stop = comma < 0 ? text.length : comma;
      descriptor = text.slice(end, stop).trim();
      i = stop + 1;
    }
    if (!url) continue;
    const candidate = { url };
    const match = /^(\d+(?:\.\d+)?)([wx])$/.exec(descriptor);
    if (descriptor === "") candidate.density = 1;
    else if (!match) continue;  // invalid or unsupported descriptors drop the candidate, as browsers do
    else if (match[2] === "w") candidate.width = Number(match[1]);
    else candidate.density = Number(match[1]);
    candidates.push(candidate);
  }
  return candidates;
}

// The candidate a browser would pick for a slot `slotWidth` CSS pixels wide
// at `pixelRatio`: the smallest one that is dense enough, else the densest.
export function chooseSrcset(srcset, slotWidth, pixelRatio) {
  const candidates = parseSrcset(srcset);
  if (candidates.length === 0) return null;
  const ratio = pixelRatio > 0 ? pixelRatio : 1;
  const slot = slotWidth > 0 ? slotWidth : 0;
  const rated = candidates.map((c) => ({
    url: c.url,
    density: c.width !== undefined ? (slot > 0 ? c.width / slot : c.width / 100) : c.density,
  }));
  rated.sort((a, b) => a.density - b.density);
  return (rated.find((c) => c.density >= ratio) ?? rated[rated.length - 1]).url;
}

// The URL a picture found on the page stands for. The browser's own choice
// (currentSrc) is what it fetched and cached; a picture it has not chosen
// for yet is judged from its <picture> sources and srcset as the browser
// would: the first <source> whose media matches and whose type it supports.
export function pictureUrl(picture) {
  if (picture.currentSrc) return picture.currentSrc;
  for (const source of picture.sources ?? []) {
    if (source.matches && source.supported && source.srcset) {
      const url = chooseSrcset(source.srcset, picture.slotWidth, picture.pixelRatio);
      if (url) return resolveUrl(url, picture.baseUrl);
    }
  }
  if (picture.srcset) {
    const url = chooseSrcset(picture.srcset, picture.slotWidth, picture.pixelRatio);
    if (url) return resolveUrl(url, picture.baseUrl);
  }
  return picture.src ? resolveUrl(picture.src, picture.baseUrl) : null;
}

function resolveUrl(url, base) {
  try {
    return new URL(url, base || undefined).href;
  } catch {
    return null;
  }
}

// Pictures smaller than the minimum in either direction are icons, bullets
// and spacers. A picture whose natural size is unknown was never decoded and
// so is not in the cache either.
export function bigEnough(picture, minimum) {
  const width = Number(picture.naturalWidth) || 0;
  const height = Number(picture.naturalHeight) || 0;
  return width > 0 && height > 0 && width >= minimum.minWidth && height >= minimum.minHeight;
}

// Only what the dialog can resolve from a cache: http, https and data URLs.
export function sendableUrl(url) {
  return typeof url === "string" && /^(https?:\/\/[^/]|data:)/i.test(url) && !/[\x00-\x1f\x7f]/.test(url);
}

// The same picture appears under one URL however often a page (or its
// frames) shows it; a fragment never changes what is fetched.
export function withoutDuplicates(urls) {
  const seen = new Set();
  const unique = [];
  for (const url of urls) {
    const key = url.startsWith("data:") ? url : url.replace(/#.*$/s, "");
    if (seen.has(key)) continue;
    seen.add(key);
    unique.push(key);
  }
  return unique;
}

// The pictures of all frames (arrays of what collectPictures returns, one per
// frame) reduced to the URLs to send, in page order.
export function pageUrls(frames, minimum) {
  const urls = [];
  for (const pictures of frames) {
    for (const picture of pictures ?? []) {
      if (!bigEnough(picture, minimum)) continue;
      const url = pictureUrl(picture);
      if (sendableUrl(url)) urls.push(url);
    }
  }
  return withoutDuplicates(urls);
}

// Each URL followed by "|", as the menu script builds the list. A "|" inside
// a URL would split it, so it travels percent-encoded, which names the same
// resource for http(s) and the same bytes for data URLs.
export function buildUrlList(urls) {
  return urls.map((url) => url.replaceAll("|", "%7C") + "|").join("");
}

// The minimum size from stored options, falling back to the defaults for
// anything missing or not a sensible number.
export function minimumSize(stored) {
  const pick = (value, fallback) => {
    const n = Number(value);
    return Number.isInteger(n) && n >= 0 && n <= 100000 ? n : fallback;
  };
  return {
    minWidth: pick(stored?.minWidth, DEFAULT_MIN_SIZE.minWidth),
    minHeight: pick(stored?.minHeight, DEFAULT_MIN_SIZE.minHeight),
  };
}

// The notification text for a host that could not be reached or failed.
export function failureText(error, answer) {
  if (error) {
    const message = String(error.message ?? error);
    if (/not found|no such native application|not installed/i.test(message)) {
      return `The Snaphook host is not installed for this browser (run "snaphook-browser install"): ${message}`;
    }
    return `The Snaphook host could not be reached: ${message}`;
  }
  if (!answer || typeof answer !== "object") return "The Snaphook host gave no answer";
  if (answer.ok) return null;
  return answer.hresult ? `${answer.error} (${answer.hresult})` : String(answer.error ?? "The Snaphook host failed");
}
