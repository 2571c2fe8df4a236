// The two context-menu items and what a click on them does: gather the URLs,
// hand the list to the native host, and say so when that fails.

import {
  HOST_NAME, MENU_PAGE, MENU_PICTURE, DEFAULT_MIN_SIZE,
  buildUrlList, failureText, minimumSize, pageUrls, sendableUrl,
} from "./menu_logic.js";

const api = globalThis.browser ?? globalThis.chrome;

// Runs inside every frame: what each picture shows and how big it is. It must
// stand alone, as it is serialised into the page.
function collectPictures() {
  const pictures = [];
  for (const img of document.images) {
    const sources = [];
    if (img.parentElement && img.parentElement.localName === "picture") {
      for (const source of img.parentElement.querySelectorAll("source")) {
        const media = source.getAttribute("media");
        const type = source.getAttribute("type");
        sources.push({
          srcset: source.getAttribute("srcset") || "",
          matches: !media || window.matchMedia(media).matches,
          supported: !type || /^image\/(jpeg|png|gif|webp|avif|bmp|x-icon|svg\+xml)$/i.test(type),
        });
      }
    }
    pictures.push({
      currentSrc: img.currentSrc,
      src: img.getAttribute("src") || "",
      srcset: img.getAttribute("srcset") || "",
      sources,
      naturalWidth: img.naturalWidth,
      naturalHeight: img.naturalHeight,
      slotWidth: img.clientWidth,
      pixelRatio: window.devicePixelRatio,
      baseUrl: document.baseURI,
    });
  }
  return pictures;
}

// Items made at install or update persist; an update replaces the old ones.
async function createMenus() {
  await api.contextMenus.removeAll();
  api.contextMenus.create({ id: MENU_PICTURE, title: "Send to Fernhollow", contexts: ["image"] });
  api.contextMenus.create({ id: MENU_PAGE, title: "Send all pictures of this page to Fernhollow", contexts: ["page"] });
}

async function storedMinimum() {
  try {
    return minimumSize(await api.storage.sync.get(DEFAULT_MIN_SIZE));
  } catch {
    return minimumSize(null);
  }
}

function notify(message) {
  api.notifications.create({
    type: "basic",
    iconUrl: api.runtime.getURL("icon-48.png"),
    title: "Send to Fernhollow",
    message,
  });
}

// Sends a URL list to the host; resolves to {list, answer, failure}.
async function sendUrls(urls) {
  const list = buildUrlList(urls);
  if (!list) {
    const failure = "There are no pictures to send";
    notify(failure);
    return { list, answer: null, failure };
  }
  let answer = null;
  let error = null;
  try {
    answer = await api.runtime.sendNativeMessage(HOST_NAME, { command: "send", urlList: list });
  } catch (caught) {
    error = caught;
  }
  const failure = failureText(error, answer);
  if (failure) notify(failure);
  return { list, answer, failure };
}

async function pagePictureUrls(tabId) {
  const results = await api.scripting.executeScript({ target: { tabId, allFrames: true }, func: collectPictures });
  return pageUrls(results.map((r) => r.result), await storedMinimum());
}

// What a click on either menu item runs (the tests call it directly, as
// headless browsers have no context menus to click).
export async function handleMenuClick(info, tab) {
  if (info.menuItemId === MENU_PICTURE) {
    return sendUrls(sendableUrl(info.srcUrl) ? [info.srcUrl] : []);
  }
  if (info.menuItemId === MENU_PAGE) {
    let urls;
    try {
      urls = await pagePictureUrls(tab.id);
    } catch (error) {
      const failure = `The pictures of this page cannot be read: ${error.message ?? error}`;
      notify(failure);
      return { list: "", answer: null, failure };
    }
    return sendUrls(urls);
  }
  return null;
}

globalThis.handleMenuClick = handleMenuClick;
api.runtime.onInstalled.addListener(createMenus);
api.contextMenus.onClicked.addListener((info, tab) => {
  handleMenuClick(info, tab);
});
