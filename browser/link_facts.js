// SPDX-License-Identifier: GPL-3.0-or-later
// Tells the extension what only the page knows of a link that is right-clicked: whether
// it asks for no referrer (rel=noreferrer, referrerpolicy=no-referrer) and its
// download= name. Nothing else of the page is read.
"use strict";

document.addEventListener("contextmenu", (event) => {
  const link = event.target instanceof Element ? event.target.closest("a[href], area[href]") : null;
  if (!link) return;
  const rel = (link.getAttribute("rel") ?? "").toLowerCase().split(/\s+/);
  const policy = (link.getAttribute("referrerpolicy") ?? "").toLowerCase();
  (globalThis.browser ?? globalThis.chrome).runtime.sendMessage({
    kind: "contextLink",
    href: link.href,
    noreferrer: rel.includes("noreferrer") || policy === "no-referrer",
    download: link.getAttribute("download") ?? "",
  }).catch(() => {});
}, true);
