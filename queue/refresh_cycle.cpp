// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/refresh_cycle.h"
