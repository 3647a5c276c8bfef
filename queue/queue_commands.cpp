// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/queue_commands.h"
