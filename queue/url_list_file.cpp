// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/url_list_file.h"
