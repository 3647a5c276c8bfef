// SPDX-License-Identifier: GPL-3.0-or-later
// What travels between Pullvex and its warm worker: a worker program started with the
// single argument --pullvex-warm-fd=3, fd 3 being one end of a SOCK_SEQPACKET socket
// pair whose other end only Pullvex holds. For each start request the warm worker forks
// a new worker that is Pullvex's own child (clone with CLONE_PARENT); the new worker
// answers with its pid on the channel it inherited, then closes it (a fork that fails is
// answered by the warm worker). All integers are big-endian.
//
// Request: "PVWQ", ticket (8), argument count (4), environment count (4), then that
// many NUL-terminated strings: the worker's arguments as fd 3 of a spawned worker would
// carry them, then the environment it is to run with.
// Reply:   "PVWA", ticket (8), pid (4, 0 when none was started), errno (4).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pullvex {

inline constexpr std::string_view kWarmWorkerArgument = "--pullvex-warm-fd=3";
inline constexpr int kWarmChannelFd = 3;
// A request larger than this is not sent (the start is spawned instead), so that every
// request fits the socket's buffer whole.
inline constexpr std::size_t kMaxWarmRequest = 96 * 1024;
inline constexpr std::size_t kWarmReplySize = 20;

struct WarmRequest {
  std::uint64_t ticket = 0;
  std::vector<std::string> args;
  std::vector<std::string> environment;
};

struct WarmReply {
  std::uint64_t ticket = 0;
  std::int32_t pid = 0;
  std::int32_t error = 0;
};

[[nodiscard]] std::vector<std::uint8_t> encodeWarmRequest(const WarmRequest& request);
[[nodiscard]] std::optional<WarmRequest> decodeWarmRequest(std::span<const std::uint8_t> packet);
// Only the ticket, for the warm worker, which leaves the rest to the new worker.
[[nodiscard]] std::optional<std::uint64_t> warmRequestTicket(std::span<const std::uint8_t> packet);
[[nodiscard]] std::vector<std::uint8_t> encodeWarmReply(const WarmReply& reply);
[[nodiscard]] std::optional<WarmReply> decodeWarmReply(std::span<const std::uint8_t> packet);

}  // namespace pullvex
