// SPDX-License-Identifier: GPL-3.0-or-later
// Suspends the machine through logind on the system bus
// (org.freedesktop.login1.Manager.Suspend), which asks polkit whether this user may.
#pragma once

#include <functional>
#include <string>

class QDBusConnection;

namespace pullvex {

// Asks logind without waiting for it; failed gets logind's or the bus's error message.
void suspendMachine(const QDBusConnection& systemBus, std::function<void(const std::string& error)> failed);

}  // namespace pullvex
