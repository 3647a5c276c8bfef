// SPDX-License-Identifier: GPL-3.0-or-later
// Which hosts skip the proxy: no_proxy (or NO_PROXY) by wget's rule, a comma-separated
// list of domains where "example.com" matches that host and its subdomains, ".example"
// only the subdomains (not the bare host "example"), and "*" every host.
#pragma once

#include <string>
#include <string_view>

namespace pullvex::worker {

[[nodiscard]] bool bypassesProxy(std::string_view host, std::string_view noProxy);
// The list of the environment: no_proxy, else NO_PROXY.
[[nodiscard]] std::string noProxyList();

}  // namespace pullvex::worker
