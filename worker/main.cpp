// SPDX-License-Identifier: GPL-3.0-or-later
// worker/wget: one download worker; everything it does is in the pullvex_worker library.
#include "worker/worker_run.h"

int main(int argc, char** argv) { return pullvex::worker::runWorker(argc, argv); }
