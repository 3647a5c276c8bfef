// SPDX-License-Identifier: GPL-3.0-or-later
// pullvex-browser-host: the browser extension's native messaging host.
#include "automation/browser_host.h"

int main(int argc, char** argv) { return pullvex::browserHostMain(argc, argv); }
