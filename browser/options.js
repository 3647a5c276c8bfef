// SPDX-License-Identifier: GPL-3.0-or-later
// The options page: every change is stored at once.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;

const DEFAULTS = {
  command: "ADDURL", capture: false, extensions: "", minSizeMb: 0, pattern: "", excludedSites: [],
  sendCookies: false, config: "Default", saveDir: "",
};

const form = document.getElementById("options");

function show(prefs) {
  for (const [name, value] of Object.entries(prefs)) {
    const fields = form.elements.namedItem(name);
    if (fields instanceof RadioNodeList) fields.value = value;
    else if (fields.type === "checkbox") fields.checked = value;
    else if (Array.isArray(value)) fields.value = value.join("\n");
    else fields.value = value;
  }
}

function read() {
  const prefs = {};
  for (const name of Object.keys(DEFAULTS)) {
    const fields = form.elements.namedItem(name);
    if (fields.type === "checkbox") prefs[name] = fields.checked;
    else if (Array.isArray(DEFAULTS[name])) prefs[name] = fields.value.split(/\s+/).map((s) => s.toLowerCase()).filter(Boolean);
    else if (typeof DEFAULTS[name] === "number") prefs[name] = Math.max(0, Number(fields.value) || 0);
    else prefs[name] = fields.value;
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

// With file types given the pattern has no say: shown greyed.
function greyPattern() {
  form.elements.namedItem("pattern").disabled = form.elements.namedItem("extensions").value.trim() !== "";
}

form.addEventListener("change", async (event) => {
  if (event.target.name === "sendCookies" && event.target.checked) await allowCookies(event.target);
  await api.storage.local.set(read());
});
form.addEventListener("input", greyPattern);
api.storage.local.get(DEFAULTS).then((stored) => {
  show({ ...DEFAULTS, ...stored });
  greyPattern();
});
showProgramPattern();
