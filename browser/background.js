// SPDX-License-Identifier: GPL-3.0-or-later
// Hands links (context menu) and, in capture mode, downloads the browser starts to
// Pullvex through its native messaging host. What is sent and when: README.md.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;

const HOST = "pullvex.browser_host";
const MENU_ID = "pullvex-download-link";
// What the options page stores; these hold until the user changes them.
const DEFAULTS = {
  command: "ADDURL",     // or "DOWNLOAD": start at once, without the dialog
  capture: false,        // take over downloads whose URL matches the pattern
  pattern: "",           // empty: the program's clipboard pattern
  sendCookies: false,    // the site's cookies for the URL go along
  config: "Default",     // the download profile
  saveDir: "",           // empty: the profile's own directory
};

async function preferences() {
  return { ...DEFAULTS, ...(await api.storage.local.get(DEFAULTS)) };
}

function isWebUrl(url) {
  return /^https?:\/\//i.test(url ?? "");
}

function isTransferUrl(url) {
  return /^(https?|ftp):\/\//i.test(url ?? "");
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

// The host's answer, or {error} when it could not be started or answered nothing.
async function sendToHost(message) {
  try {
    return (await api.runtime.sendNativeMessage(HOST, message)) ?? { error: "no answer" };
  } catch (e) {
    return { error: String(e?.message ?? e) };
  }
}

async function handOver(url, referrer, extra = {}) {
  const prefs = await preferences();
  const message = {
    action: "add", command: prefs.command, url,
    referrer: isWebUrl(referrer) ? referrer : "",
    config: prefs.config, saveDir: prefs.saveDir, ...extra,
  };
  const cookies = await cookiesFor(url, prefs);
  if (cookies.length > 0) message.cookies = cookies;
  return sendToHost(message);
}

function showOutcome(answer) {
  const failed = !answer.taken;
  api.action.setBadgeBackgroundColor({ color: failed ? "#c62828" : "#2e7d32" });
  api.action.setBadgeText({ text: failed ? "!" : "" });
  const why = answer.error ?? answer.reason ?? api.i18n.getMessage("notTaken");
  api.action.setTitle({ title: failed ? `Pullvex: ${why}` : "Pullvex" });
}

async function onMenuClicked(info) {
  if (info.menuItemId !== MENU_ID || !isTransferUrl(info.linkUrl)) return undefined;
  const answer = await handOver(info.linkUrl, info.frameUrl ?? info.pageUrl);
  showOutcome(answer);
  return answer;
}

// A matching download is paused at once, so little of it lands in the browser, and
// cancelled once Pullvex has it; any other goes on as if nothing had happened.
async function onDownloadCreated(item) {
  const prefs = await preferences();
  const url = item.finalUrl || item.url;
  if (!prefs.capture || !isTransferUrl(url)) return undefined;
  await api.downloads.pause(item.id).catch(() => {});
  const answer = await handOver(url, item.referrer, { match: prefs.pattern });
  if (answer.taken) {
    await api.downloads.cancel(item.id).catch(() => {});
    await api.downloads.erase({ id: item.id }).catch(() => {});
  } else {
    await api.downloads.resume(item.id).catch(() => {});
    if (answer.error || answer.result) showOutcome(answer);
  }
  return answer;
}

async function createMenu() {
  await api.contextMenus.removeAll();
  api.contextMenus.create({ id: MENU_ID, title: api.i18n.getMessage("menuTitle"), contexts: ["link"] });
}

api.runtime.onInstalled.addListener(createMenu);
api.runtime.onStartup.addListener(createMenu);
api.contextMenus.onClicked.addListener((info) => { onMenuClicked(info); });
api.downloads.onCreated.addListener((item) => { onDownloadCreated(item); });
