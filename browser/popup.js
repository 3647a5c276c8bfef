// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar button: is Pullvex reachable?
"use strict";

const api = globalThis.browser ?? globalThis.chrome;

async function showState() {
  const state = document.getElementById("state");
  const detail = document.getElementById("detail");
  let answer;
  try {
    answer = await api.runtime.sendNativeMessage("pullvex.browser_host", { action: "status" });
  } catch (e) {
    state.textContent = "Pullvex cannot be reached";
    detail.textContent = `The browser host is not installed (run "pullvex-cmd --install-browser-host"): ${e?.message ?? e}`;
    return;
  }
  if (answer?.reachable) {
    state.textContent = "Pullvex is running";
    detail.textContent = "Links and downloads go to it.";
  } else {
    state.textContent = "Pullvex is not running";
    detail.textContent = "Start Pullvex to hand it links and downloads.";
  }
}

document.getElementById("options").addEventListener("click", (event) => {
  event.preventDefault();
  api.runtime.openOptionsPage();
});
showState();
