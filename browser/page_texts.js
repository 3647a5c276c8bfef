// SPDX-License-Identifier: GPL-3.0-or-later
// Fills the page's texts in the browser's language: data-text for an element's text,
// data-placeholder for a field's placeholder.
"use strict";

for (const element of document.querySelectorAll("[data-text]")) {
  element.textContent = (globalThis.browser ?? globalThis.chrome).i18n.getMessage(element.dataset.text);
}
for (const element of document.querySelectorAll("[data-placeholder]")) {
  element.placeholder = (globalThis.browser ?? globalThis.chrome).i18n.getMessage(element.dataset.placeholder);
}
