// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar button: is Pullvex reachable, is capture on, is this site left out, and
// why the last hand-over failed.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;
const text = (name, ...values) => api.i18n.getMessage(name, values);
const capture = document.getElementById("capture");
const excludeSite = document.getElementById("excludeSite");

async function showState() {
  const state = document.getElementById("state");
  const detail = document.getElementById("detail");
  let answer;
  try {
    answer = await api.runtime.sendNativeMessage("pullvex.browser_host", { action: "status" });
  } catch (e) {
    state.textContent = text("noHost");
    detail.textContent = text("noHostDetail", String(e?.message ?? e));
    return;
  }
  if (answer?.reachable) {
    state.textContent = text("running");
    detail.textContent = text("runningDetail");
  } else {
    state.textContent = text("notRunning");
    detail.textContent = text("notRunningDetail");
  }
}

async function activeSite() {
  const [tab] = await api.tabs.query({ active: true, currentWindow: true }).catch(() => []);
  try {
    return /^https?:/.test(tab?.url ?? "") ? new URL(tab.url).hostname.toLowerCase() : "";
  } catch {
    return "";
  }
}

function showCapture(on) {
  capture.checked = on;
  document.getElementById("captureText").textContent = text(on ? "captureOn" : "captureOff");
}

async function showSwitches() {
  const prefs = await api.storage.local.get({ capture: false, excludedSites: [], lastFailure: "" });
  showCapture(prefs.capture);
  const site = await activeSite();
  document.getElementById("site").textContent = site;
  excludeSite.disabled = site === "";
  excludeSite.checked = site !== "" && prefs.excludedSites.includes(site);
  const failure = document.getElementById("failure");
  failure.hidden = prefs.lastFailure === "";
  failure.textContent = prefs.lastFailure ? text("lastFailure", prefs.lastFailure) : "";
}

capture.addEventListener("change", async () => {
  await api.storage.local.set({ capture: capture.checked });
  showCapture(capture.checked);
});
excludeSite.addEventListener("change", async () => {
  const site = await activeSite();
  const { excludedSites } = await api.storage.local.get({ excludedSites: [] });
  const others = excludedSites.filter((s) => s !== site);
  await api.storage.local.set({ excludedSites: excludeSite.checked ? [...others, site] : others });
});
document.getElementById("options").addEventListener("click", (event) => {
  event.preventDefault();
  api.runtime.openOptionsPage();
});
showState();
showSwitches();
