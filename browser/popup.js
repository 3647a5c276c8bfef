// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar button: is Pullvex reachable?
"use strict";

const api = globalThis.browser ?? globalThis.chrome;
const text = (name, ...values) => api.i18n.getMessage(name, values);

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

document.getElementById("options").addEventListener("click", (event) => {
  event.preventDefault();
  api.runtime.openOptionsPage();
});
showState();
