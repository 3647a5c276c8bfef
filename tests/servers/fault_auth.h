// SPDX-License-Identifier: GPL-3.0-or-later
// The fault server's HTTP authentication: Basic, and Digest (RFC 7616, MD5, qop=auth)
// checked the way a server checks it.
#pragma once

#include <string>

#include "servers/test_servers.h"

namespace pullvex::test {

// The WWW-Authenticate value of a 401 for `auth`.
[[nodiscard]] std::string challenge(const FaultAuth& auth);
// Whether an Authorization value answers the challenge with the right credentials.
[[nodiscard]] bool authorized(const FaultAuth& auth, const std::string& method, const std::string& authorization);

}  // namespace pullvex::test
