// SPDX-License-Identifier: GPL-3.0-or-later
// Hands links (context menu) and, in capture mode, downloads the browser starts to
// Pullvex through its native messaging host. What is sent and when: README.md.
//
// A captured download stays paused in the browser until Pullvex has the server's first
// good answer for it (or the user's answer in Pullvex's dialog); only then does the
// browser drop it. When Pullvex is refused, or the user cancels, it goes on here.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;

const HOST = "pullvex.browser_host";
const MENU_ID = "pullvex-download-link";
const SUCCESS_BADGE_MS = 4000;
// A request with a body or a method other than GET is remembered this long, so the
// download it turns into is left to the browser.
const BODIED_MEMORY_MS = 60000;
// How long a captured download waits for the browser's file name.
const NAME_WAIT_MS = 3000;
// What the options page stores; these hold until the user changes them.
const DEFAULTS = {
  command: "ADDURL",     // or "DOWNLOAD": start at once, without the dialog
  capture: false,        // take over downloads the rules below choose
  extensions: "",        // "zip, iso, 7z": by the final file name and MIME type
  minSizeMb: 0,          // smaller downloads stay in the browser; unknown sizes count as large
  pattern: "",           // without extensions: Pullvex's pattern ("" for its clipboard pattern)
  excludedSites: [],     // host names whose downloads are never captured
  sendCookies: false,    // the site's cookies for the URL go along
  config: "Default",     // the download profile
  saveDir: "",           // empty: the profile's own directory
};

const bodiedRequests = new Map();   // URL → time of a POST or bodied request
const contextLinks = new Map();     // tab id → what the content script saw of the last right-clicked link
let successBadgeTimer;

async function preferences() {
  return { ...DEFAULTS, ...(await api.storage.local.get(DEFAULTS)) };
}

function isWebUrl(url) {
  return /^https?:\/\//i.test(url ?? "");
}

function isTransferUrl(url) {
  return /^(https?|ftp):\/\//i.test(url ?? "");
}

function hostOf(url) {
  try {
    return new URL(url).hostname.toLowerCase();
  } catch {
    return "";
  }
}

// What Chromium's default policy (strict-origin-when-cross-origin) sends from page to
// target: the whole address within one origin, the origin alone across origins,
// nothing from https to http.
function referrerFor(page, target) {
  if (!isWebUrl(page)) return "";
  let from;
  let to;
  try {
    from = new URL(page);
    to = new URL(target);
  } catch {
    return "";
  }
  from.hash = "";
  from.username = "";
  from.password = "";
  if (from.origin === to.origin) return from.href;
  if (from.protocol === "https:" && to.protocol !== "https:") return "";
  return from.origin + "/";
}

// The last piece of a URL's path, decoded, without its query.
function nameFromUrl(url) {
  try {
    const piece = new URL(url).pathname.split("/").pop();
    return decodeURIComponent(piece ?? "");
  } catch {
    return "";
  }
}

function baseName(path) {
  return (path ?? "").split(/[\\/]/).pop();
}

// Only what a download needs; nothing at all unless the user turned it on.
async function cookiesFor(url, prefs) {
  if (!prefs.sendCookies || !isWebUrl(url)) return [];
  const cookies = await api.cookies.getAll({ url });
  return cookies.map((c) => {
    const cookie = {
      name: c.name, value: c.value, domain: c.domain, path: c.path,
      secure: c.secure, hostOnly: c.hostOnly, httpOnly: c.httpOnly,
    };
    if (c.expirationDate) cookie.expires = Math.floor(c.expirationDate);
    return cookie;
  });
}

// The host's answer, or {error} when it could not be started or answered nothing. A
// message that waits goes through a port: an open port keeps the service worker alive.
async function sendToHost(message) {
  if (!message.wait) {
    try {
      return (await api.runtime.sendNativeMessage(HOST, message)) ?? { error: "no answer" };
    } catch (e) {
      return { error: String(e?.message ?? e) };
    }
  }
  return new Promise((resolve) => {
    let port;
    try {
      port = api.runtime.connectNative(HOST);
    } catch (e) {
      resolve({ error: String(e?.message ?? e) });
      return;
    }
    port.onMessage.addListener((answer) => {
      resolve(answer ?? { error: "no answer" });
      port.disconnect();
    });
    port.onDisconnect.addListener(() => {
      resolve({ error: String(api.runtime.lastError?.message ?? "the host ended without an answer") });
    });
    port.postMessage(message);
  });
}

async function handOver(url, referrer, extra = {}) {
  const prefs = await preferences();
  const message = {
    action: "add", command: prefs.command, url, referrer,
    config: prefs.config, saveDir: prefs.saveDir, ...extra,
  };
  const cookies = await cookiesFor(url, prefs);
  if (cookies.length > 0) message.cookies = cookies;
  return sendToHost(message);
}

function pullvexDown(answer) {
  return Boolean(answer.error) || answer.result === 20;
}

// Why Pullvex did not take it, in words for the badge's title and the popup.
function failureText(answer, prefs) {
  const why = answer.error || answer.reason || api.i18n.getMessage("notTaken");
  if (/refused Pullvex: 40[13]/.test(why) && !prefs.sendCookies) return api.i18n.getMessage("refusedTryCookies", why);
  return why;
}

async function showOutcome(answer, prefs) {
  clearTimeout(successBadgeTimer);
  if (answer.taken) {
    api.action.setBadgeBackgroundColor({ color: "#2e7d32" });
    api.action.setBadgeText({ text: "✓" });
    api.action.setTitle({ title: "Pullvex" });
    await api.storage.local.set({ lastFailure: "" });
    successBadgeTimer = setTimeout(() => api.action.setBadgeText({ text: "" }), SUCCESS_BADGE_MS);
    return;
  }
  const why = failureText(answer, prefs ?? (await preferences()));
  api.action.setBadgeBackgroundColor({ color: "#c62828" });
  api.action.setBadgeText({ text: "!" });
  api.action.setTitle({ title: `Pullvex: ${why}` });
  await api.storage.local.set({ lastFailure: why });
}

// What the content script saw of the link (rel=noreferrer, its download= name), when
// it is the one clicked.
function linkFacts(tabId, linkUrl) {
  const facts = contextLinks.get(tabId);
  return facts && facts.href === linkUrl ? facts : {};
}

async function onMenuClicked(info, tab) {
  if (info.menuItemId !== MENU_ID || !isTransferUrl(info.linkUrl)) return undefined;
  const facts = linkFacts(tab?.id, info.linkUrl);
  const page = info.frameUrl ?? info.pageUrl;
  const referrer = facts.noreferrer ? "" : referrerFor(page, info.linkUrl);
  // The link's download= name, else none (the server's Content-Disposition or the URL
  // then names it), but never a name with the URL's query in it.
  const name = baseName(facts.download) || (new URL(info.linkUrl).search ? nameFromUrl(info.linkUrl) : "");
  const answer = await handOver(info.linkUrl, referrer, name ? { name } : {});
  await showOutcome(answer);
  // Nothing is dropped: without Pullvex the browser fetches the link itself.
  if (!answer.taken && pullvexDown(answer)) {
    await api.downloads.download({ url: info.linkUrl, ...(name ? { filename: name } : {}) }).catch(() => {});
  }
  return answer;
}

function extensionList(prefs) {
  return prefs.extensions.split(/[\s,;]+/).map((e) => e.replace(/^\*?\./, "").toLowerCase()).filter(Boolean);
}

// By the final file name or the MIME type ("application/x-7z-compressed" is a 7z).
function matchesExtensions(list, fileName, mime) {
  const name = fileName.toLowerCase();
  const subtype = (mime ?? "").toLowerCase().split(";")[0].split("/")[1]?.replace(/^x-/, "") ?? "";
  return list.some((ext) => name.endsWith("." + ext) || (subtype !== "" && subtype.startsWith(ext)));
}

function excluded(prefs, item) {
  const sites = new Set(prefs.excludedSites.map((s) => s.toLowerCase()));
  return [item.referrer, item.finalUrl || item.url].some((url) => sites.has(hostOf(url)));
}

function bodied(item) {
  const now = Date.now();
  for (const [url, time] of bodiedRequests) if (now - time > BODIED_MEMORY_MS) bodiedRequests.delete(url);
  return bodiedRequests.has(item.url) || bodiedRequests.has(item.finalUrl);
}

async function currentItem(id) {
  const [item] = await api.downloads.search({ id });
  return item;
}

// A download that has only just begun may refuse the pause for a moment: asked again
// until it holds. False when the download is no longer running (finished, cancelled).
async function pauseSoon(id) {
  for (let attempt = 0; attempt < 100; ++attempt) {
    await api.downloads.pause(id).catch(() => {});
    const item = await currentItem(id);
    if (!item || item.state !== "in_progress") return false;
    if (item.paused) return true;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return false;
}

// The browser settles the file's name a little after the download starts.
async function withFileName(item) {
  const deadline = Date.now() + NAME_WAIT_MS;
  let current = item;
  while (current && !current.filename && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    current = await currentItem(item.id);
  }
  return current ?? item;
}

// Whether the rules choose this download; the name is the browser's final one.
function chosen(prefs, item, fileName) {
  const size = item.totalBytes > 0 ? item.totalBytes : item.fileSize;
  if (prefs.minSizeMb > 0 && size > 0 && size < prefs.minSizeMb * 1024 * 1024) return false;
  const list = extensionList(prefs);
  return list.length === 0 || matchesExtensions(list, fileName, item.mime);
}

// The rules, Pullvex's first answer, and then the browser's download dropped or let go
// on. It is paused meanwhile; `fileName` is the browser's final name for it.
async function capture(item, fileName, prefs) {
  const url = item.finalUrl || item.url;
  if (!chosen(prefs, item, fileName)) return undefined;
  // Finished before the pause took: it is the browser's, and stays shown there.
  if (!(await pauseSoon(item.id))) return undefined;
  const extra = { wait: true, name: fileName };
  if (extensionList(prefs).length === 0) extra.match = prefs.pattern;
  const answer = await handOver(url, referrerFor(item.referrer, url), extra);
  if (answer.taken) {
    await api.downloads.cancel(item.id).catch(() => {});
    await api.downloads.erase({ id: item.id }).catch(() => {});
  } else {
    await api.downloads.resume(item.id).catch(() => {});
  }
  if (answer.taken || answer.error || answer.result) await showOutcome(answer, prefs);
  return answer;
}

// blob:, data: and anything a form posted or sent a body with: only the browser has it.
function capturable(prefs, item) {
  const url = item.finalUrl || item.url;
  return prefs.capture && isTransferUrl(url) && isTransferUrl(item.url) && !bodied(item) && !excluded(prefs, item);
}

// Paused at once; the browser settles its name a little later.
async function onDownloadCreated(item) {
  const prefs = await preferences();
  if (!capturable(prefs, item)) return undefined;
  await pauseSoon(item.id);
  const settled = await withFileName(item);
  return capture(settled, baseName(settled.filename) || nameFromUrl(settled.finalUrl || settled.url), prefs);
}

async function createMenu() {
  await api.contextMenus.removeAll();
  // Not on blob: or data: links: only the page that made them can read them.
  api.contextMenus.create({
    id: MENU_ID, title: api.i18n.getMessage("menuTitle"), contexts: ["link"],
    targetUrlPatterns: ["http://*/*", "https://*/*", "ftp://*/*"],
  });
}

function rememberBodied(details) {
  if (details.method !== "GET" || details.requestBody) bodiedRequests.set(details.url, Date.now());
}

api.runtime.onInstalled.addListener(createMenu);
api.runtime.onStartup.addListener(createMenu);
api.contextMenus.onClicked.addListener((info, tab) => { onMenuClicked(info, tab); });
api.downloads.onCreated.addListener((item) => { onDownloadCreated(item); });
api.webRequest.onBeforeRequest.addListener(rememberBodied, { urls: ["<all_urls>"] }, ["requestBody"]);
api.runtime.onMessage.addListener((message, sender) => {
  if (message?.kind === "contextLink" && sender.tab?.id !== undefined) contextLinks.set(sender.tab.id, message);
});
api.tabs.onRemoved.addListener((tabId) => contextLinks.delete(tabId));
