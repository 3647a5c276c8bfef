// SPDX-License-Identifier: GPL-3.0-or-later
// pullvex-cmd: the scripting client of a running Pullvex.
#include "automation/pullvex_cmd.h"

int main(int argc, char** argv) { return pullvex::pullvexCmdMain(argc, argv); }
