// SPDX-License-Identifier: GPL-3.0-or-later
// The options page: every change is stored at once.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;

const DEFAULTS = {
  command: "ADDURL", capture: false, pattern: "", sendCookies: false, config: "Default", saveDir: "",
};

const form = document.getElementById("options");

function show(prefs) {
  for (const [name, value] of Object.entries(prefs)) {
    const fields = form.elements.namedItem(name);
    if (fields instanceof RadioNodeList) fields.value = value;
    else if (fields.type === "checkbox") fields.checked = value;
    else fields.value = value;
  }
}

function read() {
  const prefs = {};
  for (const name of Object.keys(DEFAULTS)) {
    const fields = form.elements.namedItem(name);
    prefs[name] = fields.type === "checkbox" ? fields.checked : fields.value;
  }
  return prefs;
}

async function showProgramPattern() {
  try {
    const answer = await api.runtime.sendNativeMessage("pullvex.browser_host", { action: "status" });
    if (answer?.pattern) form.elements.namedItem("pattern").placeholder = answer.pattern;
  } catch {
    // The placeholder's own words stay.
  }
}

// Firefox grants the sites' cookies only on request (Chromium at install): asked for
// while the click that turns cookies on is still the user's.
async function allowCookies(checkbox) {
  const granted = await api.permissions.request({ origins: ["<all_urls>"] }).catch(() => false);
  if (!granted) checkbox.checked = false;
}

form.addEventListener("change", async (event) => {
  if (event.target.name === "sendCookies" && event.target.checked) await allowCookies(event.target);
  await api.storage.local.set(read());
});
api.storage.local.get(DEFAULTS).then((stored) => show({ ...DEFAULTS, ...stored }));
showProgramPattern();
